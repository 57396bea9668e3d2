// The screen operations as the screen model shows them: where centred texts
// start, what each colour operation leaves in force, and direct output
// keeping its colours apart from the ANSI stream's.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/terminal.h"
#include "testing/scenario.h"

namespace {

// 71 characters: half is 35 with the remainder dropped, so it starts at column 40 - 35 = 5.
const char BANNER[] = "<*><*><*>  ORMEK Inkjet Printer Service Program boot process  <*><*><*>";
const char* const BOOT_ITEMS[] = {
    "Perform (Boot this PROGRAM)",
    "No  (Re-select model name)",
    "Get (Check this model name)",
};

// The screen after `body` ran in a fresh scenario.
ScreenModel after(const std::function<void()>& body) {
  // The scenario lives only for this call, so the screen is returned by value and callers can go
  // on reading it. Each call starts from a new terminal state, and nothing carries over between
  // cases.
  Scenario s;
  EXPECT_EQ(s.run(body), Scenario::RETURNED);
  return s.final_screen();
}

TEST(Screen, CentredTextsStartAtFortyLessHalfTheirLength) {
  struct Case {
    const char* name;
    std::function<void()> draw;
    int row;
    std::string text;  // what stands on the row
    int column;        // where it starts
  };
  // Captured by reference in the pair case, so it has to outlive the table of lambdas below.
  const std::string name = "TINTA 9600";
  // The pair is placed by its joint length: 22 + 10 = 32 characters start at 40 - 16 = 24, and the
  // second text simply follows the first. "abc" has half length 1 and starts at 39.
  const Case cases[] = {
      {"key help", [] { put_centered("Esc:Quit", 21); }, 21, "Esc:Quit", 36},
      {"boot banner", [] { put_centered(BANNER, 2); }, 2, BANNER, 5},
      {"odd length rounds down", [] { put_centered("abc", 8); }, 8, "abc", 39},
      {"pair centred as one text",
       [&] { put_centered_pair("Printer model name is ", name.c_str(), 11); }, 11,
       "Printer model name is " + name, 24},
      {"direct output", [] { put_centered_direct(" Resetting a hardware now. ", 5); }, 5,
       " Resetting a hardware now. ", 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen = after(c.draw);
    EXPECT_EQ(screen.find(c.row, c.text), c.column);
    EXPECT_EQ(screen.text(c.column, c.row, c.text.size()), c.text);
  }
}

TEST(Screen, ErasingARowBlanksColumnsOneToSeventyNineInTheCurrentColours) {
  ScreenModel screen = after([] {
    put_at(1, 5, "%s", std::string(80, 'x').c_str());
    bright_on(6, 4);
    erase_row(5);
  });
  // The 79 blanks start at 40 - 39 = 1 and end at 79, so the last x in column 80 survives.
  EXPECT_EQ(screen.text(1, 5, 80), std::string(79, ' ') + "x");
  EXPECT_EQ(screen.at(1, 5).ansi_bg, 4);
  EXPECT_EQ(screen.at(79, 5).ansi_bg, 4);
  // Column 80 keeps the background it had when the x was written, before bright_on set blue.
  EXPECT_EQ(screen.at(80, 5).ansi_bg, 0);
}

TEST(Screen, ListColumnCentresTheLongestOfTheFirstCountItems) {
  EXPECT_EQ(list_column(BOOT_ITEMS, 3), 27);  // 27, 26 and 27 characters
  const char* const longer_last[] = {"ab", "abcd", "a much longer item than the rest"};
  // The longest of the first two has 4 characters, giving 40 - 2 = 38; counting the third, with
  // 32, moves the column to 40 - 16 = 24.
  EXPECT_EQ(list_column(longer_last, 2), 38);  // the third is not counted
  EXPECT_EQ(list_column(longer_last, 3), 24);
}

TEST(Screen, ColourOperationsLeaveTheirStateInForce) {
  struct Case {
    const char* name;
    std::function<void()> set;
    AnsiState expected;
  };
  // Expected states read fg, bg, bright, reverse. A fresh terminal has fg 7 on bg 0, not bright,
  // as the background case shows. The sequences of bright_on and reset_colours hold no explicit
  // reverse-off code, so these cases require that selecting bright ends reverse; the menus depend
  // on that to un-highlight an item.
  const Case cases[] = {
      {"bright foreground", [] { bright(3); }, {3, 0, true, false}},
      {"background", [] { background(4); }, {7, 4, false, false}},
      {"bright foreground on background", [] { bright_on(6, 4); }, {6, 4, true, false}},
      {"reverse", [] { reverse(6); }, {6, 0, false, true}},
      {"un-reversed by the menu colours", [] { reverse(6); bright_on(6, 4); }, {6, 4, true, false}},
      {"reset", [] { bright_on(5, 2); reverse(3); reset_colours(); }, {7, 0, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen = after(c.set);
    EXPECT_EQ(screen.ansi.fg, c.expected.fg);
    EXPECT_EQ(screen.ansi.bg, c.expected.bg);
    EXPECT_EQ(screen.ansi.reverse, c.expected.reverse);
    // Under reverse the bright flag is not compared, so the `false` listed in the reverse case is
    // only a filler.
    if (!c.expected.reverse) {
      EXPECT_EQ(screen.ansi.bright, c.expected.bright);
    }
  }
}

TEST(Screen, ClearPaintsTheCurrentBackgroundAndHomesTheCursor) {
  ScreenModel screen = after([] {
    put_at(10, 10, "text");
    // Set after the text is written, so the blue found below can only come from the clearing
    // itself.
    background(4);
    clear_screen();
  });
  EXPECT_EQ(screen.line(10), "");
  EXPECT_EQ(screen.at(1, 1).bg, screen.at(80, 25).bg);
  EXPECT_EQ(screen.at(40, 12).ansi_bg, 4);
  EXPECT_EQ(screen.col, 1);
  EXPECT_EQ(screen.row, 1);
}

TEST(Screen, CursorOffAndOn) {
  EXPECT_FALSE(after([] { cursor_off(); }).cursor_visible);
  // Switching off first makes this show that cursor_on changes the state, whatever the state was
  // at the start.
  EXPECT_TRUE(after([] { cursor_off(); cursor_on(); }).cursor_visible);
}

TEST(Screen, PutAtFormatsLikePrintfAtThePosition) {
  // The last argument is itself "%d" and must appear literally: put_at formats once and writes the
  // result as plain text. The output is 14 characters, so the cursor ends at 38 + 14 = 52 and the
  // fifteenth column read is blank.
  ScreenModel screen = after([] { put_at(38, 12, "%3d|%3d|%3d|%s", 7, -5, -32, "%d"); });
  EXPECT_EQ(screen.text(38, 12, 15), "  7| -5|-32|%d ");
  EXPECT_EQ(screen.col, 52);
}

TEST(Screen, PutAtWritesATextLongerThanItsLineBufferWhole) {
  std::string text;
  // The alphabet repeats every 26 letters while a row holds 80, so consecutive rows start with
  // different letters and a lost or repeated row shows up.
  for (int i = 0; i < 300; i++) text += static_cast<char>('a' + i % 26);
  ScreenModel screen = after([&] { put_at(1, 1, "%s", text.c_str()); });
  std::string shown;
  // 300 characters from column 1 fill three rows of 80 and 60 columns of the fourth, relying on
  // the terminal to wrap at the line end.
  for (int row = 1; row <= 4; row++) shown += screen.text(1, row, 80);
  EXPECT_EQ(shown.substr(0, 300), text);
}

TEST(Screen, DirectNoticeKeepsItsOwnColoursAndLeavesTheAnsiState) {
  const struct {
    NoticeColours notice;
    // The colours are written out again as numbers so that the table also pins the values of the
    // notice constants.
    uint8_t fg, bg;
  } cases[] = {{NOTICE_WARNING, 4, 15}, {NOTICE_INFO, 1, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.fg));
    ScreenModel screen = after([&] {
      // ANSI colours unlike either notice's are set first, so a leak in either direction would be
      // seen in the cells checked below.
      bright_on(6, 4);
      set_notice(c.notice);
      put_centered_direct(" Checking a model name now. ", 5);
      put_at(1, 6, "after");
    });
    // The notice has 28 characters and starts with a space at column 26, which puts the C of
    // "Checking" at 27.
    const Cell& notice = screen.at(27, 5);
    EXPECT_EQ(notice.ch, 'C');
    EXPECT_TRUE(notice.direct);
    EXPECT_EQ(notice.fg, c.fg);
    EXPECT_EQ(notice.bg, c.bg);
    const Cell& next = screen.at(1, 6);
    EXPECT_FALSE(next.direct);
    EXPECT_EQ(next.ansi_fg, 6);
    EXPECT_EQ(next.ansi_bg, 4);
    EXPECT_TRUE(next.bright);
  }
}

}  // namespace
