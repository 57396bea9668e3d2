// The forward channel against a scripted printer: the ready test before each
// byte of a head, its bounded and paced wait, the line feeds and the output
// status.
#include "link/forward.h"

#include <gtest/gtest.h>

#include "link/poll.h"
#include "link/test_peripheral.h"
#include "platform/clock.h"
#include "testing/scenario.h"

namespace {

const uint8_t HEAD[3] = {0x1B, 0x7C, 0x00};

TEST(LptPutCommand, CountZeroSendsNothingAndReadsNoStatus) {
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  EXPECT_EQ(s.run([] { lpt_put_command(HEAD, 0); }), Scenario::RETURNED);
  EXPECT_TRUE(printer->received.empty());
  EXPECT_EQ(printer->status_reads, 0);
}

// Only Busy and Select decide; the other lines are as they may be.
TEST(LptPutCommand, ReadyWhenNotBusyAndSelectedWhateverElse) {
  struct Case {
    uint8_t bios_status;
    bool sent;
  };
  const Case cases[] = {
      {0x90, true},  {0xD0, true},  {0x98, true},  {0xF8, true},
      {0x80, false}, {0x10, false}, {0xC8, false}, {0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "BIOS status 0x" << std::hex << int(c.bios_status));
    Scenario s;
    TestPeripheral* printer = TestPeripheral::install();
    // The register value that the BIOS reports as this status byte.
    printer->fixed_status = c.bios_status ^ (STATUS_NACK | STATUS_NFAULT);
    const int status = s.run([] { lpt_put_command(HEAD, 3); });
    if (c.sent) {
      EXPECT_EQ(status, Scenario::RETURNED);
      EXPECT_EQ(printer->received, std::vector<uint8_t>(HEAD, HEAD + 3));
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(printer->received.empty());
    }
  }
}

TEST(LptPutCommand, WaitsForABusyPrinterPastTheBurst) {
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  printer->busy_reads = 3 * HANDSHAKE_POLL_READS;
  EXPECT_EQ(s.run([] { lpt_put_command(HEAD, 3); }), Scenario::RETURNED);
  EXPECT_EQ(printer->received, std::vector<uint8_t>(HEAD, HEAD + 3));
}

// A printer that never becomes ready is given up after the bound, having
// been polled at a pace, not spun on.
TEST(LptPutCommand, NeverReadyEndsAfterTheBoundWithoutSpinning) {
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  printer->busy_reads = -1;
  EXPECT_EQ(s.run([] { lpt_put_command(HEAD, 3); }), 1);
  EXPECT_TRUE(printer->received.empty());
  EXPECT_GE(s.end_time_ms(), PRINTER_READY_TIMEOUT_MS);
  EXPECT_LT(s.end_time_ms(), PRINTER_READY_TIMEOUT_MS + 1000);
  const long paced_reads = PRINTER_READY_TIMEOUT_MS / READY_PACE_MS;
  EXPECT_LE(printer->status_reads, HANDSHAKE_POLL_READS + paced_reads + 10);
  EXPECT_EQ(s.end_message(), " The printer did not become ready within 7 minutes.");
  EXPECT_NE(s.final_screen().find(2, "The printer did not become ready within 7 minutes."), 0);
}

// Deselected but not busy: the BIOS would print, the ready test holds the
// rest of the head back.
TEST(LptPutCommand, APrinterDeselectedMidHeadHoldsTheRest) {
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  printer->deselect_after = 1;
  const int status = s.run([] { lpt_put_command(HEAD, 3); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printer->received, std::vector<uint8_t>(HEAD, HEAD + 1));
}

TEST(PaperFeedLines, OneLineFeedPerLineAndNothingElse) {
  for (int count : {20, 1, 0, -3}) {
    Scenario s;
    TestPeripheral* printer = TestPeripheral::install();
    s.run([count] { paper_feed_lines(count); });
    EXPECT_EQ(printer->received, std::vector<uint8_t>(count > 0 ? count : 0, 0x0A)) << count;
  }
}

TEST(PrinterOutputReady, ReadyOnlyWhenNotBusyAndSelected) {
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  s.run([printer] {
    EXPECT_EQ(printer_output_ready(), 0);
    printer->busy_reads = 1;
    EXPECT_EQ(printer_output_ready(), -1);
    printer->deselected = true;
    EXPECT_EQ(printer_output_ready(), -1);
  });
}

}  // namespace
