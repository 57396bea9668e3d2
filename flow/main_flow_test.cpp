// The program flow from the first screen to the final reset: its ways out,
// the boot dialogue's three items, and the printer traffic of each.
#include "flow/main_flow.h"

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "console/keys.h"
#include "flow/boot.h"
#include "model/model_table.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"

namespace {

std::vector<uint8_t> codes(const TestPrinter& printer) {
  std::vector<uint8_t> out;
  for (const auto& frame : printer.frames()) out.push_back(frame[7]);
  return out;
}

struct MainFlow : ::testing::Test {
  void SetUp() override { ModelCode = MODEL_NONE; }
};

TEST_F(MainFlow, EscOnTheFirstScreenSendsOnlyTheUnpersonalisedReset) {
  TestPrinter printer('B');
  // The first model selection pass personalises nothing: clear it from any
  // earlier test in this process.
  for (ServiceCommand& head : CommandTable) head.bytes[5] = head.bytes[6] = 0;
  Scenario s;
  s.keys({KEY_ESC, KEY_ENTER, KEY_DOWN, KEY_ESC});
  ASSERT_EQ(s.run(run_service_program), Scenario::RETURNED);

  const ScreenModel& completion = s.screen(1);
  EXPECT_EQ(completion.text(23, 10, 34), "This Service Program is completed.");
  EXPECT_EQ(completion.at(1, 1).bg, 6);  // background 3 (yellow) in the PC palette
  EXPECT_EQ(completion.text(36, 21, 8), "Esc:Quit");
  EXPECT_FALSE(completion.cursor_visible);
  // After the Esc: black, cursor on, then the reset.
  EXPECT_TRUE(s.final_screen().cursor_visible);
  EXPECT_EQ(s.final_screen().at(1, 1).bg, 0);
  printer.close();
  ASSERT_EQ(printer.frames().size(), 1u);
  const std::vector<uint8_t> reset = printer.frames()[0];
  EXPECT_EQ(std::vector<uint8_t>(reset.begin(), reset.begin() + 8),
            (std::vector<uint8_t>{0x1B, 0x7C, 0x00, 0x05, 0x00, 0x00, 0x00, 0x48}));
  EXPECT_EQ(reset.size(), 10u);
}

TEST_F(MainFlow, NoThenEscEndsTheRun) {
  TestPrinter printer('B');
  Scenario s;
  // Model B, skip the destination, "No", Esc on the model list: the
  // completion screen, not the boot dialogue.
  s.keys({KEY_DOWN, KEY_ENTER, KEY_CTRL_J, KEY_DOWN, KEY_ENTER, KEY_ESC, KEY_ESC});
  ASSERT_EQ(s.run(run_service_program), Scenario::RETURNED);
  EXPECT_EQ(s.screen(3).text(27, 11, 26), "No  (Re-select model name)");
  EXPECT_EQ(s.screen(6).text(23, 10, 34), "This Service Program is completed.");
  EXPECT_EQ(s.remaining(), 0u);
  printer.close();
  EXPECT_EQ(codes(printer), std::vector<uint8_t>{CMD_RESET});
}

TEST_F(MainFlow, NoThenANewSelectionWritesTheDestinationAgain) {
  TestPrinter printer('A');
  Scenario s;
  s.keys({KEY_DOWN, KEY_ENTER, KEY_ENTER,  // model B, Japan
          KEY_DOWN, KEY_ENTER,             // "No"
          KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_ENTER,  // model A, QOB
          KEY_ENTER,                       // "Perform"
          KEY_ESC, KEY_ESC});              // SERVICE ITEMS, completion
  ASSERT_EQ(s.run(run_service_program), Scenario::RETURNED);
  EXPECT_EQ(ModelCode, MODEL_A);
  // Back in the boot dialogue after the second selection, then the menus
  // with model A's title.
  EXPECT_EQ(s.screen(9).text(23, 8, 34), "Do you start the Service Program ?");
  EXPECT_EQ(s.screen(10).line(3).find("Vireon TINTA 7410 SERVICE PROGRAM"), 17u);
  printer.close();
  auto writes = printer.params(CMD_EEPROM_WRITE);
  ASSERT_EQ(writes.size(), 13u + 19u);
  EXPECT_EQ(writes[13 + 11], (std::vector<uint8_t>{0x4D, 0x30}));  // "7410" of model A
  // Model B's frames, then model A's, then the final reset as model A.
  auto frames = printer.frames();
  EXPECT_EQ(frames.front()[6], 0x3B);
  EXPECT_EQ(frames.back()[6], 0x63);
  EXPECT_EQ(frames.back()[7], CMD_RESET);
}

TEST_F(MainFlow, CtrlJInTheBootDialogueOnlyRedraws) {
  TestPrinter printer('B');
  Scenario s;
  s.keys({KEY_DOWN, KEY_ENTER, KEY_CTRL_J, KEY_DOWN, KEY_CTRL_J, KEY_ESC, KEY_ESC});
  ASSERT_EQ(s.run(run_service_program), Scenario::RETURNED);
  // Redrawn with the highlight on the first item again.
  EXPECT_TRUE(s.screen(5).at(27, 10).reverse);
  EXPECT_FALSE(s.screen(5).at(27, 11).reverse);
  printer.close();
  EXPECT_EQ(codes(printer), std::vector<uint8_t>{CMD_RESET});
}

struct GetCase {
  char model;
  int model_index;
  uint64_t countdown_ms;
  const char* name;
};

TEST_F(MainFlow, GetResetsWaitsOutTheRestartAndShowsTheName) {
  for (const GetCase c : {GetCase{'A', 0, 22000, "TINTA 7410"}, GetCase{'B', 1, 16000, "TINTA 9600"}}) {
    SCOPED_TRACE(c.model);
    TestPrinter printer(c.model);
    Scenario s;
    if (c.model_index == 1) s.key(KEY_DOWN);
    s.keys({KEY_ENTER, KEY_CTRL_J, KEY_DOWN, KEY_DOWN, KEY_ENTER});
    s.ahead(KEY_ESC);  // typed during the countdown: discarded
    s.keys({KEY_ESC, KEY_ESC, KEY_ESC});
    ASSERT_EQ(s.run(run_service_program), Scenario::RETURNED);
    const size_t result = c.model_index + 5;  // the key read on the result screen
    const ScreenModel& shown = s.screen(result);
    std::string pair = std::string("Printer model name is ") + c.name;
    EXPECT_EQ(shown.text(40 - static_cast<int>(pair.size()) / 2, 11, pair.size()), pair);
    EXPECT_EQ(shown.text(34, 21, 12), "Esc:Previous");
    EXPECT_EQ(shown.line(5), "");  // the notice was erased
    const uint64_t took = s.time_ms(result) - s.time_ms(result - 1);
    EXPECT_GE(took, 300 + c.countdown_ms);
    EXPECT_LT(took, 300 + c.countdown_ms + 10000);
    // The typed-ahead Esc did not leave the result screen: the next screen
    // is the boot dialogue.
    EXPECT_EQ(s.screen(result + 1).text(23, 8, 34), "Do you start the Service Program ?");
    printer.close();
    EXPECT_EQ(codes(printer), (std::vector<uint8_t>{CMD_RESET, CMD_RESET}));
  }
}

// A printer that answers the ID request with no reply data ends the run on
// the Get screen: cleared, the message on its second line.
TEST_F(MainFlow, GetOnAPrinterWithNoReplyDataEndsOnAClearedScreen) {
  TestPrinter printer('B', "fault = no-reply-data\n");
  Scenario s;
  s.keys({KEY_DOWN, KEY_ENTER, KEY_CTRL_J, KEY_DOWN, KEY_DOWN, KEY_ENTER});
  ASSERT_EQ(s.run(run_service_program), 1);
  EXPECT_EQ(s.end_message(), " Printer is not Ready.");
  const ScreenModel& shown = s.final_screen();
  EXPECT_EQ(shown.line(1), "");
  EXPECT_EQ(shown.line(2), " Printer is not Ready.");
}

}  // namespace
