// The keyboard routines against a scripted keyboard (keys typed ahead land
// in the buffer before the routine looks), and the restart countdown in
// virtual time.
#include "console/keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/menu_frame.h"
#include "console/menu_select.h"
#include "console/pair_select.h"
#include "console/screen.h"
#include "model/model_table.h"
#include "testing/scenario.h"

namespace {

struct Keys {
  std::vector<uint16_t> ahead;   // in the buffer before the call
  std::vector<uint16_t> typed;   // delivered while the call waits
};

void script(Scenario& s, const Keys& keys) {
  for (uint16_t k : keys.ahead) s.ahead(k);
  for (uint16_t k : keys.typed) s.key(k);
}

// Each wait ends on the first of its key typed during the wait; keys typed
// ahead and every other key do not end it.
TEST(Keys, WaitsEndOnlyOnTheirKeyTypedDuringTheWait) {
  struct Case {
    const char* name;
    void (*wait)();
    Keys keys;
    size_t left;  // scripted keys not read when the wait returned
  };
  const uint16_t x = key_for_char('x');
  const Case cases[] = {
      {"Esc", wait_for_esc, {{}, {KEY_ESC, KEY_ESC}}, 1},
      {"Esc ignores other keys", wait_for_esc,
       {{}, {KEY_ENTER, KEY_UP, KEY_SPACE, x, KEY_CTRL_J, KEY_ESC, KEY_ESC}}, 1},
      {"Esc typed ahead is discarded", wait_for_esc, {{KEY_ESC, KEY_ESC}, {KEY_ESC, KEY_ENTER}}, 1},
      {"Enter", wait_for_enter, {{}, {KEY_ENTER, KEY_ENTER}}, 1},
      {"Enter ignores Esc", wait_for_enter, {{}, {KEY_ESC, KEY_DOWN, x, KEY_ENTER, KEY_ESC}}, 1},
      {"Enter typed ahead is discarded", wait_for_enter, {{KEY_ENTER}, {KEY_ENTER, KEY_ESC}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    script(s, c.keys);
    EXPECT_EQ(s.run(c.wait), Scenario::RETURNED);
    EXPECT_EQ(s.remaining(), c.left);
  }
}

// The end of every result screen: its key help drawn before the wait, the
// colours reset for what follows, and only an Esc typed during the wait
// leaves it.
TEST(Keys, WaitForPreviousShowsItsKeyHelpAndEndsOnEsc) {
  Scenario s;
  s.ahead(KEY_ESC).keys({KEY_ENTER, KEY_SPACE, KEY_ESC, KEY_ESC});
  EXPECT_EQ(s.run([] {
    bright(2);
    wait_for_previous();
  }), Scenario::RETURNED);
  EXPECT_EQ(s.remaining(), 1u);
  const ScreenModel& screen = s.final_screen();
  EXPECT_EQ(screen.line(21), std::string(33, ' ') + "Esc:Previous");
  EXPECT_EQ(screen.at(34, 21).ansi_fg, 5);
  EXPECT_TRUE(screen.at(34, 21).bright);
  EXPECT_EQ(screen.ansi.fg, 7);
  EXPECT_EQ(screen.ansi.bg, 0);
}

// No key typed before a screen stands answers it: every reader a screen
// starts with discards the keys typed ahead (an Enter typed twice, keys
// typed while the printer was busy), and takes the keys typed at it.  A
// key typed ahead while the screen is being worked still counts.
TEST(Keys, EveryScreenTakesOnlyKeysTypedOnceItStands) {
  const char* const items[] = {"one", "two", "three"};
  const char* const grid[] = {"a", "b", "c", "d"};
  const uint16_t x = key_for_char('x'), y = key_for_char('y'), cr = key_for_char('\r');
  struct Case {
    const char* name;
    std::function<int()> reader;
    Keys keys;
    int expected;
  };
  const Case cases[] = {
      {"menu", [&] { return int(menu_select(10, 10, items, 3, 7, 0)); }, {{KEY_ENTER}, {KEY_DOWN, KEY_ENTER}}, 1},
      {"menu frame", [&] { return int(menu_frame(HELP_PREVIOUS, 10, items, 3)); },
       {{KEY_ENTER}, {KEY_UP, KEY_ENTER}}, 2},
      {"YES/NO question", [] { return int(ask_yes_no(10)); }, {{KEY_ENTER}, {KEY_ESC}}, int(Answer::NO)},
      {"value spinner", [] { return int(spin_value(-30, 30, 38, 12, 4)); }, {{KEY_ENTER}, {KEY_UP, KEY_ENTER}}, 5},
      {"destination grid", [&] { return int(pair_select(9, 10, grid, 4, 2, 2, 23, 7, 4)); },
       {{KEY_ENTER}, {KEY_RIGHT, KEY_ENTER}}, 2},
      {"confirmation key", [] { return int(read_first_key()); }, {{KEY_ENTER}, {KEY_ESC}}, KEY_ESC},
      {"typed entry", [] {
         char line[8];
         read_entry_line(line, sizeof line);
         return int(line[0]);
       }, {{x, cr}, {y, cr}}, 'y'},
      {"refusal's Return", [] { return read_entry_char(); }, {{x, cr}, {y, cr}}, 'y'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    script(s, c.keys);
    int result = -1;
    EXPECT_EQ(s.run([&] { result = c.reader(); }), Scenario::RETURNED);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(s.remaining(), 0u);
  }

  Scenario s;
  s.key(KEY_DOWN).ahead(KEY_DOWN).key(KEY_ENTER);
  int16_t chosen = -1;
  s.run([&] { chosen = menu_select(10, 10, items, 3, 7, 0); });
  EXPECT_EQ(chosen, 2);
}

TEST(Keys, WaitWithoutItsKeyKeepsWaiting) {
  Scenario s;
  s.keys({KEY_ENTER, KEY_DOWN});
  EXPECT_EQ(s.run(wait_for_esc), Scenario::SCRIPT_EXHAUSTED);
}

TEST(Keys, FlushEmptiesTheBufferWithoutWaitingForAKey) {
  Scenario s;
  s.ahead(KEY_UP).ahead(KEY_DOWN).key(KEY_LEFT);
  bool waiting_before = false, waiting_after = true;
  int16_t next = 0;
  EXPECT_EQ(s.run([&] {
              waiting_before = key_waiting();
              flush_keyboard();
              waiting_after = key_waiting();
              next = read_key();
            }),
            Scenario::RETURNED);
  EXPECT_TRUE(waiting_before);
  EXPECT_FALSE(waiting_after);
  EXPECT_EQ(next, KEY_LEFT);
}

TEST(Keys, FlushOfAnEmptyBufferReturnsAtOnce) {
  Scenario s;
  s.key(KEY_ENTER);
  EXPECT_EQ(s.run(flush_keyboard), Scenario::RETURNED);
  EXPECT_EQ(s.remaining(), 1u);
  EXPECT_EQ(s.end_time_ms(), 0u);
}

TEST(Keys, ReadKeyTakesKeysInOrderWithTheirFullCodes) {
  Scenario s;
  s.ahead(KEY_RIGHT).keys({KEY_CTRL_J, key_for_char('A')});
  std::vector<int16_t> read;
  s.run([&] {
    for (int i = 0; i < 3; i++) read.push_back(read_key());
  });
  EXPECT_EQ(read, (std::vector<int16_t>{KEY_RIGHT, KEY_CTRL_J, int16_t(key_for_char('A'))}));
  EXPECT_EQ(KEY_CTRL_J, 9226);
  EXPECT_EQ(KEY_ESC, 283);
}

// The countdown on row 6, drawn over a row of markers so that every column
// it touches shows.
struct Countdown {
  ScreenModel screen;
  uint64_t ms;
};

Countdown countdown(int16_t model) {
  Scenario s;
  int16_t saved = ModelCode;
  ModelCode = model;
  s.run([] {
    put_at(1, 6, "%s", std::string(80, 'x').c_str());
    bright_on(6, 4);
    show_countdown();
  });
  ModelCode = saved;
  return {s.final_screen(), s.end_time_ms()};
}

TEST(Countdown, LastsTheRestartOfTheModelAndEndsOnOneInColumnForty) {
  const struct {
    int16_t model;
    uint64_t ms;
  } cases[] = {{MODEL_A, 22000}, {MODEL_B, 16000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    Countdown run = countdown(c.model);
    EXPECT_EQ(run.ms, c.ms);
    // 39 to 41 blanked when the numbers go down to one digit, 1 left in 40.
    EXPECT_EQ(run.screen.text(37, 6, 7), "xx 1 xx");
    EXPECT_EQ(run.screen.text(1, 6, 38), std::string(38, 'x'));
    EXPECT_EQ(run.screen.text(42, 6, 39), std::string(39, 'x'));
    // In the colours current at the call.
    EXPECT_EQ(run.screen.at(40, 6).ansi_fg, 6);
    EXPECT_EQ(run.screen.at(39, 6).ansi_bg, 4);
    EXPECT_EQ(run.screen.col, 41);
  }
}

// Every second of the countdown as it stands during its pause: two-digit
// values in columns 39 and 40, from 9 on the value alone in column 40.
TEST(Countdown, EachSecondInItsColumns) {
  for (const int16_t model : {MODEL_A, MODEL_B}) {
    SCOPED_TRACE(model);
    Scenario s;
    s.record_pauses();
    const int16_t saved = ModelCode;
    ModelCode = model;
    s.run([] {
      put_at(1, 6, "%s", std::string(80, 'x').c_str());
      show_countdown();
    });
    ModelCode = saved;
    const int first = model == MODEL_A ? 22 : 16;
    ASSERT_EQ(s.pauses().size(), static_cast<size_t>(first));
    for (int n = first; n >= 1; n--) {
      const Scenario::Pause& p = s.pauses()[first - n];
      EXPECT_EQ(p.ms, 1000);
      EXPECT_EQ(p.at_ms, static_cast<uint64_t>(first - n) * 1000);
// GCC 12 at -O2 takes the copy inside std::string's operator+, inlined
// here, for an overlapping one (a false -Wrestrict of libstdc++ 12).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
      const std::string shown = n >= 10 ? "x" + std::to_string(n) + "x" : "x " + std::to_string(n) + " x";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
      EXPECT_EQ(p.screen.text(38, 6, static_cast<int>(shown.size())), shown) << n;
    }
  }
}

TEST(Countdown, NothingWithoutAModel) {
  for (int16_t model : {MODEL_NONE, int16_t(1), int16_t(4)}) {
    SCOPED_TRACE(model);
    Countdown run = countdown(model);
    EXPECT_EQ(run.ms, 0u);
    EXPECT_EQ(run.screen.text(1, 6, 80), std::string(80, 'x'));
  }
}

}  // namespace
