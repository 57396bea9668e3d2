// JSON text from outside bytes: valid UTF-8 passes whole, anything else is
// escaped byte by byte, and what comes out always parses.
#include "platform/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonText, ValidUtf8StaysOtherBytesAreEscaped) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"TINTA 9600", "TINTA 9600"},
      {"jos\xC3\xA9", "jos\xC3\xA9"},                        // é in UTF-8: never re-encoded
      {"\xE2\x82\xAC \xF0\x9F\x96\xA8", "\xE2\x82\xAC \xF0\x9F\x96\xA8"},  // three and four bytes
      {"jos\xE9", "jos\\xE9"},                               // é in Latin-1
      {"\xC3", "\\xC3"},                                     // cut short at the end
      {"\xC3(", "\\xC3("},                                   // cut short by ASCII
      {"\x80\xBF", "\\x80\\xBF"},                            // continuation bytes alone
      {"\xC0\xAF", "\\xC0\\xAF"},                            // overlong '/'
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},                   // overlong, three bytes
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                   // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},          // above U+10FFFF
      {"\xFF", "\\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_text(c.in), c.out) << c.out;
}

TEST(JsonLine, ControlsAndQuotesRoundTripThroughAParser) {
  const std::string reply = "MFG:ORMEK;\r\nMDL:\"TINTA\\9600\"\x01";
  const std::string line = json_line(Json{{"reply", json_text(reply)}, {"counter", 13560}});
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  const Json back = Json::parse(line);
  EXPECT_EQ(back["reply"], reply);
  EXPECT_TRUE(back["counter"].is_number_integer());
}

}  // namespace
