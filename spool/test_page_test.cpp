// The test pages name their model and paper, and end their sheet.
#include "spool/test_page.h"

#include <gtest/gtest.h>

#include <string>

TEST(TestPage, NamesItsModelAndPaperAndEndsTheSheet) {
  for (const SpoolPage& page : SPOOL_PAGES) {
    SCOPED_TRACE(page.file);
    const std::vector<uint8_t> bytes = build_test_page(page);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind("\x1B@", 0), 0u);
    EXPECT_NE(text.find(std::string("ORMEK ") + page.model + "  test pattern\r\n"), std::string::npos);
    EXPECT_NE(text.find(std::string(page.paper) + "\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "\x0C\x1B@");
    // Two raster blocks, each closed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\xE3'), 2);
  }
}

TEST(TestPage, ALargerSheetGetsALargerPage) {
  EXPECT_LT(build_test_page(SPOOL_PAGES[1]).size(), build_test_page(SPOOL_PAGES[3]).size());
}
