// The test-pattern printing screen.  svcprog draws no test pattern itself:
// each is a prepared spool file for one model and one paper, sent unchanged
// by pxsend, which svcprog runs through the command interpreter.  The command
// lines are fixed in the table below; nothing typed reaches them.  A sender
// that ends with a non-zero status leaves its screen standing, with the
// status, until a key is pressed.
#include "testprint/test_pattern.h"

#include <cstdint>
#include <cstdio>

#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "console/service_title.h"
#include "link/record.h"
#include "model/model_table.h"
#include "platform/shell.h"
#include "platform/terminal.h"
#include "platform/tty.h"

namespace {

struct TestPattern {
  int paper_choice;
  int16_t model;
  const char* paper_name;
  const char* command_line;  // run in the spool directory
};

const TestPattern TEST_PATTERNS[] = {
    {PAPER_PLAIN, MODEL_A, "A4 Plain Paper", "pxsend pln2.spl"},
    {PAPER_PLAIN, MODEL_B, "A4 Plain Paper", "pxsend pln3.spl"},
    {PAPER_PHOTO, MODEL_A, "B4 Photo Quality Ink Jet Paper", "pxsend pht2b4.spl"},
    {PAPER_PHOTO, MODEL_B, "A3 Photo Quality Ink Jet Paper", "pxsend pht3a3.spl"},
};

// Column of "%s is printed out now.", by paper choice.
const int PRINTING_COLUMN[] = {16, 8};

CommandRunner Runner = nullptr;

// A sender that failed: what it wrote stays on the screen, with one line
// giving its status, until a key is pressed; otherwise the menu's redraw
// would wipe the only sign of the failure at once.
void hold_sender_failure(const char* command_line, int status) {
  char line[96];
  if (status < 0)
    std::snprintf(line, sizeof line, "%s could not be run. Press any key.", command_line);
  else
    std::snprintf(line, sizeof line, "%s ended with status %d. Press any key.", command_line, status);
  ansi_printf("\n%s", line);
  tty_hold_child_screen(line);
  flush_keyboard();
  read_key();
  tty_release_child_screen();
}

const TestPattern* find_test_pattern(int paper_choice) {
  for (const TestPattern& p : TEST_PATTERNS)
    if (p.paper_choice == paper_choice && p.model == ModelCode) return &p;
  return nullptr;
}

}  // namespace

void print_test_pattern(int paper_choice) {
  const TestPattern* pattern = find_test_pattern(paper_choice);
  if (pattern == nullptr) return;  // no model chosen: there is nothing to print
  flush_keyboard();
  cursor_off();
  clear_screen();
  show_service_title();
  bright(3);
  put_at(13, 10, "Print out a %s pattern.", pattern->paper_name);
  put_centered("Set the paper in the tray and press the Enter key.", 8);
  bright(5);
  put_centered(HELP_CONFIRM, 21);

  const int16_t key = read_key();
  if (key == KEY_ESC) return;
  bright(7);
  if (key == KEY_ENTER) {
    clear_screen();
    put_at(PRINTING_COLUMN[paper_choice], 10, "%s is printed out now.", pattern->paper_name);
    const std::string directory = spool_directory();
    record_test_page(pattern->paper_name, pattern->command_line);
    const int status = (Runner ? Runner : shell_run)(pattern->command_line, directory.c_str());
    record_test_page_sent(status);
    if (status != 0) hold_sender_failure(pattern->command_line, status);
  }
  reset_colours();
}

std::string spool_directory() { return std::string(program_directory()) + "/" SVC_SPOOL_FROM_BIN; }

void testprint_use_runner(CommandRunner runner) { Runner = runner; }
