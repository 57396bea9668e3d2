// The boot dialogue and its model-name check.
#include "flow/boot.h"

#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/menu_select.h"
#include "console/screen.h"
#include "flow/destination.h"
#include "link/reply.h"

namespace {

// Redraws the whole dialogue before each choice, so a new model selection, the name check and
// Ctrl+J all lead back to it. Perform returns 0; Esc, here or on the model list opened by "No",
// returns KEY_ESC.
const char* const BOOT_ITEMS[] = {
    "Perform (Boot this PROGRAM)",
    "No  (Re-select model name)",
    "Get (Check this model name)",
};
// Same order as BOOT_ITEMS, since menu_select returns the row index: row 1, "No", is
// BOOT_RESELECT.
enum { BOOT_PERFORM, BOOT_RESELECT, BOOT_GET };

}  // namespace

void check_model_name() {
  set_notice(NOTICE_WARNING);
  put_centered_direct(" Resetting a hardware now. ", 5);
  reset_printer();
  show_countdown();  // in the colours the menu left: bright 6 on 4

  clear_screen();
  bright(7);
  put_centered(BOOT_BANNER, 2);
  put_centered_direct(" Checking a model name now. ", 5);
  bright(6);
  const char* name = read_model_name();
  // Ends the run, so a null name never reaches the line below.
  if (name == nullptr) printer_not_ready();
  put_centered_pair("Printer model name is ", name, 11);
  erase_row(5);
  bright(5);
  put_centered("Esc:Previous", 21);
  // Drops keys typed during the countdown; an early Esc would otherwise dismiss the result unread.
  flush_keyboard();
  wait_for_esc();
  flush_keyboard();
}

int16_t boot_dialog(DestinationRecord* table) {
  int16_t last_reselection = 0;
  const int column = list_column(BOOT_ITEMS, 3);
  for (;;) {
    flush_keyboard();
    background(4);
    clear_screen();
    // Tested after clear_screen, so the model list is gone before the caller continues.
    if (last_reselection == KEY_ESC) return KEY_ESC;

    bright(7);
    put_centered(BOOT_BANNER, 2);
    bright(3);
    put_centered("Do you start the Service Program ?", 8);
    bright_on(5, 4);
    put_centered(HELP_QUIT, 21);

    switch (menu_select(column, 10, BOOT_ITEMS, 3, 6, 4)) {
      case BOOT_PERFORM:
        return 0;
      case BOOT_RESELECT:
        last_reselection = select_model(table);
        break;
      case BOOT_GET:
        check_model_name();
        break;
      case KEY_ESC:
        return KEY_ESC;
      default:  // KEY_CTRL_J: draw the dialogue again
        break;
    }
  }
}
