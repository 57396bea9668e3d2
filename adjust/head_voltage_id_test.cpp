// The head actuator voltage ID screens against the virtual printer: every
// typed and six-character line as one table (the message on row 19, or the
// three bytes written and what the confirmation reads back), the screens of
// the six-character entry, and the present-data formats and read order.
#include "adjust/head_voltage_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "console/keys.h"
#include "maintenance/test_screens.h"

namespace {

// The route decides the keys that lead to the input line, the screens that follow it and the head
// the confirmation names: anything but TYPED_BLACK expects the color head.
enum Route { TYPED_BLACK, TYPED_COLOR, SIX_CHAR };

const char BLACK_LABEL[] = "BLACK HEAD ACTUATOR VOLTAGE ID";
const char COLOR_LABEL[] = "COLOR HEAD ACTUATOR VOLTAGE ID";

// A null message selects the accepted branch, which indexes writes[0] to writes[2], so an accepted
// row must give three pairs in the order first pair, middle digit, last pair. A refused row leaves
// writes and shown at their defaults.
struct IdCase {
  const char* name;
  Route route;
  std::string line;     // typed before Enter, any bytes
  const char* message;  // the refusal on row 19, or nullptr
  std::vector<Bytes> writes = {};  // accepted: (address, value) in order
  const char* shown = "";         // accepted: the ID the confirmation reads back
};

// The typed and the six-character entry word their refusals differently, so each has its own
// constants. The texts are compared exactly, double spaces included.
const char DIGITS[] = "The Number of digit is wrong.  Press the Return key.";
const char ONLY_NUMBER[] = "Parameter is only number.  Press the Return key.";
const char DEGIT[] = "The Number of degit is wrong. Press the Enter key";
const char WRONG[] = "Parameter is wrong. Press the Enter key";

// The typed ranges are tried at both edges: 01101 and 35335 pass, 00101 and 36101 fail on the
// first pair. Where a line breaks two rules, the row fixes which check comes first: 12a45 has no
// valid middle digit either, yet it is refused as not a number. Literals are split after a byte
// escape because a hex escape would take in the hex digits that follow it.
const IdCase TYPED_IDS[] = {
    {"typed black", TYPED_BLACK, "05207", nullptr, {{8, 5}, {12, 2}, {10, 7}}, "05207"},
    {"largest typed, color", TYPED_COLOR, "35335", nullptr, {{9, 35}, {13, 3}, {11, 35}}, "35335"},
    {"smallest typed", TYPED_BLACK, "01101", nullptr, {{8, 1}, {12, 1}, {10, 1}}, "01101"},
    {"first pair 0", TYPED_BLACK, "00101", "First & Second digit is wrong.  Press the Return key."},
    {"first pair 36", TYPED_COLOR, "36101", "First & Second digit is wrong.  Press the Return key."},
    {"middle 4", TYPED_BLACK, "01401", "Third digit is wrong.  Press the Return key."},
    {"middle 0", TYPED_BLACK, "01001", "Third digit is wrong.  Press the Return key."},
    {"last pair 36", TYPED_BLACK, "01136", "Fourth & Fifth digit is wrong.  Press the Return key."},
    {"last pair 0", TYPED_BLACK, "01100", "Fourth & Fifth digit is wrong.  Press the Return key."},
    {"4 digits", TYPED_BLACK, "0520", DIGITS},
    {"6 digits", TYPED_BLACK, "052070", DIGITS},
    {"empty typed", TYPED_BLACK, "", DIGITS},
    {"letter before the ranges", TYPED_BLACK, "12a45", ONLY_NUMBER},
    {"space", TYPED_BLACK, " 5207", ONLY_NUMBER},
    {"control character", TYPED_BLACK, "05\x01" "07", ONLY_NUMBER},
    {"non-ASCII byte", TYPED_BLACK, "05\xE9" "07", ONLY_NUMBER},
    {"99 characters", TYPED_BLACK, std::string(99, '1'), DIGITS},
    {"100 characters", TYPED_BLACK, std::string(100, '1'), DIGITS},
    {"150 characters", TYPED_COLOR, "05207" + std::string(145, '7'), DIGITS},

    {"six A1AAAF", SIX_CHAR, "A1AAAF", nullptr, {{9, 1}, {13, 1}, {11, 5}}, "01105"},
    {"six lower case", SIX_CHAR, "a1aaaf", nullptr, {{9, 1}, {13, 1}, {11, 5}}, "01105"},
    {"six check 5", SIX_CHAR, "A1BAA5", nullptr, {{9, 1}, {13, 1}, {11, 6}}, "01106"},
    {"six check 2", SIX_CHAR, "A1AAC2", nullptr, {{9, 1}, {13, 1}, {11, 5}}, "01105"},
    {"six last pair 42", SIX_CHAR, "A19AAS", nullptr, {{9, 1}, {13, 1}, {11, 42}}, "01142"},
    {"six digit first, S mod 31 = 0", SIX_CHAR, "91AAA5", nullptr, {{9, 35}, {13, 1}, {11, 5}},
     "35105"},
    {"six first 0", SIX_CHAR, "01AAAF", "First Digit is wrong. Press the Enter Key."},
    {"six second 4", SIX_CHAR, "A4AAAF", "Second Digit is wrong. Press the Enter key"},
    {"six third 0", SIX_CHAR, "A10AAF", "Third Digit is wrong. Press the Enter key"},
    {"six fourth V", SIX_CHAR, "A1AVAF", "Fourth Digit is wrong. Press the Enter key."},
    {"six fifth digit", SIX_CHAR, "A1AA1F", "Fifth Digit is wrong. Press the Enter key."},
    {"six check G", SIX_CHAR, "A1AAAG", "Check ID is wrong. Press the Enter key."},
    {"six hyphen before the ranges", SIX_CHAR, "A1A-AF", WRONG},
    {"six control character", SIX_CHAR, "A1AA\tF", WRONG},
    {"six non-ASCII letter", SIX_CHAR, "A1AA\xC1" "F", WRONG},
    {"six 5 characters", SIX_CHAR, "A1AAA", DEGIT},
    {"six empty", SIX_CHAR, "", DEGIT},
    {"six 100 characters", SIX_CHAR, "A1AAAF" + std::string(94, 'A'), DEGIT},
};

// Keys from the head voltage ID menu to the line of a route.
std::vector<uint16_t> keys_to_line(Route route) {
  // Both menus open on their first item, so Down and Enter take the second item of the ID menu and
  // the next Enter takes the black head. KEY_UP wraps to the last item, the six-character entry,
  // which has no head selection.
  switch (route) {
    case TYPED_BLACK: return {KEY_DOWN, KEY_ENTER, KEY_ENTER};
    case TYPED_COLOR: return {KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ENTER};
    case SIX_CHAR: return {KEY_UP, KEY_ENTER};
  }
  return {};
}

// Copies addresses 8 to 13: the black head has 8, 12 and 10, the color head 9, 13 and 11. The
// image must hold at least 14 bytes.
Bytes head_bytes(const Bytes& eeprom) { return Bytes(eeprom.begin() + 8, eeprom.begin() + 14); }

TEST(HeadVoltageId, EntriesAreCheckedWrittenAndReadBack) {
  for (const IdCase& c : TYPED_IDS) {
    SCOPED_TRACE(c.name);
    choose_model(MODEL_A);
    TestPrinter printer('A');
    printer.close();
    const Bytes before = printer.eeprom();
    printer.reopen();

    Scenario s;
    for (uint16_t k : keys_to_line(c.route)) s.key(k);
    s.type(c.line);
    // screen(n) is the display after n keys have been read, and the 1 is the Enter that type()
    // adds. Typed 05207 gives 3 + 5 + 1 = 9, the first screen after the line: a refusal, a typed
    // entry's confirmation or the conversion notice.
    const size_t after_line = keys_to_line(c.route).size() + c.line.size() + 1;
    const bool six = c.route == SIX_CHAR;
    if (c.message) s.key(KEY_ENTER);  // the one character read after the message
    // The six-character entry waits for Enter after writing, before it shows the confirmation.
    if (!c.message && six) s.key(KEY_ENTER);
    if (!c.message) s.key(KEY_ESC);  // the confirmation
    // A six-character line goes straight back to the ID menu; an Esc added here for it would stay
    // unread and fail the remaining() check.
    if (!six) s.key(KEY_ESC);        // the head selection
    s.key(KEY_ESC);
    ASSERT_EQ(s.run([] {
      read_lpt_base();
      head_voltage_id_menu();
    }), Scenario::RETURNED);
    EXPECT_EQ(s.remaining(), 0u);  // nothing of the line was left over
    printer.close();

    if (c.message) {
      const ScreenModel& m = s.screen(after_line);
      const int column = centred(c.message);
      EXPECT_EQ(m.find(19, c.message), column);
      EXPECT_TRUE(m.at(column, 19).direct);
      EXPECT_EQ(m.at(column, 19).fg, 4);
      EXPECT_EQ(m.at(column, 19).bg, 15);
      // Nothing may be stored on a refusal: no write command goes out, and both heads' bytes equal
      // the snapshot taken before the session.
      EXPECT_TRUE(printer.params(CMD_EEPROM_WRITE).empty());
      EXPECT_EQ(head_bytes(printer.eeprom()), head_bytes(before));
      continue;
    }
    EXPECT_EQ(printer.params(CMD_EEPROM_WRITE), c.writes);
    const Bytes eeprom = printer.eeprom();
    for (const Bytes& w : c.writes) EXPECT_EQ(eeprom.at(w[0]), w[1]) << int(w[0]);
    // Written first pair first, prepared, read back last pair first.
    std::vector<uint8_t> codes;
    // Byte 7 of a frame is the command code. The list is compared whole, so an extra frame or a
    // read sent ahead of the prepare command fails the case.
    for (const Bytes& f : printer.frames()) codes.push_back(f[7]);
    EXPECT_EQ(codes, (std::vector<uint8_t>{CMD_EEPROM_WRITE, CMD_EEPROM_WRITE, CMD_EEPROM_WRITE,
                                           CMD_PREPARE, CMD_EEPROM_READ, CMD_EEPROM_READ,
                                           CMD_EEPROM_READ}));
    // A read carries just the address, so the expected list is the first byte of each write in
    // reverse: writes to 8, 12, 10 give reads of 10, 12, 8.
    EXPECT_EQ(printer.params(CMD_EEPROM_READ),
              (std::vector<Bytes>{{c.writes[2][0]}, {c.writes[1][0]}, {c.writes[0][0]}}));

    const std::string label = c.route == TYPED_BLACK ? BLACK_LABEL : COLOR_LABEL;
    const ScreenModel& confirmation = s.screen(after_line + (six ? 1 : 0));
    EXPECT_EQ(confirmation.line(10), std::string(7, ' ') + "As " + label + ", " + c.shown +
                                         " has been written in EEPROM.");
    // Columns count from 1 and the line starts at 8. The 5 covers "As " and ", ", so with a
    // 30-character label the value starts at 8 + 5 + 30 = 43.
    EXPECT_EQ(confirmation.at(8 + 5 + label.size(), 10).ansi_fg, 6);  // the value
    EXPECT_EQ(confirmation.line(21), std::string(33, ' ') + "Esc:Previous");
    if (six) {
      EXPECT_EQ(s.screen(after_line).line(10), std::string(10, ' ') + "Converted ID, " + c.shown +
                                                   " is going to write in EEPROM as HEAD ID.");
    }
  }
}

// The typed entry's prompt and echo, and the six-character entry's screens.
TEST(HeadVoltageId, EntryScreens) {
  // The screen numbers below follow from the script, counted from 0: three menu keys and four
  // characters put the Enter of 052x at 7. The message, the head selection and two menu keys take
  // 8 to 11, so A1AAAF starts at 12. KEY_UP reaches the last item because the ID menu is redrawn
  // with its first item selected.
  choose_model(MODEL_B);
  TestPrinter printer('B');
  Scenario s;
  s.keys({KEY_DOWN, KEY_ENTER, KEY_ENTER}).type("052x");  // refused: x
  s.keys({KEY_ENTER, KEY_ESC, KEY_UP, KEY_ENTER}).type("A1AAAF");
  s.keys({KEY_ESC, KEY_ENTER, KEY_ESC, KEY_ESC});  // Esc does not end the Enter wait
  ASSERT_EQ(s.run([] {
    read_lpt_base();
    head_voltage_id_menu();
  }), Scenario::RETURNED);

  // Screen 7: the typed entry as Enter ends its line.
  const ScreenModel& typed = s.screen(7);
  EXPECT_EQ(typed.line(5), std::string(24, ' ') + "Enter the 5 digit voltage value");
  EXPECT_EQ(typed.line(10), std::string(22, ' ') + BLACK_LABEL + " = 052x");
  EXPECT_EQ(typed.at(23, 10).ansi_fg, 7);
  EXPECT_EQ(typed.at(56, 10).ansi_fg, 6);  // the echo
  EXPECT_EQ(typed.line(21), std::string(35, ' ') + "Enter:OK");
  EXPECT_TRUE(typed.cursor_visible);
  EXPECT_FALSE(s.screen(8).cursor_visible);

  // Screen 12: the six-character entry before its first character.
  const ScreenModel& six = s.screen(12);
  EXPECT_EQ(six.line(4), std::string(16, ' ') + "CAUTION! The Print Head should be used to treat");
  EXPECT_EQ(six.line(5), std::string(16, ' ') + "          the 720 dpi micro banding phenomenon.");
  EXPECT_TRUE(six.at(17, 4).direct);
  EXPECT_EQ(six.at(17, 4).fg, 4);
  EXPECT_EQ(six.line(7), std::string(20, ' ') + "Have you installed parts code H210733.");
  EXPECT_EQ(six.line(10), std::string(17, ' ') + "Enter the 6 digit ID and Press the Enter key.");
  EXPECT_EQ(six.line(13), std::string(26, ' ') + "head actuator voltage ID :");
  // The 26-character prompt starts at column 27, which leaves the cursor at 27 + 26 = 53.
  EXPECT_EQ(six.col, 53);  // the echo follows the prompt
  EXPECT_TRUE(six.cursor_visible);
  EXPECT_EQ(s.screen(18).line(13),
            std::string(26, ' ') + "head actuator voltage ID :A1AAAF");

  // Screen 19: written, waiting for Enter; an Esc there changes nothing.
  for (size_t shot : {19, 20}) {
    const ScreenModel& done = s.screen(shot);
    EXPECT_EQ(done.line(12), std::string(23, ' ') + "Writing in EEPROM was completed.");
    EXPECT_EQ(done.line(21),
              std::string(16, ' ') + "Esc:Previous  ARROW key:Select  Enter:Determine");
    EXPECT_FALSE(done.cursor_visible);
  }
  EXPECT_NE(s.screen(21).line(10).find("As COLOR HEAD ACTUATOR VOLTAGE ID, 01105"),
            std::string::npos);
}

// The present-data screen pads with spaces; Ctrl+J in both menus only
// redraws them.
TEST(HeadVoltageId, PresentDataAndRedraws) {
  choose_model(MODEL_B);
  TestPrinter printer('B');
  // The color head's last pair, 42, is above the typed limit of 35: the read-out shows a stored
  // value without applying the entry's ranges.
  preset_eeprom(printer, {{8, 5}, {12, 2}, {10, 7}, {9, 35}, {13, 3}, {11, 42}});
  Scenario s;
  s.keys({KEY_CTRL_J, KEY_ENTER, KEY_ESC, KEY_DOWN, KEY_ENTER, KEY_CTRL_J, KEY_ESC, KEY_ESC});
  ASSERT_EQ(s.run([] {
    read_lpt_base();
    head_voltage_id_menu();
  }), Scenario::RETURNED);

  const ScreenModel& menu = s.screen(1);
  EXPECT_EQ(menu.text(8, 5, 35), "Head actuator voltage ID adjustment");
  EXPECT_EQ(menu.text(8, 12, 65),
            "High Quality AS Color Head ID input menu for 720dpi micro banding");
  EXPECT_TRUE(menu.at(8, 10).reverse);

  const ScreenModel& present = s.screen(2);
  EXPECT_EQ(present.line(5), std::string(20, ' ') + "Reading out present head voltage value");
  // Each pair takes two columns and the middle digit one, so 5, 2, 7 become " 5", "2", " 7".
  EXPECT_EQ(present.line(11), std::string(30, ' ') + "BLACK HEAD =  52 7");
  EXPECT_EQ(present.line(12), std::string(30, ' ') + "COLOR HEAD = 35342");

  for (size_t shot : {5, 6}) {
    EXPECT_EQ(s.screen(shot).line(5), std::string(23, ' ') + "Input a head actuator voltage ID");
    EXPECT_EQ(s.screen(shot).text(35, 10, 10), "BLACK HEAD");
    EXPECT_EQ(s.screen(shot).text(35, 11, 10), "COLOR HEAD");
    EXPECT_TRUE(s.screen(shot).at(35, 10).reverse);
  }
  EXPECT_TRUE(s.final_screen().cursor_visible);

  printer.close();
  std::vector<Bytes> reads = printer.params(CMD_EEPROM_READ);
  // The black head is read first, and within each head the last pair, the middle digit, then the
  // first pair.
  EXPECT_EQ(reads, (std::vector<Bytes>{{10}, {12}, {8}, {11}, {13}, {9}}));
  // One prepare command and six reads: the redraws and the head selection send nothing.
  ASSERT_EQ(printer.frames().size(), 7u);
  EXPECT_EQ(printer.frames()[0][7], CMD_PREPARE);
}

}  // namespace
