// The service operations end to end against the virtual printer: what the
// EEPROM keeps across processes, frames the printer must refuse, the capture
// of a known sequence, and how long an EEPROM read takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "commands/command_table.h"
#include "commands/operations.h"
#include "link/forward.h"
#include "link/nibble.h"
#include "link/reply.h"
#include "model/model_table.h"
#include "platform/clock.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"
#include "wire/guard.h"

namespace {

void choose_model(int16_t model) {
  ModelCode = model;
  personalize_commands();
}

TEST(VirtualPrinter, EepromWritesOutliveTheProcess) {
  choose_model(MODEL_B);
  TestPrinter printer('B');
  Scenario s;
  ASSERT_EQ(s.run([] {
    read_lpt_base();
    eeprom_write(0x1C, -7);
    EXPECT_EQ(eeprom_read(0x1C), -7);
  }), Scenario::RETURNED);
  printer.reopen();  // a second process
  int16_t value = 0;
  Scenario again;
  again.run([&value] { value = eeprom_read(0x1C); });
  EXPECT_EQ(value, -7);
  printer.close();
  EXPECT_EQ(printer.eeprom().at(0x1C), 0xF9);
}

// A frame for the other model, or with a guard that does not belong to its
// code, changes nothing.
TEST(VirtualPrinter, RefusesFramesWithAWrongModelOrGuard) {
  struct Case {
    const char* name;
    int16_t model;
    uint8_t guard_flip;
  };
  const Case cases[] = {{"model A's identifier", MODEL_A, 0x00}, {"a wrong guard", MODEL_B, 0x01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPrinter printer('B');
    printer.close();
    const std::vector<uint8_t> before = printer.eeprom();
    ASSERT_EQ(before.size(), 256u);
    printer.reopen();
    choose_model(c.model);
    ServiceCommand& head = command_head(CMD_EEPROM_WRITE);
    head.bytes[9] ^= c.guard_flip;
    Scenario s;
    s.run([&before] {
      read_lpt_base();
      eeprom_write(0x1C, before[0x1C] ^ 0x55);  // a value it does not hold
    });
    head.bytes[9] ^= c.guard_flip;
    printer.close();
    EXPECT_EQ(printer.eeprom(), before);
    EXPECT_EQ(printer.frames().size(), 1u);  // it did go out
  }
}

TEST(VirtualPrinter, CapturesExactlyTheFramesSent) {
  choose_model(MODEL_A);
  TestPrinter printer('A');
  Scenario s;
  s.run([] {
    read_lpt_base();
    prepare_printer();
    set_gap_adjust(1, -3);
    eeprom_write(0x24, 0x10);
  });
  printer.close();
  std::vector<uint8_t> expected;
  for (uint8_t code : {CMD_PREPARE, CMD_GAP_ADJUST, CMD_EEPROM_WRITE}) {
    const ServiceCommand& head = command_head(code);
    expected.insert(expected.end(), head.bytes, head.bytes + 10);
    if (code == CMD_GAP_ADJUST) expected.insert(expected.end(), {0x01, 0xFD, 0xFF});
    if (code == CMD_EEPROM_WRITE) expected.insert(expected.end(), {0x24, 0x10});
  }
  EXPECT_EQ(printer.capture(), expected);
  EXPECT_EQ(printer.eeprom().at(0x1D), 0xFD);  // gap selector 1: 200 CPS
  EXPECT_EQ(printer.eeprom().at(0x24), 0x10);
}

TEST(VirtualPrinter, TheModelNameOfTheIdReply) {
  choose_model(MODEL_B);
  TestPrinter printer('B', "name = TINTA 9600\n");
  std::string name;
  Scenario s;
  s.run([&name] {
    read_lpt_base();
    name = read_model_name();
  });
  EXPECT_EQ(name, "TINTA 9600");
}

// The pauses of one negotiation (100 + 1 + 1 ms) and of each reply byte
// (10 + 10 + 10 + 1 + 1 ms) set the least an EEPROM read can take; the
// polls add register reads of 1 µs each.
TEST(VirtualPrinter, AnEepromReadTakesLittleMoreThanItsPauses) {
  choose_model(MODEL_B);
  TestPrinter printer('B');
  uint64_t took_us = 0;
  size_t reply_bytes = 0;
  Scenario s;
  s.run([&] {
    read_lpt_base();
    const uint64_t start = clock_now_us();
    eeprom_read(0x02);
    took_us = clock_now_us() - start;
    reply_bytes = std::strlen(ReplyBuffer);
  });
  const uint64_t minimum_us = (102 + 32 * reply_bytes) * 1000;
  const double ratio = double(took_us) / double(minimum_us);
  std::printf("eeprom_read: %zu reply bytes, %.3f ms, minimum %.3f ms, ratio %.4f\n", reply_bytes,
              took_us / 1000.0, minimum_us / 1000.0, ratio);
  EXPECT_GE(took_us, minimum_us);
  EXPECT_LT(ratio, 1.05);
}

// Every way the virtual printer can misbehave, met by the real link under an
// EEPROM read: the message on the screen, the message kept for the restored
// terminal, and exit status 1.
TEST(VirtualPrinter, EachFaultEndsTheRunWithItsMessage) {
  struct Case {
    const char* conf;
    const char* on_screen;  // the first line of the message, as shown
    const char* second;     // a second line, or ""
  };
  const Case cases[] = {
      {"fault = no-reply-data\n", " Printer is not Ready.", ""},
      {"fault = ack-stays-high-first\n", "Fail ACK Not Low i=10000", "Pre Data"},
      {"fault = ack-stays-high-second\n", "Fail ACK Not Low i=10000", "End Data"},
      {"fault = ack-stays-low\n", "Fail ACK Not High", ""},
      {"fault = endless-reply\n", "Fail Reply Too Long", ""},
      {"fault = offline\n", " The printer did not become ready within 7 minutes.", ""},
      {"fault = busy\n", " The printer did not become ready within 7 minutes.", ""},
      {"status_replies = 12\n", "comunication ERROR", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    choose_model(MODEL_B);
    TestPrinter printer('B', c.conf);
    Scenario s;
    const int status = s.run([] {
      read_lpt_base();
      eeprom_read(0x02);
    });
    EXPECT_EQ(status, 1);
    const ScreenModel& shown = s.final_screen();
    int row = 0;
    for (int r = 1; r <= SCREEN_ROWS && !row; r++)
      if (shown.find(r, c.on_screen) == 1) row = r;
    ASSERT_NE(row, 0) << "not on the screen";
    if (*c.second) {
      EXPECT_EQ(shown.line(row + 1), c.second);
    }
    EXPECT_FALSE(s.end_message().empty());
  }
}

}  // namespace
