// The scenario harness: drives whole flows of svcprog in one process.
//
// A Scenario installs a fresh screen model, virtual time at 0 with no real
// sleeping, an empty type-ahead buffer and a scripted key source, and turns
// end_program into an unwinding return.  Keys are delivered one at a time,
// each when the program waits for a key with the buffer empty; the screen is
// recorded as it stands at that moment.  Keys marked "ahead" are already in
// the buffer the next time the program looks at the keyboard, so the
// flushes before each wait discard them.
//
//   Scenario s;
//   s.keys({KEY_DOWN, KEY_ENTER}).ahead(KEY_ENTER).key(KEY_ESC);
//   int status = s.run([] { boot_dialog(table); });
//   EXPECT_EQ(s.screen(0).text(27, 10, 27), "Perform (Boot this PROGRAM)");
//
// A program that waits for a key after the script has run out is stopped
// there: run() returns Scenario::SCRIPT_EXHAUSTED.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/terminal.h"

class Scenario {
 public:
  static constexpr int RETURNED = -1000;          // the body returned
  static constexpr int SCRIPT_EXHAUSTED = -1001;  // stopped waiting for a key

  Scenario();
  ~Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  Scenario& key(uint16_t code);
  Scenario& keys(std::initializer_list<uint16_t> codes);
  // Each character as the key that types it, then Enter when `enter`.
  Scenario& type(std::string_view chars, bool enter = true);
  // Keys typed ahead: in the buffer at the program's next keyboard call.
  Scenario& ahead(uint16_t code);

  // Runs `body`; returns RETURNED, SCRIPT_EXHAUSTED, or the status that
  // end_program was called with.
  int run(const std::function<void()>& body);

  // The screen as it stood when scripted key `i` was delivered (the keys
  // delivered at a wait count; typed-ahead keys have no screen).
  const ScreenModel& screen(size_t i) const;
  // The screen when the run ended.
  const ScreenModel& final_screen() const;
  // Virtual time when key `i` was delivered, and at the end, in ms.
  uint64_t time_ms(size_t i) const;
  uint64_t end_time_ms() const;
  // Keys delivered at a wait so far, and keys of the script not consumed.
  size_t delivered() const;
  size_t remaining() const;
  // Also record the screen at the start of every pause (off by default: a
  // flow that talks to the printer pauses thousands of times).
  Scenario& record_pauses();
  struct Pause {
    uint64_t at_ms;  // virtual time when the pause began
    long ms;
    ScreenModel screen;
  };
  const std::vector<Pause>& pauses() const;

  // The message end_program was called with ("" when none).
  const std::string& end_message() const;

 private:
  static void record_pause(long ms);
  struct Impl;
  Impl* impl_;
};

// The BIOS key code that a US keyboard sends for an ASCII character.
uint16_t key_for_char(char c);

// Keys no screen of svcprog answers (console/keys.h has those it does), for
// scripts that show a screen ignores them.
constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_TAB = 0x0F09;
