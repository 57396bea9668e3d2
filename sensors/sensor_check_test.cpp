// The sensor checks: every row of the check table as the frames it sends
// and the pause after each (virtual time), the menus' texts, and Esc in a
// sub-menu sending nothing.
#include "sensors/sensor_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "console/keys.h"
#include "maintenance/test_screens.h"

namespace {

// Plays scripted keys into sensor_check_menu on a logged model B, then compares the frames taken
// and the screens drawn with expectations written out here. One count ties these together: the
// number of keys read so far indexes the screens and is stamped on each frame, so every Down,
// Enter and Esc added to a script shifts the indexes after it.
struct SensorRow {
  const char* item;
  int sensor;  // in the SENSOR-CHECK menu
  int check;   // in the sensor's sub-menu
  const char* title;
  uint8_t codes[2];
  // As sent on the wire: a range check carries a fourth byte, 0x00, that the check table does not
  // hold.
  Bytes params[2];
  long pauses_ms[2];
};

constexpr uint8_t CAPTURE = CMD_SENSOR_CAPTURE;
constexpr uint8_t RANGE = CMD_SENSOR_CHECK_RANGE;
constexpr uint8_t WRITE = CMD_SENSOR_WRITE;

// Spelled out rather than taken from the check table, so a changed byte or pause there fails here.
// sensor and check must follow menu order, because they become the number of Down presses.
const SensorRow ROWS[] = {
    {"CR-PWS", 0, 0, "CR-PWS check",
     {RANGE, RANGE}, {{0x94, 0x00, 0xCD, 0x00}, {0x95, 0x00, 0xCD, 0x00}}, {1000, 1000}},
    {"Out of paper", 1, 0, "ASF paper quantity sensor check",
     {CAPTURE, RANGE}, {{0x02, 0x93}, {0x93, 0x08, 0x48, 0x00}}, {2000, 1000}},
    {"Paper is still full", 1, 1, "ASF paper quantity sensor check",
     {CAPTURE, RANGE}, {{0x02, 0x92}, {0x92, 0x69, 0xAD, 0x00}}, {2000, 1000}},
    {"ASF maximum", 2, 0, "ASF paper width sensor check",
     {CAPTURE, RANGE}, {{0x01, 0x8D}, {0x8D, 0x1C, 0x30, 0x00}}, {1000, 1000}},
    {"ASF minimum", 2, 1, "ASF paper width sensor check",
     {CAPTURE, RANGE}, {{0x01, 0x8C}, {0x8C, 0xD0, 0xE4, 0x00}}, {1000, 1000}},
    {"ASF from left side by A4 size", 2, 2, "ASF paper width sensor check",
     {CAPTURE, RANGE}, {{0x01, 0x8E}, {0x8E, 0xA9, 0xBB, 0x00}}, {1000, 1000}},
    {"ASF from right side by A4 size", 2, 3, "ASF paper width sensor check",
     {CAPTURE, RANGE}, {{0x01, 0x8F}, {0x8F, 0xAA, 0xBF, 0x00}}, {1000, 1000}},
    {"ASF length of a letter size", 3, 0, "ASF paper length sensor check",
     {CAPTURE, WRITE}, {{0x05, 0xFF}, {0xFF, 0x07}}, {1000, 1000}},
    {"ASF length of a B4 size", 3, 1, "ASF paper length sensor check",
     {CAPTURE, WRITE}, {{0x05, 0xFF}, {0xFF, 0x00}}, {1000, 1000}},
    {"PG adjust lever to the front(+)", 4, 0, "PG sensor check",
     {CAPTURE, WRITE}, {{0x06, 0xFF}, {0xFF, 0x01}}, {1000, 1000}},
    {"PG adjust lever to the rear(-)", 4, 1, "PG sensor check",
     {CAPTURE, WRITE}, {{0x06, 0xFF}, {0xFF, 0x00}}, {1000, 1000}},
};

// A pause of `ms` between two events in µs: at least that long, and no more
// than the few register accesses of a frame beyond it.
void expect_pause(uint64_t from_us, uint64_t to_us, long ms) {
  // The difference is unsigned, so events in the wrong order wrap to a huge value that passes this
  // line and fails the next. For 1000 ms the accepted range is 1000000 to 1004999.
  EXPECT_GE(to_us - from_us, uint64_t(ms) * 1000);
  EXPECT_LT(to_us - from_us, uint64_t(ms) * 1000 + 5000);
}

TEST(SensorCheck, EveryRowSendsItsFramesAndPauses) {
  for (const SensorRow& r : ROWS) {
    SCOPED_TRACE(r.item);
    // A new scenario for each row starts the menu at its top item, which the Down counts rely on.
    Scenario s;
    for (int i = 0; i < r.sensor; i++) s.key(KEY_DOWN);
    s.key(KEY_ENTER);
    if (r.sensor > 0) {
      for (int i = 0; i < r.check; i++) s.key(KEY_DOWN);
      s.key(KEY_ENTER);
    }
    // Keys read when the check runs: "ASF minimum" takes two Downs, Enter, one Down, Enter, so 2 +
    // 1 + 2 = 5. CR-PWS has no sub-menu and starts on the first Enter.
    const size_t completion = r.sensor > 0 ? r.sensor + r.check + 2 : 1;
    // One Esc leaves the completion screen, one the sub-menu where there is one, and the last the
    // sensor menu.
    s.key(KEY_ESC);
    if (r.sensor > 0) s.key(KEY_ESC);
    s.key(KEY_ESC);
    Bytes other;
    const std::vector<TakenFrame> frames =
        taken_frames(run_logged(s, MODEL_B, sensor_check_menu), &other);
    EXPECT_TRUE(other.empty());

    // Stops here on a wrong count, since the loop indexes both frames.
    ASSERT_EQ(frames.size(), 2u);
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(frames[i].code, r.codes[i]) << i;
      EXPECT_EQ(frames[i].params, r.params[i]) << i;
      // Both commands go out after the last Enter, with no key read between them.
      EXPECT_EQ(frames[i].keys, completion) << i;
    }
    expect_pause(frames[0].time_us, frames[1].time_us, r.pauses_ms[0]);
    // The screen's time is in whole milliseconds, so 999 µs are added to keep the lost fraction
    // from making the pause look short.
    expect_pause(frames[1].time_us, s.time_ms(completion) * 1000 + 999, r.pauses_ms[1]);

    const ScreenModel& done = s.screen(completion);
    // The text is centred together with its trailing blanks, hence column 22; the visible 26
    // characters alone would start at 27.
    EXPECT_EQ(done.line(12), std::string(22, ' ') + "Sensor check is completed.");
    EXPECT_EQ(done.line(21), std::string(33, ' ') + "Esc:Previous");
    if (r.sensor > 0) {
      // The sub-menu as first drawn, after the Downs and Enter that chose the sensor.
      const ScreenModel& menu = s.screen(r.sensor + 1);
      EXPECT_EQ(menu.find(5, r.title), centred(r.title));
      // The items from the list column of the sensor's items.
      size_t longest = 0;
      for (const SensorRow& other : ROWS)
        if (other.sensor == r.sensor) longest = std::max(longest, strlen(other.item));
      // The longest paper width item has 30 characters, giving column 40 - 15 = 25.
      const int col = 40 - static_cast<int>(longest / 2);
      EXPECT_EQ(menu.text(col, 10 + r.check, strlen(r.item)), r.item);
      // After the check, the same sub-menu again.
      EXPECT_EQ(s.screen(completion + 1).line(5), menu.line(5));
    }
  }
}

TEST(SensorCheck, MenusAndEscSendNothing) {
  Scenario s;
  // Screen 3 is the sub-menu, 4 its redraw, 5 the sensor menu again after Esc, and 6 that menu's
  // redraw.
  s.keys({KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_CTRL_J, KEY_ESC, KEY_CTRL_J, KEY_ESC});
  Bytes other;
  EXPECT_TRUE(taken_frames(run_logged(s, MODEL_B, sensor_check_menu), &other).empty());
  EXPECT_TRUE(other.empty());

  const ScreenModel& menu = s.screen(0);
  EXPECT_EQ(menu.text(21, 5, 25), "Selection of sensor check");
  const char* const items[] = {"On-carriage paper width sensor(CR-PWS)", "ASF paper quantity sensor",
                               "ASF paper width sensor", "ASF paper length sensor", "PG sensor"};
  for (int i = 0; i < 5; i++) EXPECT_EQ(menu.text(21, 10 + i, strlen(items[i])), items[i]);
  EXPECT_EQ(menu.line(21), std::string(17, ' ') + "Esc:Previous  Up/Down arrows:Select  Enter:OK");

  const ScreenModel& width = s.screen(3);
  EXPECT_EQ(width.line(5), std::string(25, ' ') + "ASF paper width sensor check");
  const char* const checks[] = {"ASF maximum", "ASF minimum", "ASF from left side by A4 size",
                                "ASF from right side by A4 size"};
  for (int i = 0; i < 4; i++) EXPECT_EQ(width.text(25, 10 + i, strlen(checks[i])), checks[i]);
  EXPECT_EQ(s.screen(4).line(12), width.line(12));  // Ctrl+J redrew it
  EXPECT_EQ(s.screen(5).text(21, 5, 25), "Selection of sensor check");
}

}  // namespace
