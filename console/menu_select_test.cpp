// The menu selector and the value spinner driven by scripted keys, read
// back from the screen as it stood when each key was read.
#include "console/menu_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"
#include "testing/scenario.h"

namespace {

// Four texts, of which the menus below show the first three.
const char* const ITEMS[] = {"Perform (Boot this PROGRAM)", "No  (Re-select model name)",
                             "Get (Check this model name)", "not shown"};
// Count 3 fills rows 10 to 12; row 13 has to stay free for the check that the fourth text is not
// drawn.
constexpr int COL = 27, ROW = 10, MENU_FG = 6, MENU_BG = 4;

// `status` tells how the run ended and is compared with Scenario::RETURNED; `result` is what
// menu_select gave back.
struct MenuOutcome {
  int status;
  int16_t result;
};

MenuOutcome run_menu(Scenario& s, int count) {
  // Scenario::run hands back only its status, so the menu's own result leaves the lambda through
  // this captured variable.
  int16_t result = 0;
  int status = s.run([&] { result = menu_select(COL, ROW, ITEMS, count, MENU_FG, MENU_BG); });
  return {status, result};
}

// Which of the `count` items the screen shows highlighted, -1 for none or
// more than one; every other item must be in bright fg on bg.
int highlighted(const ScreenModel& screen, int count) {
  int found = -1;
  for (int i = 0; i < count; i++) {
    // Colours and reverse are judged by the item's first cell alone, while the text is compared
    // over its whole length.
    const Cell& cell = screen.at(COL, ROW + i);
    EXPECT_EQ(screen.text(COL, ROW + i, std::string(ITEMS[i]).size()), ITEMS[i]);
    EXPECT_EQ(cell.ansi_fg, MENU_FG);
    if (cell.reverse) {
      // A second reversed item ends the scan with -1, which equals no index, so a caller expecting
      // a certain item fails.
      if (found != -1) return -1;
      found = i;
    } else {
      EXPECT_TRUE(cell.bright) << "item " << i;
      EXPECT_EQ(cell.ansi_bg, MENU_BG) << "item " << i;
    }
  }
  return found;
}

// Each case runs a fresh menu of three items, queues its keys up front and checks the returned
// value, then, for an index, that the screen agreed with it.
TEST(MenuSelect, KeysMoveTheHighlightAndDecideTheResult) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int16_t result;
  };
  // With three items the highlight counts modulo 3: Down three times goes 0, 1, 2, 0, and Up twice
  // from 0 goes 2, 1.
  const Case cases[] = {
      {"Enter on the first item", {KEY_ENTER}, 0},
      {"Down", {KEY_DOWN, KEY_ENTER}, 1},
      {"Down from the last wraps to the first", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER}, 0},
      {"Up from the first wraps to the last", {KEY_UP, KEY_ENTER}, 2},
      {"Up", {KEY_UP, KEY_UP, KEY_ENTER}, 1},
      {"Space as Down", {KEY_SPACE, KEY_SPACE, KEY_ENTER}, 2},
      {"Space wraps as Down", {KEY_SPACE, KEY_SPACE, KEY_SPACE, KEY_ENTER}, 0},
      {"other keys ignored",
       {KEY_DOWN, KEY_LEFT, KEY_RIGHT, key_for_char('a'), KEY_F1, KEY_TAB, KEY_ENTER}, 1},
      {"Esc whatever is highlighted", {KEY_DOWN, KEY_ESC}, KEY_ESC},
      {"Ctrl+J whatever is highlighted", {KEY_UP, KEY_CTRL_J}, KEY_CTRL_J},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    // The whole script is queued before the menu starts, so the expectations rely on scripted keys
    // outliving the discarding of early keys that menu_select does once the list is drawn.
    for (uint16_t k : c.keys) s.key(k);
    MenuOutcome run = run_menu(s, 3);
    EXPECT_EQ(run.status, Scenario::RETURNED);
    EXPECT_EQ(run.result, c.result);
    // Nothing left over means the menu read on through ignored keys up to the one that decides.
    EXPECT_EQ(s.remaining(), 0u);
    // Enter returns what was shown highlighted when it was read.
    if (c.result < 3) {  // an index, not a key
      // Screen i is the one that stood when key i was read, so the deciding key belongs to screen
      // size - 1. For {Down, Enter} that is screen 1, taken after Down had moved the highlight to
      // item 1.
      EXPECT_EQ(highlighted(s.screen(c.keys.size() - 1), 3), c.result);
    }
  }
}

TEST(MenuSelect, HighlightFollowsEveryKeyAndUnhighlightedItemsReturnToTheirColours) {
  Scenario s;
  s.keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_UP, KEY_LEFT, KEY_ENTER});
  run_menu(s, 3);
  // Screen 0 precedes the first key. Two Downs give 1 and 2, the third wraps to 0, Up wraps back
  // to 2, and Left changes nothing, so Enter is read with 2 still highlighted.
  const int expected[] = {0, 1, 2, 0, 2, 2};
  for (size_t i = 0; i < std::size(expected); i++) {
    SCOPED_TRACE("key " + std::to_string(i));
    EXPECT_EQ(highlighted(s.screen(i), 3), expected[i]);
  }
  // Only the first count items are drawn.
  EXPECT_EQ(s.screen(0).find(ROW + 3, "not shown"), 0);
  // The call leaves bright fg on bg in force, not reverse.
  const AnsiState& left = s.final_screen().ansi;
  EXPECT_EQ(left.fg, MENU_FG);
  EXPECT_EQ(left.bg, MENU_BG);
  EXPECT_TRUE(left.bright);
  EXPECT_FALSE(left.reverse);
}

// With one item the first is also the last, so Up, Down and Space each wrap from 0 to 0. The item
// must still be in reverse after being redrawn.
TEST(MenuSelect, OneItemStaysHighlighted) {
  Scenario s;
  s.keys({KEY_UP, KEY_DOWN, KEY_SPACE, KEY_ENTER});
  MenuOutcome run = run_menu(s, 1);
  EXPECT_EQ(run.result, 0);
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(highlighted(s.screen(i), 1), 0);
}

// The queued Enter is a probe: a menu that read it would leave none remaining. The blank row shows
// that the early return comes before any item is drawn.
TEST(MenuSelect, EmptyListReturnsEscWithoutReadingOrDrawing) {
  Scenario s;
  s.key(KEY_ENTER);
  MenuOutcome run = run_menu(s, 0);
  EXPECT_EQ(run.result, KEY_ESC);
  EXPECT_EQ(s.remaining(), 1u);
  EXPECT_EQ(s.final_screen().line(ROW), "");
}

TEST(SpinValue, StepsBetweenTheBoundsInThreeColumns) {
  struct Case {
    const char* name;
    int16_t low, high, start;
    std::vector<uint16_t> keys;  // Enter or Esc last
    int16_t result;
    // Also sets how many columns are compared: three for most values, four for "-128", since "%3d"
    // is a minimum width and does not cut.
    const char* first;  // shown before the first key
  };
  // A bound stops only the value that stands exactly on it. With high 32, Up from 32 stays, but Up
  // from 40 gives 41, so a test for "at or above high" would break these cases. The byte limits
  // hold apart from low and high: 127 stays on Up although it is far above 32.
  const Case cases[] = {
      {"Up and Down", -32, 32, 0, {KEY_UP, KEY_UP, KEY_UP, KEY_DOWN, KEY_ENTER}, 2, "  0"},
      {"Up at high stays", -32, 32, 32, {KEY_UP, KEY_UP, KEY_ENTER}, 32, " 32"},
      {"Down at low stays", -32, 32, -32, {KEY_DOWN, KEY_ENTER}, -32, "-32"},
      {"leaves the bound again", -30, 30, 30, {KEY_UP, KEY_DOWN, KEY_ENTER}, 29, " 30"},
      {"above high Up keeps counting", -32, 32, 40, {KEY_UP, KEY_ENTER}, 41, " 40"},
      {"above high Down counts down", -32, 32, 40, {KEY_DOWN, KEY_DOWN, KEY_ENTER}, 38, " 40"},
      {"below low Down keeps counting", -32, 32, -40, {KEY_DOWN, KEY_ENTER}, -41, "-40"},
      {"low equal to high", 5, 5, 5, {KEY_UP, KEY_DOWN, KEY_ENTER}, 5, "  5"},
      {"other keys ignored", -32, 32, 7,
       {KEY_SPACE, KEY_LEFT, KEY_RIGHT, key_for_char('7'), KEY_CTRL_J, KEY_ENTER}, 7, "  7"},
      {"Esc", -32, 32, -5, {KEY_UP, KEY_ESC}, KEY_ESC, " -5"},
      // The value is stored in one signed byte: no step leaves -128..127.
      {"Up stops at the byte's end", -32, 32, 127, {KEY_UP, KEY_UP, KEY_ENTER}, 127, "127"},
      {"Down stops at the byte's end", -32, 32, -128, {KEY_DOWN, KEY_ENTER}, -128, "-128"},
      {"Down from the byte's end", -32, 32, 127, {KEY_DOWN, KEY_ENTER}, 126, "127"},
      {"Up from the byte's end", -32, 32, -128, {KEY_UP, KEY_ENTER}, -127, "-128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    for (uint16_t k : c.keys) s.key(k);
    int16_t result = 0;
    EXPECT_EQ(s.run([&] { result = spin_value(c.low, c.high, 38, 12, c.start); }),
              Scenario::RETURNED);
    EXPECT_EQ(result, c.result);
    // Screen 0 is taken before any key is handled, so it shows the start value unclamped, such as
    // " 40" with high 32.
    EXPECT_EQ(s.screen(0).text(38, 12, std::string(c.first).size()), c.first);
  }
}

TEST(SpinValue, RewritesTheValueAfterEveryStepInTheCallersColours) {
  Scenario s;
  s.keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_UP, KEY_ENTER});
  int16_t result = 0;
  s.run([&] {
    // spin_value takes no colours, so it draws in whatever is in force. They are set inside the
    // run, just before the call, to be the ones it inherits.
    bright_on(3, 1);
    result = spin_value(-32, 32, 38, 12, -30);
  });
  // From -30 two Downs reach the low bound -32, the third is refused and leaves the text as it
  // was, and Up gives -31. Five keys make five screens, the last one read by Enter.
  const char* shown[] = {"-30", "-31", "-32", "-32", "-31"};
  for (size_t i = 0; i < std::size(shown); i++) EXPECT_EQ(s.screen(i).text(38, 12, 3), shown[i]);
  EXPECT_EQ(result, -31);
  // This cell was last written by the step to -31, so it shows that rewriting kept the caller's
  // colours and did not switch to reverse.
  const Cell& cell = s.final_screen().at(38, 12);
  EXPECT_EQ(cell.ansi_fg, 3);
  EXPECT_EQ(cell.ansi_bg, 1);
  EXPECT_FALSE(cell.reverse);
}

}  // namespace
