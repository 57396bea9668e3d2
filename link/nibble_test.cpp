// The nibble-mode reverse channel against a scripted printer: nibble and
// byte assembly, whole replies, and every way the handshake can fail.
#include "link/nibble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/poll.h"
#include "link/test_peripheral.h"
#include "platform/terminal.h"
#include "testing/scenario.h"

namespace {

std::string read_one_reply() {
  if (!negotiate_nibble_mode()) return "no reply data";
  std::string reply = read_reply();
  terminate_nibble_mode();
  return reply;
}

TEST(NibbleFromStatus, TakesBitsThreeFourFiveAndTheBusyLine) {
  struct Case {
    uint8_t status;
    uint8_t nibble;
  };
  const Case cases[] = {
      {0x88, 0x1}, {0x20, 0xC}, {0x80, 0x0}, {0x38, 0xF},
      {0xB8, 0x7}, {0x00, 0x8}, {0x47, 0x8}, {0xD0, 0x2},  // nAck and the low bits play no part
  };
  for (const Case& c : cases)
    EXPECT_EQ(nibble_from_status(c.status), c.nibble) << std::hex << int(c.status);
}

TEST(ReadReplyByte, LowNibbleFirst) {
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  printer->replies.push_back("\xC1\f");  // presented as status 0x88, then 0x20
  uint8_t byte = 0;
  s.run([&byte] {
    negotiate_nibble_mode();
    byte = read_reply_byte();
  });
  EXPECT_EQ(byte, 0xC1);
}

TEST(ReadReply, EveryByteValueComesThroughAndTheEndIsKept) {
  std::string sent;
  for (int b = 1; b < 256; b++)
    if (b != REPLY_END && sent.size() < 140) sent += static_cast<char>(b);
  sent += '\f';
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  printer->replies = {sent, "\f"};
  std::string first, second;
  s.run([&] {
    first = read_one_reply();
    second = read_one_reply();
  });
  EXPECT_EQ(first, sent);
  EXPECT_EQ(second, "\f");  // a reply of the end byte alone
  EXPECT_EQ(printer->negotiations, 2);
  EXPECT_EQ(printer->terminations, 2);
  EXPECT_EQ(printer->controls.back(), 0x0C);
}

// The longest reply that fits; one byte more has no room for its end.
TEST(ReadReply, FillsTheBufferButNeverOverrunsIt) {
  const std::string longest = std::string(REPLY_CAPACITY - 2, 'a') + "\f";
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  printer->replies = {longest, std::string(REPLY_CAPACITY - 1, 'b') + "\f"};
  std::string first;
  const int status = s.run([&first] {
    first = read_one_reply();
    read_one_reply();
  });
  EXPECT_EQ(first, longest);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReplyBuffer[REPLY_CAPACITY - 1], '\0');
  EXPECT_EQ(s.end_message(), "Fail Reply Too Long: no end of reply within 149 bytes");
  EXPECT_EQ(printer->terminations, 2);  // the port is back in compatibility mode
}

// Each failure of the handshake: what the screen shows, the message that
// stays, status 1, and the port left in compatibility idle.
TEST(ReverseChannelFailures, EndTheRunWithTheirMessages) {
  struct Case {
    const char* name;
    bool TestPeripheral::*fault;
    const char* first_line;   // at the cursor, on row 3 of the screen as it was
    const char* second_line;  // the row below, or nullptr
    const char* message;
  };
  const Case cases[] = {
      {"nAck never low for the first nibble", &TestPeripheral::ack_stays_high_first,
       "Fail ACK Not Low i=10000", "Pre Data", "Fail ACK Not Low i=10000\nPre Data"},
      {"nAck never low for the second nibble", &TestPeripheral::ack_stays_high_second,
       "Fail ACK Not Low i=10000", "End Data", "Fail ACK Not Low i=10000\nEnd Data"},
      {"nAck never high after the negotiation", &TestPeripheral::ack_stays_low,
       "Fail ACK Not High", nullptr, "Fail ACK Not High"},
      {"nAck never high after the first nibble", &TestPeripheral::ack_stays_low_first,
       "Fail ACK Not High", nullptr, "Fail ACK Not High"},
      {"no end of reply", &TestPeripheral::endless_reply, "Fail Reply Too Long", nullptr,
       "Fail Reply Too Long: no end of reply within 149 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    TestPeripheral* printer = TestPeripheral::install();
    printer->*c.fault = true;
    printer->replies.push_back("@BDC PS\r\nMDL:X;\f");
    const int status = s.run([] {
      ansi_write("a screen of its own\n");
      cursor_goto(1, 3);
      read_one_reply();
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(s.end_message(), c.message);
    const ScreenModel& screen = s.final_screen();
    EXPECT_EQ(screen.line(1), "a screen of its own");
    EXPECT_EQ(screen.line(3), c.first_line);
    EXPECT_EQ(screen.line(4), c.second_line ? c.second_line : "");
    EXPECT_EQ(printer->controls.back(), 0x0C);
  }
}

// What is shown is the caller's to say (printer_not_ready): the link only
// gives the port back in compatibility mode.
TEST(ReverseChannelFailures, NoReplyDataTerminatesAndLeavesTheScreen) {
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  printer->no_reply_data = true;
  std::string reply;
  const int status = s.run([&reply] {
    ansi_write("a screen of its own\n");
    reply = read_one_reply();
  });
  EXPECT_EQ(status, Scenario::RETURNED);
  EXPECT_EQ(reply, "no reply data");
  EXPECT_EQ(s.final_screen().line(1), "a screen of its own");
  EXPECT_EQ(printer->terminations, 1);
  EXPECT_EQ(printer->controls.back(), 0x0C);
}

// A printer that ignores the request costs one full poll, says nothing, and
// the reply is read all the same once it does answer.
TEST(NegotiateNibbleMode, AnUnansweredRequestPollIsNoFailure) {
  std::string reply;
  long quiet_reads = 0;
  for (bool silent : {false, true}) {
    Scenario s;
    TestPeripheral* printer = TestPeripheral::install();
    printer->silent_request = silent;
    printer->replies.push_back("@BDC PS\r\n\f");
    EXPECT_EQ(s.run([&reply] { reply = read_one_reply(); }), Scenario::RETURNED);
    EXPECT_EQ(reply, "@BDC PS\r\n\f");
    EXPECT_EQ(s.final_screen().line(1), "");
    if (!silent) quiet_reads = printer->status_reads;
    else EXPECT_EQ(printer->status_reads - quiet_reads, HANDSHAKE_POLL_READS - 1);
  }
}

}  // namespace
