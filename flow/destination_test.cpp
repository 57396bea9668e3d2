// The destination change as the printer sees it: every group's EEPROM
// writes, in order, as they reach the virtual printer, and the model and
// destination screens' ways out.
#include "flow/destination.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "commands/command_table.h"
#include "commands/operations.h"
#include "console/keys.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"

namespace {

// "02=00 4F=00 ..." as the list of (address, value) writes.
std::vector<std::vector<uint8_t>> writes(const std::string& text) {
  std::vector<std::vector<uint8_t>> out;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) {
    unsigned address = 0, value = 0;
    std::sscanf(pair.c_str(), "%x=%x", &address, &value);
    out.push_back({static_cast<uint8_t>(address), static_cast<uint8_t>(value)});
  }
  return out;
}

// Runs the model list: model `model_index`, then destination row `row`.
void choose(Scenario& s, int model_index, int row) {
  if (model_index == 1) s.key(KEY_DOWN);
  s.key(KEY_ENTER);
  for (int i = 0; i < row; i++) s.key(KEY_DOWN);
  s.key(KEY_ENTER);
}

struct DestinationCase {
  const char* label;
  int model_index;  // 0 model A, 1 model B
  int row;
  std::string expected;
};

const std::string A_LATIN = "02=00 4F=00 03=00 24=00 25=00 26=00 27=00 2A=00 4A=37 4B=34 4C=31 4D=30 4E=00 ";
const std::string A_JAPAN = "02=00 4F=00 03=01 24=00 25=00 26=00 27=00 28=00 2A=00 2B=00 4A=34 4B=35 4C=30 4D=30 4E=43 42=0F 43=78 46=0F 47=78";
const std::string A_NARROW = " 42=0F 43=78 46=0F 47=78";
const std::string A_WIDE = " 42=10 43=E0 46=10 47=E0";
const std::string B_9600 = "02=00 4F=00 4A=39 4B=36 4C=30 4D=30 4E=00 03=00 ";

const DestinationCase GROUP_WRITES[] = {
    {"A Japan", 0, 0, A_JAPAN},
    {"A TESSA writes what Japan writes", 0, 1, A_JAPAN},
    {"A QOB", 0, 2, (A_LATIN + "28=00 2B=00" + A_NARROW)},
    {"A QOB( Latin Countries ) as QOB", 0, 3, (A_LATIN + "28=00 2B=00" + A_NARROW)},
    {"A QOH", 0, 7, (A_LATIN + "28=08 2B=00" + A_WIDE)},
    {"A Euro Std.", 0, 13, (A_LATIN + "28=08 2B=00" + A_WIDE)},
    {"A QON( Middle East ) differs from QOH only at the end", 0, 14, (A_LATIN + "28=08 2B=00" + A_NARROW)},
    {"A QOR", 0, 15, (A_LATIN + "28=08 2B=0F" + A_NARROW)},
    {"A Russia", 0, 16, (A_LATIN + "28=17 2B=00" + A_WIDE)},
    {"A Thai", 0, 17, "02=00 4F=00 03=00 2A=00 2B=01 4A=00 4B=00 4C=00 4D=00 4E=00 24=00 25=00 26=00 27=00 28=00 42=0F 43=78 46=0F 47=78"},
    {"A China", 0, 18, "02=00 4F=00 03=00 2A=00 2B=01 4A=00 4B=00 4C=00 4D=00 4E=00 24=01 25=00 26=02 27=02 28=08 42=0F 43=78 46=0F 47=78"},
    {"A Korea", 0, 19, "02=00 4F=00 03=00 2A=00 2B=01 4A=00 4B=00 4C=00 4D=00 4E=00 24=00 25=02 26=00 27=00 28=00 42=0F 43=78 46=0F 47=78"},
    {"A Kanmore", 0, 20, "02=00 4F=00 03=01 24=00 25=00 26=00 27=00 28=00 2A=00 2B=00 4A=37 4B=33 4C=30 4D=00 4E=00 42=0F 43=78 46=0F 47=78"},
    {"B Japan", 1, 0, "02=00 4F=00 03=01 28=00 2A=00 3F=1E 42=0F 43=78 4A=35 4B=35 4C=30 4D=30 4E=43"},
    {"B QOB", 1, 1, (B_9600 + "28=00 2A=00 3F=0F 42=0F 43=78")},
    {"B EURO", 1, 12, (B_9600 + "28=08 2A=00 3F=0F 42=10 43=E0")},
    {"B QON( Middle East )", 1, 13, (B_9600 + "28=08 2A=00 3F=0F 42=0F 43=78")},
    {"B QOR with the Middle East", 1, 14, (B_9600 + "28=08 2A=00 3F=0F 42=0F 43=78")},
    {"B QOT with the Middle East", 1, 15, (B_9600 + "28=08 2A=00 3F=0F 42=0F 43=78")},
    {"B QYV", 1, 16, (B_9600 + "28=17 2A=00 3F=0F 42=10 43=E0")},
    {"B Kanmore", 1, 17, "02=00 4F=00 03=01 28=00 2A=00 3F=1E 42=0F 43=78 4A=37 4B=39 4C=30 4D=00 4E=00"},
};

TEST(Destination, EveryGroupWritesItsBytesInOrder) {
  for (const DestinationCase& c : GROUP_WRITES) {
    SCOPED_TRACE(c.label);
    TestPrinter printer(c.model_index == 0 ? 'A' : 'B');
    Scenario s;
    choose(s, c.model_index, c.row);
    DestinationRecord* table = build_model_table();
    int16_t result = 0;
    ASSERT_EQ(s.run([&] { result = select_model(table); }), Scenario::RETURNED);
    EXPECT_EQ(result, 0);
    printer.close();

    EXPECT_EQ(printer.params(CMD_EEPROM_WRITE), writes(c.expected));
    // The destination's bytes are in the printer's EEPROM.
    auto eeprom = printer.eeprom();
    ASSERT_EQ(eeprom.size(), 256u);
    for (const auto& w : writes(c.expected)) EXPECT_EQ(eeprom[w[0]], w[1]) << std::hex << int(w[0]);
  }
}

TEST(Destination, CompletionLineAfterTheWritesThenTheScreenIsCleared) {
  TestPrinter printer('B');
  Scenario s;
  s.keys({KEY_DOWN, KEY_ENTER, KEY_ENTER});
  DestinationRecord* table = build_model_table();
  ASSERT_EQ(s.run([&] { select_model(table); }), Scenario::RETURNED);
  // 13 writes of 100 ms and the 1.5 s the completion line stays.
  EXPECT_GE(s.end_time_ms() - s.time_ms(2), 1300u + 1500u);
  EXPECT_EQ(s.final_screen().line(18), "");
  // The grid as it stood: columns at 9, 32 and 55, six rows for model B.
  const ScreenModel& grid = s.screen(2);
  EXPECT_EQ(grid.text(9, 10, 5), "Japan");
  EXPECT_EQ(grid.text(32, 10, 3), "QOH");
  EXPECT_EQ(grid.text(55, 10, 4), "EURO");
  EXPECT_EQ(grid.text(55, 15, 7), "Kanmore");
  EXPECT_EQ(grid.find(8, "Select the destination."), 29);
  EXPECT_EQ(grid.find(21, "Esc:Previous  ARROW key:Select  Enter:Determine"), 17);
}

TEST(Destination, EscReturnsToTheModelListAndCtrlJSkipsTheWrites) {
  TestPrinter printer('A');
  Scenario s;
  // Model A, Esc on its destinations: back to the model list with ModelCode
  // kept; then model B and Ctrl+J: no write at all.
  s.keys({KEY_ENTER, KEY_ESC, KEY_DOWN, KEY_ENTER, KEY_CTRL_J});
  DestinationRecord* table = build_model_table();
  int16_t result = -1;
  ASSERT_EQ(s.run([&] { result = select_model(table); }), Scenario::RETURNED);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ModelCode, MODEL_B);
  EXPECT_EQ(s.screen(2).text(26, 6, 29), "Please select the model name.");
  EXPECT_EQ(s.screen(2).text(32, 10, 17), "Vireon TINTA 7410");
  printer.close();
  EXPECT_TRUE(printer.frames().empty());
}

// Enter pressed twice on the model list: the second is typed ahead of the
// grid and discarded, so no destination is chosen unseen.
TEST(Destination, KeysTypedAheadOfTheGridAreDiscarded) {
  TestPrinter printer('B');
  const std::vector<uint8_t> before = printer.eeprom();
  Scenario s;
  s.keys({KEY_DOWN, KEY_ENTER}).ahead(KEY_ENTER).keys({KEY_ESC, KEY_ESC});
  DestinationRecord* table = build_model_table();
  int16_t result = 0;
  ASSERT_EQ(s.run([&] { result = select_model(table); }), Scenario::RETURNED);
  EXPECT_EQ(result, KEY_ESC);
  EXPECT_EQ(s.screen(2).find(8, "Select the destination."), 29) << "the grid waited for a key";
  printer.close();
  EXPECT_TRUE(printer.frames().empty());
  EXPECT_EQ(printer.eeprom(), before);
}

// The printer is of the other model, or does not answer at all: the first
// command that asks for a reply ends the program as ever, and one more line
// after the message says what to check.
TEST(Destination, NoAnswerToTheChosenModelSaysWhatToCheck) {
  struct Case {
    const char* what;
    char printer;
    const char* conf;
    std::vector<uint16_t> keys;  // on the model list; then Ctrl+J on the destinations
    std::string hint;            // after " Printer is not Ready.\n", "" for none
  };
  const std::string ready = " Printer is not Ready.";
  const Case cases[] = {
      {"model A chosen, model B printer", 'B', "", {KEY_ENTER},
       "svcprog: the virtual printer's DIR/printer.conf says model = B, but model A (Vireon TINTA 7410) "
       "was chosen: choose model B, or set model = A in that file."},
      {"model B chosen, model A printer", 'A', "", {KEY_DOWN, KEY_ENTER},
       "svcprog: the virtual printer's DIR/printer.conf says model = A, but model B (Vireon TINTA 9600) "
       "was chosen: choose model A, or set model = B in that file."},
      {"the model that is there, but it does not answer", 'B', "fault = no-reply-data\n", {KEY_DOWN, KEY_ENTER}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPrinter printer(c.printer, c.conf);
    Scenario s;
    for (uint16_t k : c.keys) s.key(k);
    s.key(KEY_CTRL_J);
    DestinationRecord* table = build_model_table();
    ASSERT_EQ(s.run([&] {
      select_model(table);
      eeprom_read(29);
    }), 1);
    std::string hint = c.hint;
    if (hint.find("DIR") != std::string::npos) hint.replace(hint.find("DIR"), 3, printer.dir());
    EXPECT_EQ(s.end_message(), hint.empty() ? ready : ready + "\n" + hint);
  }
  // Once the printer has answered, a later failure says only what it says.
  TestPrinter printer('B');
  Scenario s;
  s.keys({KEY_DOWN, KEY_ENTER, KEY_CTRL_J});
  DestinationRecord* table = build_model_table();
  ASSERT_EQ(s.run([&] {
    select_model(table);
    eeprom_read(29);
    ModelCode = MODEL_A;  // the frames of another model from here on
    personalize_commands();
    eeprom_read(29);
  }), 1);
  EXPECT_EQ(s.end_message(), ready);
}

TEST(Destination, CtrlJOnTheModelListOnlyRedrawsAndEscLeaves) {
  TestPrinter printer('B');
  Scenario s;
  s.keys({KEY_DOWN, KEY_CTRL_J, KEY_ESC});
  DestinationRecord* table = build_model_table();
  int16_t result = 0;
  ASSERT_EQ(s.run([&] { result = select_model(table); }), Scenario::RETURNED);
  EXPECT_EQ(result, KEY_ESC);
  // After the redraw the highlight is back on the first model.
  EXPECT_TRUE(s.screen(2).at(32, 10).reverse);
  EXPECT_FALSE(s.screen(2).at(32, 11).reverse);
  printer.close();
  EXPECT_TRUE(printer.frames().empty());
}

TEST(Destination, ChoosingTheOtherModelRepersonalisesEveryHead) {
  TestPrinter printer('B');
  Scenario s;
  s.keys({KEY_ENTER, KEY_CTRL_J});                // model A
  DestinationRecord* table = build_model_table();
  ASSERT_EQ(s.run([&] { select_model(table); }), Scenario::RETURNED);
  Scenario again;
  again.keys({KEY_DOWN, KEY_ENTER, KEY_CTRL_J});  // then model B
  ASSERT_EQ(again.run([&] { select_model(table); }), Scenario::RETURNED);
  for (const ServiceCommand& head : CommandTable) {
    if (head.bytes[7] == CMD_PREPARE) continue;
    EXPECT_EQ(head.bytes[5], 0x45);
    EXPECT_EQ(head.bytes[6], 0x3B);
  }
  EXPECT_EQ(command_head(CMD_CHARGE_INK).bytes[3], 23);
}

}  // namespace
