// The service frames byte for byte, as they go out on the forward channel,
// and the personalisation of the CommandTable.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "commands/operations.h"
#include "link/test_peripheral.h"
#include "model/model_table.h"
#include "testing/scenario.h"
#include "wire/guard.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The guard pair of every code sent, as the printers expect them on the
// wire: a fixture, not the rule that computes them.
struct LiteralGuard {
  uint8_t code, first, second;
};
// Written out as literals so that an error in the guard rule cannot appear on both sides of a
// comparison and cancel out.
constexpr LiteralGuard GUARDS[] = {
    {0x00, 0x5A, 0x3D}, {0x01, 0x5B, 0x44}, {0x02, 0x58, 0x4B}, {0x41, 0x1B, 0x04}, {0x42, 0x18, 0x0B},
    {0x48, 0x12, 0x35}, {0x49, 0x13, 0x3C}, {0x4C, 0x16, 0x51}, {0x4D, 0x17, 0x58}, {0x80, 0xDA, 0xBD},
    {0x84, 0xDE, 0xD9}, {0x85, 0xDF, 0xE0}, {0xE0, 0xBA, 0x5D},
};

// Builds the expected first ten bytes; a case appends its parameters with operator+. The length is
// passed by hand rather than computed, as 5 for the model, code and guard bytes plus the number of
// parameter bytes: 7 for an EEPROM write with its two.
Bytes head(uint8_t length, uint8_t m1, uint8_t m2, uint8_t code) {
  for (const LiteralGuard& g : GUARDS)
    if (g.code == code) return {0x1B, 0x7C, 0x00, length, 0x00, m1, m2, code, g.first, g.second};
  // ADD_FAILURE does not stop the test. The empty result then also fails the comparison with the
  // bytes sent.
  ADD_FAILURE() << "no literal guard for code " << int(code);
  return {};
}

// The ink-charge lists of the two models, byte for byte.
const Bytes CHARGE_A = {0x40, 0x1F, 0x64, 0x00, 0x10, 0x0E, 0x32, 0x00,
                        0xE0, 0x2E, 0x64, 0x00, 0xD2, 0x0F, 0x32, 0x00};
// 18 bytes against model A's 16, so the length byte of the ink charge differs by model: 5 + 18 =
// 23 here, 5 + 16 = 21 there.
const Bytes CHARGE_B = {0xB8, 0x88, 0x0A, 0x00, 0xB0, 0x36, 0x03, 0x0A, 0x00,
                        0xDC, 0xFF, 0x0A, 0x00, 0x10, 0xA4, 0x05, 0x01, 0x00};

// The left operand is taken by value, so the append works on a copy.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What `operation` puts on the wire with `model` chosen.
Bytes sent_by(int16_t model, const std::function<void()>& operation) {
  // ModelCode must be set first, because personalize_commands reads it. CommandTable is global and
  // keeps the last model's bytes, so every call personalises it again before the operation runs.
  ModelCode = model;
  personalize_commands();
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  EXPECT_EQ(s.run(operation), Scenario::RETURNED);
  return printer->received;
}

TEST(ServiceFrames, ByteForByte) {
  struct Case {
    const char* name;
    int16_t model;
    std::function<void()> operation;
    Bytes frame;
  };
  // Adjustment values go out low byte first: -32 is 0xFFE0 in 16 bits, hence 0xE0 0xFF. EEPROM
  // writes carry one byte each for address and value, so 0x102 goes out as 0x02 and -1 as 0xFF.
  const Case cases[] = {
      {"reset, model A", MODEL_A, reset_printer, head(5, 0x45, 0x63, 0x48)},
      {"prepare, model A", MODEL_A, prepare_printer, head(5, 0x00, 0x00, 0x49)},
      {"prepare, model B", MODEL_B, prepare_printer, head(5, 0x00, 0x00, 0x49)},
      {"EEPROM write 36 0", MODEL_B, [] { eeprom_write(36, 0); },
       head(7, 0x45, 0x3B, 0x42) + Bytes{0x24, 0x00}},
      {"EEPROM write, low bytes only", MODEL_A, [] { eeprom_write(0x102, -1); },
       head(7, 0x45, 0x63, 0x42) + Bytes{0x02, 0xFF}},
      {"bi-d 0 -4", MODEL_B, [] { set_bid_adjust(0, -4); },
       head(8, 0x45, 0x3B, 0x00) + Bytes{0x00, 0xFC, 0xFF}},
      {"uni-d 0 0", MODEL_B, [] { set_unid_adjust(0, 0); },
       head(8, 0x45, 0x3B, 0x01) + Bytes{0x00, 0x00, 0x00}},
      {"gap 2 5", MODEL_A, [] { set_gap_adjust(2, 5); },
       head(8, 0x45, 0x63, 0x02) + Bytes{0x02, 0x05, 0x00}},
      {"gap 1 -32", MODEL_A, [] { set_gap_adjust(1, -32); },
       head(8, 0x45, 0x63, 0x02) + Bytes{0x01, 0xE0, 0xFF}},
      {"clean black", MODEL_B, clean_black_head, head(6, 0x45, 0x3B, 0x84) + Bytes{0x02}},
      {"clean color", MODEL_B, clean_color_head, head(6, 0x45, 0x3B, 0x85) + Bytes{0x02}},
      {"ink charge, model A", MODEL_A, charge_ink, head(21, 0x45, 0x63, 0x80) + CHARGE_A},
      {"ink charge, model B", MODEL_B, charge_ink, head(23, 0x45, 0x3B, 0x80) + CHARGE_B},
      {"sensor capture", MODEL_B, [] { sensor_capture(0x01, 0x8C); },
       head(7, 0x45, 0x3B, 0xE0) + Bytes{0x01, 0x8C}},
      {"sensor range", MODEL_B, [] { sensor_check_range(0x8D, 10, 200); },
       head(9, 0x45, 0x3B, 0x4D) + Bytes{0x8D, 10, 200, 0x00}},
      {"sensor write", MODEL_B, [] { sensor_write(0x92, 0x05); },
       head(7, 0x45, 0x3B, 0x4C) + Bytes{0x92, 0x05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes sent = sent_by(c.model, c.operation);
    // Compares the whole capture, so a stray byte before or after the frame fails too.
    EXPECT_EQ(sent, c.frame);
    // The length field counts everything after byte 4.
    ASSERT_GE(sent.size(), 10u);
    // For model A's ink charge, 26 bytes are sent and the field holds 21. The size assertion above
    // keeps these indexes in range; when it fails, it ends the test and the remaining cases do not
    // run.
    EXPECT_EQ(sent[2] * 256u + sent[3], sent.size() - 5);
  }
}

TEST(ServiceFrames, EepromReadOfAddressTwoOnModelB) {
  ModelCode = MODEL_B;
  personalize_commands();
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  // Queued before the run because eeprom_read needs an answer from the printer. Only the request
  // is compared below, not the value read.
  printer->replies.push_back("@BDC PS\r\nEE:0200;\f");
  s.run([] { eeprom_read(2); });
  EXPECT_EQ(printer->received, head(6, 0x45, 0x3B, 0x41) + Bytes{0x02});
}

// Model A goes first so that its bytes are in the table to be overwritten. Both identifiers start
// with 0x45, so only byte 6 and the ink-charge length show that the change of model took effect.
TEST(PersonalizeCommands, ReselectionRepersonalisesEveryHead) {
  ModelCode = MODEL_A;
  personalize_commands();
  ModelCode = MODEL_B;
  personalize_commands();
  personalize_commands();  // twice for the same model changes nothing
  for (const ServiceCommand& h : CommandTable) {
    SCOPED_TRACE(int(h.bytes[7]));
    const bool prepare = h.bytes[7] == CMD_PREPARE;
    EXPECT_EQ(h.bytes[5], prepare ? 0x00 : 0x45);
    EXPECT_EQ(h.bytes[6], prepare ? 0x00 : 0x3B);
  }
  // A length left over from model A would be 21.
  EXPECT_EQ(command_head(CMD_CHARGE_INK).bytes[3], 23);
}

// One pair per code, the same for every model, and no two codes alike; the
// rule the printer checks by gives the literal pairs.
TEST(CommandGuard, OnePairPerCodeFromTheHeaderRule) {
  for (const LiteralGuard& g : GUARDS) {
    SCOPED_TRACE(int(g.code));
    EXPECT_TRUE(guard_matches(g.code, g.first, g.second));
  }
  std::set<uint8_t> firsts, seconds;
  for (const ServiceCommand& h : CommandTable) {
    uint8_t first = 0, second = 0;
    command_guard(h.bytes[7], &first, &second);
    EXPECT_EQ(h.bytes[8], first);
    EXPECT_EQ(h.bytes[9], second);
    EXPECT_TRUE(guard_matches(h.bytes[7], first, second));
    // Flipping the lowest bit gives a neighbouring code, such as 0x49 for 0x48, which must not
    // accept this pair.
    EXPECT_FALSE(guard_matches(h.bytes[7] ^ 0x01, first, second));
    firsts.insert(first);
    seconds.insert(second);
  }
  // A set drops duplicates, so a full count means no two commands share a first byte. The next
  // line asks the same of the second bytes, which is stricter than distinct pairs.
  EXPECT_EQ(firsts.size(), size_t{COMMAND_COUNT});
  EXPECT_EQ(seconds.size(), size_t{COMMAND_COUNT});
}

}  // namespace
