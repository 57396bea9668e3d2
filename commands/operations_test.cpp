// The service operations against a scripted printer: the EEPROM read's
// decoding and its wait, and the pauses each operation keeps.
#include "commands/operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/command_table.h"
#include "link/forward.h"
#include "link/test_peripheral.h"
#include "model/model_table.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "testing/scenario.h"

namespace {

// An EEPROM read reply with `digits` at positions 14 and 15.
std::string eeprom_reply(const std::string& digits) { return "@BDC PS\r\nEE:1D" + digits + ";\f"; }

// The two digits sit at 14 and 15 because "@BDC PS" takes 7 characters, CR LF two more and "EE:1D"
// five. The byte they form is returned signed, so 7F gives 127 but 80 gives -128.
TEST(EepromRead, DecodesTheDigitsAtFourteenAndFifteen) {
  struct Case {
    std::string reply;
    int16_t value;
  };
  // Lower-case digits are not taken as hexadecimal: 'f' is 0x66, less 0x30 is 0x36, and its low
  // four bits are 6, so "ff" reads as 0x66, which is 102.
  const Case cases[] = {
      {eeprom_reply("3A"), 58},   {eeprom_reply("7F"), 127}, {eeprom_reply("80"), -128},
      {eeprom_reply("FF"), -1},   {eeprom_reply("00"), 0},   {eeprom_reply("ff"), 102},
      {"@BDC PS\r\nEE:1D\f", 0},  // too short: the missing digits read as 0
      {"@BDC PS\r\nEE:1D7\f", 0x70},
      {"\f", 0},
  };
  ModelCode = MODEL_B;
  personalize_commands();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Scenario s;
    TestPeripheral* printer = TestPeripheral::install();
    // A status reply stands ahead of the EEPROM reply, so a value such as 58 can come only from
    // the second one.
    printer->replies = {"@BDC ST\r\n\f", c.reply};
    // 999 is outside the range of a signed byte, so no expected value matches unless the read
    // assigned one.
    int16_t value = 999;
    EXPECT_EQ(s.run([&value] { value = eeprom_read(0x1D); }), Scenario::RETURNED);
    EXPECT_EQ(value, c.value);
  }
}

// A printer that accepts the negotiation with no reply data: termination,
// a cleared screen, the message on its second line, and the run's end.
TEST(EepromRead, APrinterWithNoReplyDataEndsTheRunOnAClearedScreen) {
  ModelCode = MODEL_B;
  personalize_commands();
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  printer->no_reply_data = true;
  const int status = s.run([] {
    ansi_write("a screen of its own\n");
    eeprom_read(0x1D);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(s.end_message(), " Printer is not Ready.");
  const ScreenModel& screen = s.final_screen();
  EXPECT_EQ(screen.line(1), "");
  EXPECT_EQ(screen.line(2), " Printer is not Ready.");
  EXPECT_EQ(printer->terminations, 1);
  EXPECT_EQ(printer->controls.back(), 0x0C);
}

TEST(EepromRead, WaitsForThePrinterDeviceFirst) {
  ModelCode = MODEL_B;
  personalize_commands();
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  printer->busy_reads = 50000;  // well past the burst
  printer->replies = {eeprom_reply("05")};
  int16_t value = 0;
  EXPECT_EQ(s.run([&value] { value = eeprom_read(8); }), Scenario::RETURNED);
  EXPECT_EQ(value, 5);
  // The count at zero shows that the wait used up every busy read before the reply was taken.
  EXPECT_EQ(printer->busy_reads, 0);
}

TEST(EepromRead, APrinterNeverReadyEndsTheRunUnasked) {
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  printer->deselected = true;
  EXPECT_EQ(s.run([] { eeprom_read(8); }), 1);
  // The ready wait comes before send_frame, so not even the head of the frame has gone out.
  EXPECT_TRUE(printer->received.empty());
  EXPECT_EQ(printer->negotiations, 0);
  EXPECT_EQ(s.end_message(), " The printer did not become ready within 7 minutes.");
}

TEST(Operations, KeepTheirPauses) {
  struct Case {
    const char* name;
    std::function<void()> operation;
    // The least time between the last byte sent and the return; 0 is for operations that return
    // right after their frame.
    uint64_t ms;
  };
  const Case cases[] = {
      {"eeprom_write", [] { eeprom_write(36, 0); }, 100},
      {"reset_printer", reset_printer, 300},
      {"prepare_printer", prepare_printer, 2000},
      {"set_gap_adjust", [] { set_gap_adjust(2, 5); }, 0},
      {"clean_black_head", clean_black_head, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    TestPeripheral* printer = TestPeripheral::install();
    s.run(c.operation);
    const uint64_t after_last_byte_ms = s.end_time_ms() - printer->received_at.back() / 1000;
    EXPECT_GE(after_last_byte_ms, c.ms);
    // The division rounds the last byte's time down, so the difference can come out up to 1 ms
    // long: a byte at 5900 µs counts as 5, and an end at 106 ms gives 101.
    EXPECT_LE(after_last_byte_ms, c.ms + 1);
  }
}

TEST(ChargeInk, OneListByteEveryHundredMilliseconds) {
  for (int16_t model : {MODEL_A, MODEL_B}) {
    ModelCode = model;
    personalize_commands();
    Scenario s;
    TestPeripheral* printer = TestPeripheral::install();
    s.run(charge_ink);
    const size_t params = model == MODEL_A ? 16 : 18;
    ASSERT_EQ(printer->received.size(), 10 + params);
    // Index 10 is the first list byte, so the first gap measured is the pause between the head and
    // the list.
    for (size_t i = 10; i < printer->received.size(); i++) {
      const uint64_t gap_us = printer->received_at[i] - printer->received_at[i - 1];
      EXPECT_GE(gap_us, 100000u) << i;
      EXPECT_LT(gap_us, 101000u) << i;
    }
    // charge_ink also pauses after its last list byte, which no gap between bytes can show.
    EXPECT_GE(s.end_time_ms() - printer->received_at.back() / 1000, 100u);
  }
}

}  // namespace
