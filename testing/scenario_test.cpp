// The scenario harness: scripted keys, the screens and times they were read
// at, typed-ahead keys, and the ways a run ends.
#include "testing/scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/keyboard.h"

namespace {

// These tests script keys on a Scenario, run a lambda under it, and then check the record: the
// screen and clock time at each awaited key, the keys left over, and how the run ended. Keys given
// with key() are handed over when the program waits; those given with ahead() are already in the
// buffer at its next look and leave no screen of their own. The last test checks the
// character-to-key table apart from any run.
constexpr uint16_t KEY_A = 0x1E61;
constexpr uint16_t KEY_B = 0x3062;
constexpr uint16_t KEY_C = 0x2E63;
constexpr uint16_t ESC = 0x011B;

// Shows "step n" on row n, pauses n seconds, then reads a key, until Esc.
std::vector<uint16_t> steps_until_esc() {
  std::vector<uint16_t> read;
  for (int n = 1;; n++) {
    cursor_goto(1, n);
    ansi_printf("step %d", n);
    // The pause sits between the print and the read, so the screen recorded for key n already
    // shows step n, and its time includes the whole pause.
    pause_ms(1000L * n);
    read.push_back(bios_key_read());
    if (read.back() == ESC) return read;
  }
}

TEST(Scenario, RecordsTheScreenAndTimeAsEachKeyIsRead) {
  Scenario s;
  s.keys({KEY_A, KEY_B}).key(ESC);
  std::vector<uint16_t> read;
  EXPECT_EQ(s.run([&] { read = steps_until_esc(); }), Scenario::RETURNED);
  EXPECT_EQ(read, (std::vector<uint16_t>{KEY_A, KEY_B, ESC}));
  ASSERT_EQ(s.delivered(), 3u);
  EXPECT_EQ(s.remaining(), 0u);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.screen(i).line(i + 1), "step " + std::to_string(i + 1));
    EXPECT_EQ(s.screen(i).line(i + 2), "");  // nothing yet of the next step
  }
  // The pauses add up: 1000, then 1000 + 2000 = 3000, then 3000 + 3000 = 6000. No pause follows
  // Esc, so the run ends at the time of the last key.
  EXPECT_EQ(s.time_ms(0), 1000u);
  EXPECT_EQ(s.time_ms(1), 3000u);
  EXPECT_EQ(s.time_ms(2), 6000u);
  EXPECT_EQ(s.end_time_ms(), 6000u);
}

TEST(Scenario, StartsFromAFreshScreenClockAndBuffer) {
  ansi_write("left over");
  pause_ms(0);
  clock_charge_us(5000000);
  keyboard_push(KEY_C);
  Scenario s;
  s.key(KEY_A);
  uint16_t read = 0;
  s.run([&] { read = bios_key_read(); });
  EXPECT_EQ(read, KEY_A);
  EXPECT_EQ(s.screen(0).line(1), "");
  EXPECT_EQ(s.time_ms(0), 0u);
}

TEST(Scenario, KeysTypedAheadAreInTheBufferAtTheNextLook) {
  Scenario s;
  s.key(KEY_A).ahead(KEY_B).ahead(KEY_C).key(ESC);
  std::vector<uint16_t> read;
  s.run([&] {
    read.push_back(bios_key_read());
    read.push_back(bios_key_read());  // the ahead keys, without a wait
    // Drops KEY_C, still buffered, so the next read has to wait and gets Esc. Only KEY_A and Esc
    // were waited for, hence two delivered.
    dos_flush_input();
    read.push_back(bios_key_read());
  });
  EXPECT_EQ(read, (std::vector<uint16_t>{KEY_A, KEY_B, ESC}));
  EXPECT_EQ(s.delivered(), 2u);
}

TEST(Scenario, AFlushBeforeTheWaitDiscardsKeysTypedAhead) {
  Scenario s;
  // If the flush missed the leading Esc, the loop would stop at step 1 with Esc as its only key.
  s.ahead(ESC).ahead(KEY_A).key(KEY_B).key(ESC);
  std::vector<uint16_t> read;
  s.run([&] {
    dos_flush_input();
    read = steps_until_esc();
  });
  EXPECT_EQ(read, (std::vector<uint16_t>{KEY_B, ESC}));
  ASSERT_EQ(s.delivered(), 2u);  // the keys typed ahead have no screen
  EXPECT_EQ(s.screen(0).line(1), "step 1");
  EXPECT_EQ(s.screen(1).line(2), "step 2");
  EXPECT_EQ(s.time_ms(1), 3000u);
}

TEST(Scenario, ReturnsTheStatusAndMessageOfEndProgram) {
  Scenario s;
  s.keys({KEY_A, KEY_B});
  bool after_end = false;
  int status = s.run([&] {
    bios_key_read();
    ansi_write("Printer is not Ready.");
    end_program(0, " Printer is not Ready.");
    // Reached only if end_program came back to its caller; the run must be left from inside that
    // call, with KEY_B still unread.
    after_end = true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(after_end);
  EXPECT_EQ(s.end_message(), " Printer is not Ready.");
  EXPECT_EQ(s.final_screen().line(1), "Printer is not Ready.");
  EXPECT_EQ(s.delivered(), 1u);
  EXPECT_EQ(s.remaining(), 1u);
}

TEST(Scenario, StopsAWaitAfterTheScriptHasRunOut) {
  Scenario s;
  s.type("ab", false);
  std::vector<uint16_t> read;
  int status = s.run([&] {
    // The loop has no exit of its own: the third read finds the script empty, and that ends the
    // run.
    for (;;) read.push_back(bios_key_read());
  });
  EXPECT_EQ(status, Scenario::SCRIPT_EXHAUSTED);
  EXPECT_EQ(read, (std::vector<uint16_t>{KEY_A, KEY_B}));
  EXPECT_EQ(s.end_message(), "");
}

TEST(Scenario, PutsTheProgramSettingsBackAfterwards) {
  // 0.5 differs from both the 0 a scenario sets and the 1 restored at the end, so a wrong restore
  // shows.
  clock_set_pause_scale(0.5);
  {
    Scenario s;
    EXPECT_EQ(clock_pause_scale(), 0.0);
    EXPECT_NE(keyboard_source(), nullptr);
    s.ahead(KEY_A);
    // Looks at the typed-ahead key without reading it, so it is still pending when the scenario is
    // destroyed and must be gone afterwards.
    s.run([] { dos_input_status(); });
  }
  EXPECT_EQ(clock_pause_scale(), 0.5);
  EXPECT_EQ(keyboard_source(), nullptr);
  EXPECT_FALSE(dos_input_status());
  clock_set_pause_scale(1);
}

TEST(KeyForChar, GivesTheKeysOfAUsKeyboard) {
  // The low byte is the character and the high byte the key's scan code: 'a' and 'A' share 0x1E,
  // while '\n' is Ctrl+J, not Enter.
  const struct {
    char c;
    uint16_t key;
  } KEYS[] = {{'a', 0x1E61}, {'A', 0x1E41}, {'q', 0x1071}, {'m', 0x326D}, {'1', 0x0231},
              {'9', 0x0A39}, {'0', 0x0B30}, {'-', 0x0C2D}, {' ', 0x3920}, {'\r', 0x1C0D},
              {'\n', 0x240A}, {'\t', 0x0F09}, {'\x1b', 0x011B}, {'~', 0x297E}};
  for (const auto& k : KEYS) EXPECT_EQ(key_for_char(k.c), k.key) << k.c;
}

}  // namespace
