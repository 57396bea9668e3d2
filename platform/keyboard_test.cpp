// The key decoder, the type-ahead buffer and line input.
#include "platform/keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "testing/scenario.h"

namespace {

struct Decoded {
  const char* name;
  std::string bytes;
  bool complete;
  size_t used;  // 0: the start of a longer sequence
  uint16_t key;
};

const Decoded DECODED[] = {
    // Characters, with the scan codes of their keys.
    {"a", "a", false, 1, 0x1E61},
    {"A", "A", false, 1, 0x1E41},
    {"q", "q", false, 1, 0x1071},
    {"z", "z", false, 1, 0x2C7A},
    {"1", "1", false, 1, 0x0231},
    {"0", "0", false, 1, 0x0B30},
    {"exclamation", "!", false, 1, 0x0221},
    {"slash", "/", false, 1, 0x352F},
    {"question", "?", false, 1, 0x353F},
    {"space", " ", false, 1, 0x3920},
    {"enter_cr", "\r", false, 1, 0x1C0D},
    {"ctrl_j_lf", "\n", false, 1, 0x240A},
    {"tab", "\t", false, 1, 0x0F09},
    {"backspace_del", "\x7f", false, 1, 0x0E08},
    {"backspace_bs", "\b", false, 1, 0x0E08},
    {"ctrl_a", "\x01", false, 1, 0x1E01},
    {"ctrl_z", "\x1a", false, 1, 0x2C1A},
    {"ctrl_at", std::string(1, '\0'), false, 1, 0x0300},
    {"non_ascii_byte", "\xc3\xa9", false, 1, 0x00C3},
    // Cursor keys: CSI and SS3, with modifiers.
    {"csi_up", "\x1b[A", false, 3, 0x4800},
    {"csi_down", "\x1b[B", false, 3, 0x5000},
    {"csi_right", "\x1b[C", false, 3, 0x4D00},
    {"csi_left", "\x1b[D", false, 3, 0x4B00},
    {"ss3_up", "\x1bOA", false, 3, 0x4800},
    {"ss3_left", "\x1bOD", false, 3, 0x4B00},
    {"ctrl_right", "\x1b[1;5C", false, 6, 0x7400},
    {"alt_up", "\x1b[1;3A", false, 6, 0x9800},
    {"shift_down", "\x1b[1;2B", false, 6, 0x5000},
    // Editing keys in every form that terminals send.
    {"home_1", "\x1b[1~", false, 4, 0x4700},
    {"home_7", "\x1b[7~", false, 4, 0x4700},
    {"home_csi_h", "\x1b[H", false, 3, 0x4700},
    {"home_ss3_h", "\x1bOH", false, 3, 0x4700},
    {"end_4", "\x1b[4~", false, 4, 0x4F00},
    {"end_csi_f", "\x1b[F", false, 3, 0x4F00},
    {"end_ss3_f", "\x1bOF", false, 3, 0x4F00},
    {"pgup", "\x1b[5~", false, 4, 0x4900},
    {"pgdn", "\x1b[6~", false, 4, 0x5100},
    {"ins", "\x1b[2~", false, 4, 0x5200},
    {"del", "\x1b[3~", false, 4, 0x5300},
    {"ctrl_del", "\x1b[3;5~", false, 6, 0x9300},
    // Function keys.
    {"f1_ss3", "\x1bOP", false, 3, 0x3B00},
    {"f4_ss3", "\x1bOS", false, 3, 0x3E00},
    {"f1_csi_11", "\x1b[11~", false, 5, 0x3B00},
    {"f4_csi_14", "\x1b[14~", false, 5, 0x3E00},
    {"f5", "\x1b[15~", false, 5, 0x3F00},
    {"f6", "\x1b[17~", false, 5, 0x4000},
    {"f10", "\x1b[21~", false, 5, 0x4400},
    {"f11", "\x1b[23~", false, 5, 0x8500},
    {"f12", "\x1b[24~", false, 5, 0x8600},
    {"shift_f1", "\x1b[1;2P", false, 6, 0x5400},
    {"ctrl_f12", "\x1b[24;5~", false, 7, 0x8A00},
    {"linux_f1", "\x1b[[A", false, 4, 0x3B00},
    {"linux_f5", "\x1b[[E", false, 4, 0x3F00},
    // Alt with a character; Esc alone, and Esc followed by Esc.
    {"alt_x", "\x1bx", false, 2, 0x2D00},
    {"alt_1", "\x1b" "1", false, 2, 0x7800},
    {"esc_complete", "\x1b", true, 1, 0x011B},
    {"esc_then_esc", "\x1b\x1b", false, 1, 0x011B},
    {"esc_bracket_complete", "\x1b[", true, 2, 0x1A00},
    // Sequences that are not finished yet.
    {"esc_incomplete", "\x1b", false, 0, 0},
    {"csi_incomplete", "\x1b[", false, 0, 0},
    {"ss3_incomplete", "\x1bO", false, 0, 0},
    {"csi_params_incomplete", "\x1b[1;5", false, 0, 0},
    {"tilde_incomplete", "\x1b[15", false, 0, 0},
    {"linux_incomplete", "\x1b[[", false, 0, 0},
    // Known sequences without a PC key, and broken ones: consumed, no key.
    {"csi_unfinished_dropped", "\x1b[1;5", true, 5, 0},
    {"unknown_tilde", "\x1b[99~", false, 5, 0},
    {"private_params", "\x1b[?1;2c", false, 7, 0},
    {"stray_byte", "\x1b[1\x01", false, 3, 0},
};

void PrintTo(const Decoded& d, std::ostream* os) { *os << d.name; }

class DecodeKey : public testing::TestWithParam<Decoded> {};

TEST_P(DecodeKey, GivesThePcKey) {
  const Decoded& d = GetParam();
  uint16_t key = 0xFFFF;
  EXPECT_EQ(decode_key(d.bytes, d.complete, &key), d.used);
  if (d.used != 0) {
    EXPECT_EQ(key, d.key) << std::hex << key;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, DecodeKey, testing::ValuesIn(DECODED),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeKey, TakesOneKeyAtATimeFromAStream) {
  std::string bytes = "a\x1b[Ab\x1bOP\r";
  const uint16_t expected[] = {0x1E61, 0x4800, 0x3062, 0x3B00, 0x1C0D};
  size_t at = 0;
  for (uint16_t want : expected) {
    uint16_t key;
    size_t used = decode_key(std::string_view(bytes).substr(at), false, &key);
    ASSERT_GT(used, 0u);
    EXPECT_EQ(key, want);
    at += used;
  }
  EXPECT_EQ(at, bytes.size());
}

// The scenario scripts keys with key_for_char; they must be the keys the
// terminal gives for the same characters.
TEST(DecodeKey, AgreesWithKeyForCharOnEveryAsciiCharacter) {
  for (int c = 0; c < 0x80; c++) {
    if (c == 0x1B) continue;  // Esc needs `complete`
    uint16_t key;
    std::string byte(1, char(c));
    ASSERT_EQ(decode_key(byte, false, &key), 1u);
    EXPECT_EQ(key, key_for_char(char(c))) << "character " << c;
  }
  EXPECT_EQ(key_for_char('\x1b'), 0x011B);
}

// ---- The buffer ------------------------------------------------------------

class TypeAhead : public testing::Test {
 protected:
  void SetUp() override {
    keyboard_use(nullptr);
    keyboard_reset();
  }
  void TearDown() override { keyboard_reset(); }
};

TEST_F(TypeAhead, KeepsOrderAcrossTheRingAndDropsKeysWhenFull) {
  for (uint16_t k = 0; k < 200; k++) keyboard_push(k);
  for (uint16_t k = 0; k < 100; k++) ASSERT_EQ(bios_key_read(), k);
  for (uint16_t k = 200; k < 400; k++) keyboard_push(k);  // 100 + 200: 44 dropped
  for (uint16_t k = 100; k < 356; k++) ASSERT_EQ(bios_key_read(), k);
  EXPECT_FALSE(dos_input_status());
}

TEST_F(TypeAhead, PeekLeavesTheKeyFlushEmptiesTheBuffer) {
  uint16_t key = 0;
  EXPECT_FALSE(bios_key_peek(&key));
  keyboard_push(0x1E61);
  keyboard_push(0x3062);
  ASSERT_TRUE(bios_key_peek(&key));
  EXPECT_EQ(key, 0x1E61);
  EXPECT_TRUE(dos_input_status());
  EXPECT_EQ(bios_key_read(), 0x1E61);
  dos_flush_input();
  EXPECT_FALSE(dos_input_status());
  EXPECT_FALSE(bios_key_peek(&key));
}

TEST(Flush, WaitsForNothingAndDiscardsOnlyKeysTypedAhead) {
  Scenario s;
  s.ahead(0x1E61).ahead(0x3062).key(0x011B);
  uint16_t read = 0;
  EXPECT_EQ(s.run([&] {
    dos_flush_input();  // takes a and b, does not wait for Esc
    EXPECT_EQ(s.remaining(), 1u);
    EXPECT_FALSE(dos_input_status());
    dos_flush_input();  // empty: returns at once
    EXPECT_EQ(s.remaining(), 1u);
    read = bios_key_read();
  }), Scenario::RETURNED);
  EXPECT_EQ(read, 0x011B);
  EXPECT_EQ(s.delivered(), 1u);
}

TEST(Keyboard, ReadWithoutAKeySourceEndsTheProgram) {
  Scenario s;
  keyboard_use(nullptr);
  EXPECT_EQ(s.run([] { bios_key_read(); }), 1);
  EXPECT_NE(s.end_message(), "");
}

// ---- The terminal as a key source -----------------------------------------

// Standard input replaced by a pipe that the test writes what a terminal
// would send into.
class TerminalSource : public testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    saved_stdin_ = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    writer_ = fds[1];
  }
  void TearDown() override {
    hang_up();
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
  }
  void send(std::string_view bytes) {
    ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void hang_up() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }

 private:
  int saved_stdin_ = -1;
  int writer_ = -1;
};

TEST_F(TerminalSource, DecodesWhatArrivesAndEndsTheProgramWhenInputIsGone) {
  Scenario s;  // for its end_program
  keyboard_use(terminal_key_source());
  std::vector<uint16_t> read;
  int status = s.run([&] {
    send("a\x1b[A\x1b");  // the Esc alone: nothing follows it
    for (int i = 0; i < 3; i++) read.push_back(bios_key_read());
    send("xyz");
    dos_flush_input();  // typed ahead on the terminal: discarded
    send("\x1bOP\r");
    read.push_back(bios_key_read());
    read.push_back(bios_key_read());
    hang_up();
    bios_key_read();
  });
  EXPECT_EQ(read, (std::vector<uint16_t>{0x1E61, 0x4800, 0x011B, 0x3B00, 0x1C0D}));
  EXPECT_EQ(status, 1);  // ended, not left spinning on a closed input
  EXPECT_GT(clock_now_us(), 0u);  // the waits were charged to virtual time
}

// The lone-Esc wait is 30 ms unless ESCDELAY says otherwise, in whole
// milliseconds as ncurses reads it; what is not such a number is ignored.
TEST(EscapeWait, IsThirtyMillisecondsUnlessEscdelaySaysOtherwise) {
  const char* saved = std::getenv("ESCDELAY");
  const std::string kept = saved ? saved : "";
  struct Case {
    const char* value;  // nullptr: unset
    int ms;
  };
  const Case cases[] = {{nullptr, 30}, {"200", 200}, {"0", 0},    {"10000", 10000}, {"", 30},
                        {"abc", 30},   {"20x", 30},  {"-5", 30},  {"10001", 30},    {" 50", 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv("ESCDELAY", c.value, 1);
    else
      unsetenv("ESCDELAY");
    EXPECT_EQ(escape_wait_ms(), c.ms);
  }
  if (saved)
    setenv("ESCDELAY", kept.c_str(), 1);
  else
    unsetenv("ESCDELAY");
}

// ---- Line input ------------------------------------------------------------

constexpr uint16_t BACKSPACE = 0x0E08;
constexpr uint16_t ENTER = 0x1C0D;

TEST(ReadLine, BackspaceRemovesTheLastCharacterFromLineAndScreen) {
  Scenario s;
  s.type("ab", false).keys({BACKSPACE, BACKSPACE, BACKSPACE}).type("xyz", false)
      .key(BACKSPACE).key(ENTER);
  char line[100];
  int kept = -1;
  s.run([&] {
    cursor_goto(23, 10);
    ansi_write("ID = ");
    kept = read_line(line, sizeof line);
  });
  EXPECT_EQ(kept, 2);
  EXPECT_STREQ(line, "xy");
  EXPECT_EQ(s.screen(3).text(23, 10, 8), "ID = a  ");  // after one Backspace
  EXPECT_EQ(s.screen(5).text(23, 10, 8), "ID =    ");  // the third one erased nothing
  EXPECT_EQ(s.screen(5).col, 28);
  EXPECT_EQ(s.final_screen().line(10), std::string(22, ' ') + "ID = xy");
  EXPECT_EQ(s.final_screen().row, 11);  // Enter echoed a line end
  EXPECT_EQ(s.final_screen().col, 1);
}

TEST(ReadLine, KeepsWhatFitsAndReadsTheRestOfTheLine) {
  std::string typed;
  for (int i = 0; i < 120; i++) typed += char('a' + i % 26);
  Scenario s;
  s.type(typed).type("next");
  char line[100], second[100];
  int kept = -1, kept_second = -1;
  s.run([&] {
    kept = read_line(line, sizeof line);
    kept_second = read_line(second, sizeof second);
  });
  EXPECT_EQ(kept, 99);
  EXPECT_EQ(std::string(line), typed.substr(0, 99));
  EXPECT_EQ(kept_second, 4);
  EXPECT_STREQ(second, "next");
}

TEST(ReadLine, KeepsControlAndNonAsciiCharactersEchoedAsQuestionMarks) {
  Scenario s;
  s.keys({0x1E61, 0x0F09, 0x011B, 0x4800, 0x00E9, 0x3B00, 0x240A, 0x1E41, ENTER});
  char line[100];
  s.run([&] { read_line(line, sizeof line); });
  EXPECT_EQ(std::string(line), "a\t\x1b\xe9\nA");  // Up and F1 have no character
  EXPECT_EQ(s.final_screen().line(1), "a????A");
}

TEST(ReadChar, GivesTheFirstCharacterOrALineEnd) {
  Scenario s;
  s.type("yes").type("").type("z");
  int first = 0, empty = 0, last = 0;
  s.run([&] {
    first = read_char();
    empty = read_char();
    last = read_char();
  });
  EXPECT_EQ(first, 'y');
  EXPECT_EQ(empty, '\n');
  EXPECT_EQ(last, 'z');
  EXPECT_EQ(s.remaining(), 0u);
}

}  // namespace
