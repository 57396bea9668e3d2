// Text for lines and JSON: every byte that is not printable ASCII escaped,
// so a reply or a name can never break the line or the JSON it stands in.
#include "platform/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeControls, PrintableAsciiStaysTheRestIsEscaped) {
  const std::string in("A;\r\n\x0C\x7F\xFF ~", 9);
  EXPECT_EQ(escape_controls(in.data(), in.size()), "A;\\r\\n\\x0C\\x7F\\xFF ~");
  const std::string nul("a\0b", 3);
  EXPECT_EQ(escape_controls(nul.data(), nul.size()), "a\\x00b");
}

TEST(JsonQuote, QuotesAndEscapesEverythingJsonNeeds) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"TINTA 9600", "\"TINTA 9600\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"\r\n\x0C", "\"\\r\\n\\u000c\""},
      {std::string("\0\x7F\xE9", 3), "\"\\u0000\\u007f\\u00e9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_quote(c.in), c.out) << c.in;
}

}  // namespace
