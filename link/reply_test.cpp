// Replies: skipping status replies, the keyed search, the model name.
#include "link/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/test_peripheral.h"
#include "platform/terminal.h"
#include "testing/scenario.h"

namespace {

// Queues scripted replies on a TestPeripheral, runs the query functions inside a Scenario, then
// compares what they return with the handshakes and bytes the peripheral counted. The peripheral
// hands out one queued reply per negotiation, so the negotiation count is also the number of
// replies read. find_key needs no printer and is checked directly.
const std::string STATUS_REPLY = "@BDC ST\r\nST:01;\f";
const std::string ID_REPLY = "@BDC PS\r\nMFG:ORMEK;MDL:TINTA 9600;\f";

TEST(QueryPrinter, SkipsStatusRepliesAndReturnsTheAnswer) {
  struct Case {
    std::vector<std::string> replies;
    std::string answer;
    int negotiations;
  };
  // "@BDC S" is one character short of the prefix, so it counts as an answer. In the last case
  // attempts 0 to 10 read status replies and attempt 11, the twelfth read, still returns the
  // answer.
  const Case cases[] = {
      {{ID_REPLY}, ID_REPLY, 1},
      {{STATUS_REPLY, ID_REPLY}, ID_REPLY, 2},
      {{"@BDC ST", ID_REPLY}, ID_REPLY, 2},  // the prefix alone is a status reply
      {{"@BDC S\f", ID_REPLY}, "@BDC S\f", 1},
      {{"\f"}, "\f", 1},
      {{"@BDC ST\f", "@BDC ST\f", "@BDC ST\f", "@BDC ST\f", "@BDC ST\f", "@BDC ST\f", "@BDC ST\f",
        "@BDC ST\f", "@BDC ST\f", "@BDC ST\f", "@BDC ST\f", ID_REPLY},
       ID_REPLY, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer + " after " + std::to_string(c.replies.size() - 1));
    Scenario s;
    TestPeripheral* printer = TestPeripheral::install();
    printer->replies.assign(c.replies.begin(), c.replies.end());
    std::string answer;
    EXPECT_EQ(s.run([&answer] { answer = query_printer(); }), Scenario::RETURNED);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(printer->negotiations, c.negotiations);
    // Each reply's nibble mode is terminated before the next negotiation, skipped replies
    // included.
    EXPECT_EQ(printer->terminations, c.negotiations);
  }
}

TEST(QueryPrinter, TwelveStatusRepliesEndTheRun) {
  Scenario s;
  TestPeripheral* printer = TestPeripheral::install();
  // One more than the query may read: a loop that went on would show up as a thirteenth
  // negotiation.
  printer->replies.assign(13, STATUS_REPLY);
  const int status = s.run([] {
    // Fixes the row where the message starts, so its two line ends must leave the cursor on row 7.
    cursor_goto(1, 5);
    query_printer();
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printer->negotiations, 12);
  EXPECT_EQ(printer->terminations, 12);
  EXPECT_EQ(s.end_message(), "comunication ERROR");
  EXPECT_EQ(s.final_screen().line(5), "comunication ERROR");
  EXPECT_EQ(s.final_screen().row, 7);  // its own line end and one more
  EXPECT_TRUE(printer->received.empty());  // nothing is asked again
}

TEST(FindKey, FirstPositionOrZero) {
  struct Case {
    const char* text;
    const char* key;
    int position;
  };
  // "MFG:ORMEK;" is 10 characters long, hence position 10 in the first case.
  const Case cases[] = {
      {"MFG:ORMEK;MDL:X;", "MDL:", 10},
      {"MDL:X;MDL:Y;", "MDL:", 0},      // at position 0: counts as absent
      {"aMDL:X;MDL:Y;", "MDL:", 1},     // the first occurrence
      {"MFG:ORMEK;", "MDL:", 0},
      {"xxxM", "M", 0},                 // a one-character key
      {"MD", "MDL:", 0},                // text shorter than the key
      {"xMDL", "MDL:", 0},              // a key cut off by the end
      {"xmdl:", "MDL:", 0},             // case matters
      {"xMDL:", "MDL:", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(find_key(c.text, c.key), c.position) << c.text;
}

TEST(ReadModelName, SendsTheIdRequestAndTakesTheNameUpToItsSemicolon) {
  struct Case {
    std::string reply;
    std::string name;
  };
  // In ID_REPLY the key is at 19, after 9 characters of header and 10 of MFG field, so the name
  // starts at 23.
  const Case cases[] = {
      {ID_REPLY, "TINTA 9600"},
      {"@BDC PS\r\nMDL:;CMD:X;\f", ""},
      {"@BDC PS\r\nMFG:ORMEK;\f", ""},         // no key
      {"MDL:TINTA 9600;\f", ""},               // key at position 0
      {"@BDC PS\r\nMDL:TINTA 9600\f", ""},     // no end to the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Scenario s;
    TestPeripheral* printer = TestPeripheral::install();
    printer->replies = {STATUS_REPLY, c.reply};
    // Differs from every expected name, so an expected "" can't pass without an assignment.
    std::string name = "unset";
    EXPECT_EQ(s.run([&name] { name = read_model_name(); }), Scenario::RETURNED);
    EXPECT_EQ(name, c.name);
    // Two replies are read but the request goes out once: skipping a status reply sends nothing.
    EXPECT_EQ(printer->received, std::vector<uint8_t>(ID_REQUEST, ID_REQUEST + sizeof ID_REQUEST));
  }
}

}  // namespace
