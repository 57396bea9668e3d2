// The head angular and head linear adjustments against a recording printer:
// which pattern each key sequence prints, the line feeds after it, the ESC @
// of the angular adjustment's entry, and the screens around them.
#include "adjust/head_angular.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "adjust/test_series.h"
#include "console/keys.h"
#include "patterns/angular.h"
#include "patterns/test_capture.h"

namespace {

// The two bytes head_angular_adjustment sends once, before its menu loop, so redrawing the menu
// must not add another pair.
const Bytes ESC_AT = {0x1B, 0x40};
// Matches FEED_AFTER_PATTERN in head_angular.cpp, which is private to that file; change both
// together.
const Bytes FEED_20(20, 0x0A);

struct AngularCase {
  const char* name;
  void (*procedure)();
  std::vector<uint16_t> keys;  // the procedure returns after the last
  void (*pattern)();           // printed once, or nullptr
  // False for the linear adjustment, whose pattern brings its own ESC @ as part of the pattern
  // bytes.
  bool escape_at_entry;
  const char* progress;        // row 10 while the pattern goes out
};

// An angular pattern takes two Enters, one on the menu and one on the confirmation; the linear one
// has no menu and takes one. On an angular confirmation Esc ends the whole procedure, while a key
// other than Enter goes back to the menu. So in "another key on a confirmation" Space and Right
// each return there, and only the final Esc leaves.
const AngularCase KEY_SEQUENCES[] = {
    {"black head", head_angular_adjustment, {KEY_ENTER, KEY_ENTER, KEY_ESC},
     print_black_angular_pattern, true, "Black head angular pattern is being printed out now."},
    {"color head", head_angular_adjustment, {KEY_DOWN, KEY_ENTER, KEY_ENTER, KEY_ESC},
     print_color_angular_pattern, true, "Color head angular pattern is being printed out now."},
    {"Esc on a confirmation leaves", head_angular_adjustment, {KEY_DOWN, KEY_ENTER, KEY_ESC},
     nullptr, true, nullptr},
    {"another key on a confirmation", head_angular_adjustment,
     {KEY_ENTER, KEY_SPACE, KEY_DOWN, KEY_ENTER, KEY_RIGHT, KEY_ESC}, nullptr, true, nullptr},
    {"Ctrl+J redraws the menu", head_angular_adjustment, {KEY_CTRL_J, KEY_CTRL_J, KEY_ESC},
     nullptr, true, nullptr},
    {"linear", head_linear_adjustment, {KEY_ENTER, KEY_ESC}, print_linear_pattern, false,
     "Head Linear adjustment pattern is being printed out now."},
    {"linear, another key", head_linear_adjustment, {KEY_DOWN, KEY_SPACE, KEY_ESC}, nullptr,
     false, nullptr},
};

TEST(HeadAngular, EachKeySequencePrintsItsPatternOnceWithTwentyLineFeeds) {
  for (const AngularCase& c : KEY_SEQUENCES) {
    SCOPED_TRACE(c.name);
    // Captured from the print function itself, so the case checks which pattern went out and stays
    // valid when the drawing changes.
    const Bytes pattern = c.pattern ? sent_by(c.pattern) : Bytes{};
    Bytes sent;
    std::set<std::string> row_10;
    Scenario s;
    for (uint16_t k : c.keys) s.key(k);
    // The progress text is wiped when the loop redraws, before the next key is read, so row 10 has
    // to be watched while bytes are being sent.
    port_use(std::make_unique<RowWatch>(std::make_unique<RecordingPrinter>(&sent), &row_10));
    ASSERT_EQ(s.run(c.procedure), Scenario::RETURNED);
    port_close();
    // A procedure that returned too early would leave keys unread.
    EXPECT_EQ(s.delivered(), c.keys.size());

    Bytes expected = c.escape_at_entry ? ESC_AT : Bytes{};
    // The whole stream is compared, so a second copy of the pattern or a missing line feed fails
    // too.
    if (c.pattern) expected = concat({expected, pattern, FEED_20});
    EXPECT_EQ(sent, expected);
    if (c.progress) {
      EXPECT_TRUE(row_10.count(centred_row(c.progress)));
    }
    if (c.pattern) {
      // The last key is the Esc read after printing, so its time includes the 2000 ms pause; with
      // three keys that is index 2.
      EXPECT_GE(s.time_ms(c.keys.size() - 1), 2000u) << "a pause before the pattern";
    }
  }
}

TEST(HeadAngular, Screens) {
  struct ScreenCase {
    const char* name;
    void (*procedure)();
    std::vector<uint16_t> keys;
    // Counted from 0: in "black confirmation" key 0 is the Enter read on the menu and key 1 the
    // Esc read on the confirmation.
    size_t shot;  // the screen when this key was read
    std::vector<ScreenText> texts;
  };
  // Column 0 goes with the texts drawn centred; the menu items carry their real column, 22. The
  // last number is the colour given to bright.
  const ScreenCase cases[] = {
      {"menu", head_angular_adjustment, {KEY_ESC}, 0,
       {{0, 5, "Head angular adjustment", 3},
        {22, 10, "Black head angular adjustment pattern", 7},
        {22, 11, "Color head angular adjustment pattern", 7},
        {0, 21, HELP_SELECT_TEXT, 5}}},
      {"black confirmation", head_angular_adjustment, {KEY_ENTER, KEY_ESC}, 1,
       {{0, 10, "Print out a black head adjustment pattern", 7}, {0, 21, HELP_CONFIRM_TEXT, 5}}},
      {"color confirmation", head_angular_adjustment, {KEY_DOWN, KEY_ENTER, KEY_ESC}, 2,
       {{0, 10, "Print out a color head adjustment pattern", 7}, {0, 21, HELP_CONFIRM_TEXT, 5}}},
      {"menu again after a pattern", head_angular_adjustment, {KEY_ENTER, KEY_ENTER, KEY_ESC}, 2,
       {{0, 5, "Head angular adjustment", 3}, {22, 10, "Black head angular adjustment pattern", 7}}},
      {"linear", head_linear_adjustment, {KEY_ESC}, 0,
       {{0, 5, "Head Linear adjustment", 3},
        {0, 10, "Printing out a head Linear adjustment pattern", 7},
        {0, 21, HELP_CONFIRM_TEXT, 5}}},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes sent;
    Scenario s;
    for (uint16_t k : c.keys) s.key(k);
    // The printer only takes what the procedure sends here; the bytes are compared in the test
    // above.
    port_use(std::make_unique<RecordingPrinter>(&sent));
    ASSERT_EQ(s.run(c.procedure), Scenario::RETURNED);
    port_close();
    expect_texts(s.screen(c.shot), c.texts);
  }
}

}  // namespace
