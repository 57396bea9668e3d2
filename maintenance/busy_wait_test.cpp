// The wait for a printer still busy with a cleaning, as the technician meets
// it: the wait line appears after 1 s, counts the seconds once a second,
// and goes when the printer is ready; keys typed meanwhile answer nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "console/keys.h"
#include "maintenance/head_cleaning.h"
#include "maintenance/ink_charge.h"
#include "maintenance/test_screens.h"
#include "platform/printer_wait.h"
#include "platform/terminal.h"
#include "wire/parport_bits.h"

namespace {

struct Seen {
  uint64_t at_ms;
  std::string line;
};
std::vector<Seen> Lines;  // the wait line at every pause, when it changed

void note_wait_line(long) {
  const std::string& line = screen_wait_line();
  if (Lines.empty() || Lines.back().line != line) Lines.push_back({clock_now_us() / 1000, line});
}

TEST(PrinterWait, SaysWhatTheStatusLinesSay) {
  const uint8_t ready = BIOS_NOT_BUSY | BIOS_SELECTED;
  EXPECT_EQ(printer_wait_text(BIOS_SELECTED, 45),
            "The printer is busy; waiting (45 s). Keys are ignored until it is ready.");
  EXPECT_EQ(printer_wait_text(0, 3), "The printer is offline; waiting (3 s). Keys are ignored until it is ready.");
  EXPECT_EQ(printer_wait_text(ready | BIOS_OUT_OF_PAPER, 120),
            "The printer is out of paper; waiting (120 s). Keys are ignored until it is ready.");
  EXPECT_EQ(printer_wait_text(ready | BIOS_IO_ERROR, 1),
            "The printer is in error; waiting (1 s). Keys are ignored until it is ready.");
}

// A cleaning, then "Ink charge" with an Enter typed during the 120 s the
// printer is busy: the ESC @ of the question waits, the line shows it, and
// the Enter is no YES.
TEST(PrinterWait, ABusyWaitShowsItsLineAndAKeyTypedDuringItAnswersNothing) {
  choose_model(MODEL_B);
  TestPrinter printer('B');
  Scenario s;
  s.key(KEY_ESC).ahead(KEY_ENTER).key(KEY_ESC);
  Lines.clear();
  uint64_t cleaned_ms = 0;
  ASSERT_EQ(s.run([&] {
    read_lpt_base();
    run_black_cleaning(CLEAN_BLACK);  // its Esc
    cleaned_ms = clock_now_us() / 1000;
    set_pause_observer(note_wait_line);
    ink_charge_menu();  // the Enter typed ahead, then Esc on the question
    set_pause_observer(nullptr);
  }), Scenario::RETURNED);
  set_pause_observer(nullptr);
  printer.close();

  ASSERT_GE(Lines.size(), 3u);
  EXPECT_EQ(Lines.front().line, "");
  EXPECT_EQ(Lines[1].line, "The printer is busy; waiting (1 s). Keys are ignored until it is ready.");
  EXPECT_GE(Lines[1].at_ms, cleaned_ms + 1000);
  EXPECT_LT(Lines[1].at_ms, cleaned_ms + 1100);
  // One line a second, each a second (within one paced step) on from the
  // one before; gone once the printer was ready (no pause follows to see it
  // go: it is gone when the question stands).
  for (size_t i = 2; i < Lines.size(); i++) {
    EXPECT_EQ(Lines[i].line, printer_wait_text(BIOS_SELECTED, static_cast<long>(i)));
    EXPECT_NEAR(static_cast<double>(Lines[i].at_ms - Lines[i - 1].at_ms), 1000, 10) << i;  // one pace
  }
  EXPECT_GE(Lines.size(), 100u);  // the printer was busy for most of two minutes
  EXPECT_EQ(screen_wait_line(), "");

  // The cleaning's frame, the ESC @, and no charge.
  ASSERT_EQ(printer.frames().size(), 1u);
  EXPECT_TRUE(printer.params(CMD_CHARGE_INK).empty());
  EXPECT_EQ(s.remaining(), 0u);
}

}  // namespace
