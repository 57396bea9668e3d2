// A head gap series printed by the procedure itself onto the virtual
// printer's paper: with known true offsets of the mechanism, only the pattern
// printed with the true value lines up on the page, for each mode.
#include <gtest/gtest.h>

#include <vector>

#include "adjust/head_gap.h"
#include "adjust/test_series.h"
#include "console/keys.h"

namespace {

TEST(HeadGapPrinted, OnlyThePatternAtTheTrueOffsetLinesUp) {
  // Present 3 and -1: the series prints 200 CPS at 1, 3, 5 and 100 CPS at
  // -3, -1, 1; the mechanism wants 5 and -3.
  auto printer = printer_holding(MODEL_B, {{29, 3}, {28, -1}},
                                 "true_gap_200 = 5\ntrue_gap_100 = -3\n");
  Scenario s;
  s.keys({KEY_ENTER, KEY_ENTER, KEY_ESC});
  ASSERT_EQ(s.run(head_gap_adjustment), Scenario::RETURNED);
  printer->close();

  EXPECT_EQ(drawings_lined_up(printer->dir() + "/pages/page-0001.png"),
            (std::vector<bool>{false, false, true, true, false, false}));
  EXPECT_TRUE(read_file_bytes(printer->dir() + "/pages/page-0002.png").empty())
      << "the form feed ends the one page";
}

}  // namespace
