// Text for lines: every byte that is not printable ASCII escaped, so a
// reply or a name can never break the line it stands in.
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

}  // namespace
