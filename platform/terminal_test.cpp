// The screen model under the ANSI stream and direct output: what each
// sequence of the driver's dialect does to the cells, the cursor and the
// colour states, and how text moves the cursor.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What one cell should hold.  Colours are PC palette numbers as shown.
struct Expect {
  char ch;
  int fg, bg;
  // Bright and reverse are compared for ANSI cells only; for a direct cell the loop below skips
  // both, so their values in such a case carry no expectation.
  bool bright = false, reverse = false, direct = false;
};

// One row of the table: `draw` runs on a freshly reset screen, then the cell at the 1-based (col,
// row) is compared with `cell`. One cell is enough because the drawing is chosen so that this cell
// shows the effect.
struct CellCase {
  const char* what;
  std::function<void()> draw;
  int col, row;
  Expect cell;
};

// Sends each piece in an ansi_write call of its own, so a case can cut an escape sequence at any
// byte and check that the interpreter keeps its place between calls.
void ansi(std::initializer_list<const char*> pieces) {
  for (const char* p : pieces) ansi_write(p);
}

// Expected colours are palette numbers, while the sequences use ANSI numbers, in which red and
// blue trade places: 33 is ANSI 3, palette 6, and intensity adds 8 to give 14. Under reverse the
// two colours swap and the brightness goes with the old background: after "\e[1;36;44m\e[7;33m"
// the background 44 (palette 1) becomes foreground 9, and the foreground 33 (palette 6) becomes
// the background.
TEST(AnsiInterpreter, CellsAfterEachSequenceOfTheDialect) {
  const std::vector<CellCase> cases = {
      {"start colours", [] { ansi({"A"}); }, 1, 1, {'A', 7, 0}},
      {"bright foreground: yellow is PC brown made bright",
       [] { ansi({"\e[1;33mA"}); }, 1, 1, {'A', 14, 0, true}},
      {"background blue is PC 1", [] { ansi({"\e[44mA"}); }, 1, 1, {'A', 7, 1}},
      {"bright foreground on background", [] { ansi({"\e[1;36;44mA"}); }, 1, 1,
       {'A', 11, 1, true}},
      {"reverse shows the background, bright, on colour n",
       [] { ansi({"\e[1;36;44m\e[7;33mA"}); }, 1, 1, {'A', 9, 6, true, true}},
      {"un-highlighting with fg;bg ends reverse",
       [] { ansi({"\e[1;36;44m\e[7;33mA\e[1;36;44mB"}); }, 2, 1, {'B', 11, 1, true}},
      {"a background alone ends reverse", [] { ansi({"\e[7;32m\e[41mA"}); }, 1, 1,
       {'A', 2, 4}},
      {"the colour reset ends reverse", [] { ansi({"\e[7;32m\e[1;37;40mA"}); }, 1, 1,
       {'A', 15, 0, true}},
      {"intensity alone keeps reverse", [] { ansi({"\e[7;32m\e[1mA"}); }, 1, 1,
       {'A', 8, 2, true, true}},
      {"SGR 0 resets everything", [] { ansi({"\e[1;7;35;46m\e[0mA"}); }, 1, 1, {'A', 7, 0}},
      {"empty SGR resets everything", [] { ansi({"\e[1;7;35;46m\e[mA"}); }, 1, 1, {'A', 7, 0}},
      {"a general list: reset, then bright green on red",
       [] { ansi({"\e[44m\e[0;1;32;41mA"}); }, 1, 1, {'A', 10, 4, true}},
      {"unknown SGR numbers change nothing", [] { ansi({"\e[1;32m\e[5;4;8;39mA"}); }, 1, 1,
       {'A', 10, 0, true}},
      {"a sequence split across writes", [] { ansi({"\e", "[1;3", "5", "m", "A"}); }, 1, 1,
       {'A', 13, 0, true}},
      {"clear paints the current background",
       [] { ansi({"XYZ\e[1;33;44m\e[2J"}); }, 80, 25, {' ', 14, 1, true}},
      {"clear removes the text", [] { ansi({"XYZ\e[2J"}); }, 2, 1, {' ', 7, 0}},
      {"clear in parts", [] { ansi({"XYZ\e[4", "1m\e[", "2", "J"}); }, 1, 1, {' ', 7, 4}},
      {"an unknown sequence is consumed", [] { ansi({"\e[5AZ"}); }, 1, 1, {'Z', 7, 0}},
      {"an unknown private sequence is consumed", [] { ansi({"\e[?1049hZ"}); }, 1, 1,
       {'Z', 7, 0}},
      {"a two-byte escape is consumed", [] { ansi({"\e7Z"}); }, 1, 1, {'Z', 7, 0}},
      {"a sequence broken by a line end keeps the line end",
       [] { ansi({"\e[1;3\nZ"}); }, 1, 2, {'Z', 7, 0}},
      {"an escape inside a sequence starts a new one", [] { ansi({"\e[3\e[1;32mZ"}); }, 1, 1,
       {'Z', 10, 0, true}},
      {"too many parameters: the sequence is ignored",
       [] { ansi({"\e[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;32mZ"}); }, 1, 1, {'Z', 7, 0}},
      {"a huge number does no harm", [] { ansi({"\e[99999999999999999999;32mZ"}); }, 1, 1,
       {'Z', 2, 0}},
      {"direct output in its own colours",
       [] {
         // These colours would give 11 on 1; the expected 4 on 15 shows that direct output ignores
         // them.
         ansi({"\e[1;36;44m"});
         direct_set_colours(4, 15);
         direct_write("N");
       },
       1, 1, {'N', 4, 15, false, false, true}},
      {"ANSI text after a direct notice keeps the ANSI colours",
       [] {
         ansi({"\e[1;36;44m"});
         direct_set_colours(4, 15);
         direct_write("N");
         // The direct "N" moved the shared cursor to column 2, so "A" lands there, in 36 made
         // bright (3 + 8 = 11) on 44 (1).
         ansi({"A"});
       },
       2, 1, {'A', 11, 1, true}},
      {"direct output after ANSI colours keeps the direct colours",
       [] {
         direct_set_colours(1, 11);
         // Comes after the direct colours are set, so a reverse or red that leaked into them would
         // show in "N".
         ansi({"\e[7;31m"});
         direct_write("N");
       },
       1, 1, {'N', 1, 11, false, false, true}},
      {"line end goes to column 1 of the next row", [] { ansi({"AB\nC"}); }, 1, 2, {'C', 7, 0}},
      {"carriage return goes to column 1", [] { ansi({"AB\rC"}); }, 1, 1, {'C', 7, 0}},
      {"backspace steps back", [] { ansi({"AB\bC"}); }, 2, 1, {'C', 7, 0}},
      {"tab goes to the next multiple of eight", [] { ansi({"A\tC"}); }, 9, 1, {'C', 7, 0}},
      {"past column 80 the text wraps",
       [] {
         // "X" fills column 80 and the cursor moves straight on to row 2, where "Y" is written.
         cursor_goto(80, 1);
         ansi({"XY"});
       },
       1, 2, {'Y', 7, 0}},
      {"a line end on row 25 scrolls: the text moves up",
       [] {
         cursor_goto(1, 25);
         // The line end lifts "A" from row 25 to row 24 before "B" is written on the new bottom
         // row.
         ansi({"A\nB"});
       },
       1, 24, {'A', 7, 0}},
      {"the row that scrolls in is blank in the current background",
       [] {
         cursor_goto(1, 25);
         // The background changes after "A" and before the line end, so the blank row takes the
         // colour in force at the scroll: 45 is palette 5.
         ansi({"A\e[45m\n"});
       },
       40, 25, {' ', 7, 5}},
      {"writing the last cell scrolls as well",
       [] {
         ansi({"top"});
         cursor_goto(80, 25);
         // No further character is needed to cause the scroll: filling column 80 of row 25 wraps
         // at once, which moves "Z" to row 24.
         ansi({"Z"});
       },
       80, 24, {'Z', 7, 0}},
      {"direct output wraps and scrolls like ANSI text",
       [] {
         direct_set_colours(4, 15);
         cursor_goto(80, 25);
         // "N" takes the last cell and scrolls the screen, so "O" starts the new row 25.
         direct_write("NO");
       },
       1, 25, {'O', 4, 15, false, false, true}},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The model, both colour states and any unfinished escape are shared by the whole process;
    // without the reset a case would start from what the one before it left.
    screen_reset();
    c.draw();
    const Cell& cell = screen_model().at(c.col, c.row);
    EXPECT_EQ(cell.ch, c.cell.ch);
    EXPECT_EQ(cell.fg, c.cell.fg);
    EXPECT_EQ(cell.bg, c.cell.bg);
    EXPECT_EQ(cell.direct, c.cell.direct);
    if (!c.cell.direct) {
      EXPECT_EQ(cell.bright, c.cell.bright);
      EXPECT_EQ(cell.reverse, c.cell.reverse);
    }
  }
}

// Like CellCase, but checks where the cursor ends and whether it is shown, not what a cell holds.
struct CursorCase {
  const char* what;
  std::function<void()> draw;
  int col, row;
  bool visible;
};

TEST(AnsiInterpreter, CursorAfterTextAndSequences) {
  const std::vector<CursorCase> cases = {
      {"text moves it", [] { ansi({"abc"}); }, 4, 1, true},
      {"cursor off", [] { ansi({"\e[>5h"}); }, 1, 1, false},
      {"cursor on again", [] { ansi({"\e[>5h", "\e[>5l"}); }, 1, 1, true},
      {"cursor off in pieces", [] { ansi({"\e[>", "5", "h"}); }, 1, 1, false},
      {"without the private marker nothing happens", [] { ansi({"\e[5h"}); }, 1, 1, true},
      {"clear homes it", [] { cursor_goto(30, 12); ansi({"\e[2J"}); }, 1, 1, true},
      {"an SGR does not move it", [] { cursor_goto(30, 12); ansi({"\e[1;37;40m"}); }, 30, 12,
       true},
      {"79 characters end in column 80 without a line change",
       [] { ansi({std::string(79, ' ').c_str()}); }, 80, 1, true},
      {"80 characters end on the next row", [] { ansi({std::string(80, 'x').c_str()}); }, 1, 2,
       true},
      {"at the bottom a line end stays on row 25", [] { cursor_goto(5, 25); ansi({"\n"}); }, 1,
       25, true},
      {"direct output moves the shared cursor", [] { cursor_goto(10, 3); direct_write("ab"); },
       12, 3, true},
      {"goto clips to the screen (low)", [] { cursor_goto(0, -4); }, 1, 1, true},
      {"goto clips to the screen (high)", [] { cursor_goto(81, 26); }, 80, 25, true},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.what);
    screen_reset();
    c.draw();
    // Zero is outside the 1-based range, so a cursor_where that stored nothing would fail the
    // comparison.
    int col = 0, row = 0;
    cursor_where(&col, &row);
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(screen_model().cursor_visible, c.visible);
  }
}

TEST(AnsiInterpreter, DirectOutputAndAnsiStreamKeepTheirOwnColourStates) {
  screen_reset();
  ansi_write("\e[1;36;44m");
  direct_set_colours(4, 15);
  direct_write("notice");
  // The reference is read again after later writes and a reset, so the test relies on it following
  // the live model and not a snapshot.
  const ScreenModel& m = screen_model();
  // The ANSI state keeps the stream's own numbers: cyan is 6 and blue 4 here, where the palette
  // has 3 and 1.
  EXPECT_EQ(m.ansi.fg, 6);
  EXPECT_EQ(m.ansi.bg, 4);
  EXPECT_TRUE(m.ansi.bright);
  EXPECT_FALSE(m.ansi.reverse);
  // Reverse, the SGR reset and the clear all act on the stream's side; the direct colours must
  // come through unchanged.
  ansi_write("\e[7;31m\e[0m\e[2J");
  EXPECT_EQ(m.direct_fg, 4);
  EXPECT_EQ(m.direct_bg, 15);
  // The direct cells record no ANSI attributes of their own.
  screen_reset();
  ansi_write("\e[1;32;41m");
  direct_write("n");
  EXPECT_FALSE(m.at(1, 1).bright);
  // 7 is the default of a Cell, not the 2 that the stream's green would have left.
  EXPECT_EQ(m.at(1, 1).ansi_fg, 7);
}

TEST(AnsiInterpreter, CellsKeepTheAnsiNumbersOfTheirText) {
  screen_reset();
  ansi_write("\e[1;36;44m\e[7;33mH");
  const Cell& c = screen_model().at(1, 1);
  // Reverse does not swap the stored numbers: they stay 3 and 4 as sent, although the cell is
  // shown as palette 9 on 6.
  EXPECT_EQ(c.ansi_fg, 3);
  EXPECT_EQ(c.ansi_bg, 4);
  EXPECT_TRUE(c.reverse);
}

TEST(AnsiInterpreter, ScrollMovesEveryRowUp) {
  screen_reset();
  for (int r = 1; r <= SCREEN_ROWS; r++) {
    cursor_goto(1, r);
    // The text is short enough never to wrap, so the loop ends with the cursor on row 25 and
    // nothing scrolled yet; the line end below then scrolls exactly once.
    ansi_printf("row %d", r);
  }
  ansi_write("\n");
  const ScreenModel& m = screen_model();
  EXPECT_EQ(m.line(1), "row 2");
  EXPECT_EQ(m.line(24), "row 25");
  EXPECT_EQ(m.line(25), "");
}

TEST(AnsiInterpreter, PrintfFormatsWithTheCLibraryAtAnyLength) {
  screen_reset();
  // The result is the number of characters: 4 + 4 + 4 for the padded fields with their bars, 3 for
  // "+3|", then 2 + 1 + 2 for "01203", 20 in all.
  EXPECT_EQ(ansi_printf("%3d|%3d|%3d|%+02d|%02d%d%02d", 7, -5, -32, 3, 1, 2, 3),
            20);
  EXPECT_EQ(screen_model().line(1), "  7| -5|-32|+3|01203");

  screen_reset();
  std::string long_text(1000, 'x');
  long_text += "END";
  EXPECT_EQ(ansi_printf("%s", long_text.c_str()), 1003);
  // 1003 characters from row 1 on: 12 full rows, then 43 on row 13.
  EXPECT_EQ(screen_model().line(13), std::string(40, 'x') + "END");
  int col, row;
  cursor_where(&col, &row);
  // The 43 characters on row 13 leave the cursor one column past them.
  EXPECT_EQ(col, 44);
  EXPECT_EQ(row, 13);
}

TEST(ScreenModel, TextLineAndFind) {
  screen_reset();
  cursor_goto(36, 21);
  // Starting at column 36, "Esc:" takes 36 to 39, which puts "Quit" at 40. The two blanks at the
  // end are there for line() to trim.
  ansi_write("Esc:Quit  ");
  const ScreenModel& m = screen_model();
  EXPECT_EQ(m.text(36, 21, 8), "Esc:Quit");
  EXPECT_EQ(m.text(78, 21, 10), "   ");  // clipped to the row
  // A row below the screen gives an empty string.
  EXPECT_EQ(m.text(1, 26, 5), "");
  EXPECT_EQ(m.line(21), std::string(35, ' ') + "Esc:Quit");
  EXPECT_EQ(m.find(21, "Quit"), 40);
  // Columns count from 1, so 0 cannot be mistaken for a match.
  EXPECT_EQ(m.find(21, "Previous"), 0);
}

TEST(ScreenModel, ResetGivesAFreshModelAndParser) {
  // Leaves every kind of state changed: colours, a hidden cursor, text, and an escape waiting for
  // its end.
  ansi_write("\e[1;33;44m\e[>5hxyz\e[1;3");  // ends inside a sequence
  direct_set_colours(1, 11);
  screen_reset();
  const ScreenModel& m = screen_model();
  // Had the pending "\e[1;3" survived, "2m" would complete it as bright green and row 1 would read
  // "A".
  ansi_write("2mA");  // the pending sequence is gone: this is text
  EXPECT_EQ(m.line(1), "2mA");
  EXPECT_EQ(m.at(1, 1).fg, 7);
  EXPECT_EQ(m.at(1, 1).bg, 0);
  EXPECT_TRUE(m.cursor_visible);
  EXPECT_EQ(m.direct_fg, 7);
  EXPECT_EQ(m.direct_bg, 0);
}

}  // namespace
