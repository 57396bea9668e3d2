// The protect counter against the virtual printer: the value assembled from
// the model's bytes, the model's limits, the clear writing every byte most
// significant first without a prepare, and NO and Esc writing nothing.
#include "maintenance/protect_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "console/keys.h"
#include "maintenance/test_screens.h"

namespace {

// A counter preset in the EEPROM and the decimal text the screen must show for it.
struct CounterCase {
  const char* name;
  int16_t model;
  // An initializer_list does not own its pairs. Here they live as long as the namespace-scope
  // table; a case filled from a temporary list would be left pointing at dead storage.
  std::initializer_list<std::pair<uint8_t, uint8_t>> bytes;
  const char* value;
};

// 0xD6, 0xD8 is 0xD6D8 = 55000. The all-ones rows give the largest value of each width, 65535 for
// two bytes and 16777215 for three, and would expose a byte treated as signed.
const CounterCase COUNTERS[] = {
    {"A 55000", MODEL_A, {{0x6C, 0xD6}, {0x6D, 0xD8}}, "55000"},
    {"A all ones", MODEL_A, {{0x6C, 0xFF}, {0x6D, 0xFF}}, "65535"},
    {"B 70000", MODEL_B, {{0x89, 0x01}, {0x8A, 0x11}, {0x8B, 0x70}}, "70000"},
    {"B all ones", MODEL_B, {{0x89, 0xFF}, {0x8A, 0xFF}, {0x8B, 0xFF}}, "16777215"},
};

TEST(ProtectCounter, ShownThenClearedAndShownAgain) {
  for (const CounterCase& c : COUNTERS) {
    SCOPED_TRACE(c.name);
    const bool a = c.model == MODEL_A;
    choose_model(c.model);
    TestPrinter printer(a ? 'A' : 'B');
    preset_eeprom(printer, c.bytes);
    Scenario s;
    // screen(n) below is the screen after n of these keys: 1 is the counter, 4 the question, 5 the
    // clear screen, 6 the question again and 8 the second reading. Adding or removing a key shifts
    // every later index.
    s.keys({KEY_ENTER, KEY_ESC,                // check
            KEY_DOWN, KEY_ENTER, KEY_ENTER,    // clear, YES
            KEY_ESC, KEY_ESC,                  // the clear screen, the question
            KEY_ENTER, KEY_ESC, KEY_ESC});     // check again, out
    ASSERT_EQ(s.run([] {
      read_lpt_base();
      protect_counter_menu();
    }), Scenario::RETURNED);

    const ScreenModel& menu = s.screen(0);
    EXPECT_EQ(menu.line(5), std::string(25, ' ') + "Protect counter  CHECK/CLEAR");
    EXPECT_EQ(menu.text(25, 11, 31), "Clear the protect counter value");

    const ScreenModel& shown = s.screen(1);
    EXPECT_EQ(shown.line(5), std::string(17, ' ') + "Reading out the present protect counter value");
    EXPECT_EQ(shown.line(10), std::string(26, ' ') + "Counter Value (dec) = " + c.value);
    const char* maximum = a ? "Maximun is 65,000 points." : "Maximun is 76,000 points.";
    const char* replace = a ? "If it is over 55,000 points, replace the waste ink pad."
                            : "If it is over 66,000 points, replace the waste ink pad.";
    EXPECT_EQ(shown.find(15, maximum), centred(maximum));
    EXPECT_EQ(shown.at(centred(maximum), 15).bg, 11);
    EXPECT_EQ(shown.find(17, replace), centred(replace));
    EXPECT_EQ(shown.at(centred(replace), 17).bg, 15);

    const ScreenModel& question = s.screen(4);
    EXPECT_EQ(question.find(5, "Have you changed the waste ink pad before the counter clear?"), 10);
    EXPECT_EQ(question.text(39, 10, 3), "YES");

    const ScreenModel& cleared = s.screen(5);
    EXPECT_EQ(cleared.line(5), std::string(9, ' ') + "Now, clearing the protect counter!");
    EXPECT_EQ(cleared.line(10), std::string(21, ' ') + "<< Zero clear has been completed. >>");
    EXPECT_EQ(cleared.find(15, "Check the counter by pressing the ESC key twice."), 16);
    EXPECT_EQ(s.screen(6).line(5), question.line(5));  // the question again
    // The zero comes from a new read of the EEPROM, as the second group of read frames below
    // confirms.
    EXPECT_EQ(s.screen(8).line(10), std::string(26, ' ') + "Counter Value (dec) = 0");

    printer.close();
    const uint8_t first = a ? 0x6C : 0x89;
    const size_t width = a ? 2 : 3;
    std::vector<uint8_t> codes;
    // The command code is the eighth byte of a frame, the same offset taken_frames uses.
    for (const Bytes& f : printer.frames()) codes.push_back(f[7]);
    // The whole conversation in order. Model B gives 11 frames: prepare, three reads, three
    // writes, prepare, three reads. Model A, with two bytes, gives 8.
    std::vector<uint8_t> expected = {CMD_PREPARE};
    expected.insert(expected.end(), width, CMD_EEPROM_READ);
    expected.insert(expected.end(), width, CMD_EEPROM_WRITE);  // no prepare before
    expected.push_back(CMD_PREPARE);
    expected.insert(expected.end(), width, CMD_EEPROM_READ);
    EXPECT_EQ(codes, expected);
    std::vector<Bytes> reads, writes;
    for (uint8_t i = 0; i < width; i++) {
      reads.push_back({static_cast<uint8_t>(first + i)});
      // A write carries the address and then the value, a read just the address.
      writes.push_back({static_cast<uint8_t>(first + i), 0});
    }
    std::vector<Bytes> twice = reads;
    twice.insert(twice.end(), reads.begin(), reads.end());
    EXPECT_EQ(printer.params(CMD_EEPROM_READ), twice);  // ascending, both times
    EXPECT_EQ(printer.params(CMD_EEPROM_WRITE), writes);  // most significant first
    const Bytes eeprom = printer.eeprom();
    // The frames show what was sent; this shows that the printer stored it.
    for (size_t i = 0; i < width; i++) EXPECT_EQ(eeprom.at(first + i), 0);
  }
}

TEST(ProtectCounter, NoAndEscWriteNothing) {
  choose_model(MODEL_B);
  TestPrinter printer('B');
  preset_eeprom(printer, {{0x89, 0x01}, {0x8A, 0x11}, {0x8B, 0x70}});
  Scenario s;
  // Down is needed before each choice because the redrawn menu starts on its first item again.
  // Were the highlight kept, the second round could open the check screen and its read frames
  // would fail the test.
  s.keys({KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ENTER,  // clear, NO
          KEY_DOWN, KEY_ENTER, KEY_CTRL_J, KEY_ESC,  // clear, Ctrl+J, Esc
          KEY_ESC});
  ASSERT_EQ(s.run([] {
    read_lpt_base();
    protect_counter_menu();
  }), Scenario::RETURNED);
  printer.close();
  // Not even a prepare or a read is expected, since the question is drawn without asking the
  // printer for anything.
  EXPECT_TRUE(printer.frames().empty());
  EXPECT_EQ(printer.capture(), (Bytes{0x1B, 0x40}));
  const Bytes eeprom = printer.eeprom();
  // The end of the range is exclusive, so 0x8C takes in the last counter byte at 0x8B.
  EXPECT_EQ(Bytes(eeprom.begin() + 0x89, eeprom.begin() + 0x8C), (Bytes{0x01, 0x11, 0x70}));
}

// "Clear the protect counter value" chosen with an Enter typed twice: the
// second Enter was typed before the question stood, so it is no YES.
TEST(ProtectCounter, AnEnterTypedTwiceDoesNotClear) {
  for (const int16_t model : {MODEL_A, MODEL_B}) {
    SCOPED_TRACE(model == MODEL_A ? "model A" : "model B");
    choose_model(model);
    TestPrinter printer(model == MODEL_A ? 'A' : 'B');
    // Both models' counters are filled on either printer, so a clear aimed at the other model's
    // addresses would change the EEPROM and be noticed too.
    preset_eeprom(printer, {{0x6C, 0xD6}, {0x6D, 0xD8}, {0x89, 0x01}, {0x8A, 0x11}, {0x8B, 0x70}});
    const Bytes before = printer.eeprom();
    Scenario s;
    // After the early Enter, one Esc leaves the question and one leaves the menu. An Enter taken
    // as YES would use up the first Esc on the clear screen.
    s.keys({KEY_DOWN, KEY_ENTER}).ahead(KEY_ENTER).keys({KEY_ESC, KEY_ESC});
    ASSERT_EQ(s.run([] {
      read_lpt_base();
      protect_counter_menu();
    }), Scenario::RETURNED);
    printer.close();
    EXPECT_TRUE(printer.frames().empty());
    EXPECT_EQ(printer.capture(), (Bytes{0x1B, 0x40}));
    EXPECT_EQ(printer.eeprom(), before);
    // find gives 0 for text that is not there. This proves the question was reached, so the
    // untouched EEPROM is not just the result of a menu that never opened it.
    EXPECT_NE(s.screen(2).find(5, "Have you changed the waste ink pad before the counter clear?"), 0);
  }
}

}  // namespace
