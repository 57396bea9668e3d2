// The destination lists as the destination screens show them: every label
// exactly, in order, with its group, both models in one table.
#include "model/model_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Compares the built table row by row with a second, separately typed copy of both lists, so a
// changed label, group or order in one place alone fails. The tests that read the table call
// build_model_table first and so don't depend on each other's order.
struct Expected {
  const char* label;
  int group;
};

const Expected MODEL_A_LIST[] = {
    {"Japan", 0}, {"TESSA", 0}, {"QOB", 1}, {"QOB( Latin Countries )", 1}, {"QOC", 1},
    {"QOD", 1}, {"QOF", 1}, {"QOH", 2}, {"QOJ", 2}, {"QOK", 2}, {"QOM", 2}, {"QON", 2},
    {"QON( Nordic countries )", 2}, {"Euro Std.", 2}, {"QON( Middle East )", 3}, {"QOR", 4},
    {"Russia", 5}, {"Thai", 6}, {"China", 7}, {"Korea", 8}, {"Kanmore", 9},
};

const Expected MODEL_B_LIST[] = {
    {"Japan", 0}, {"QOB", 1}, {"QOB( Latin Countries )", 1}, {"QOC", 1}, {"QOD", 1},
    {"QOF", 1}, {"QOH", 2}, {"QOJ", 2}, {"QOK", 2}, {"QOM", 2}, {"QON", 2},
    {"QON( Nordic countries )", 2}, {"EURO", 2}, {"QON( Middle East )", 3}, {"QOR", 3},
    {"QOT", 3}, {"QYV", 4}, {"Kanmore", 5},
};

// The caller must make sure that both arrays hold count rows; the static_asserts in the tests do
// this for the expected lists.
void expect_rows(const DestinationRecord* rows, const Expected* expected, int count) {
  for (int i = 0; i < count; i++) {
    SCOPED_TRACE("row " + std::to_string(i));
    // The label is a terminated text inside its field, not just a prefix.
    ASSERT_NE(std::memchr(rows[i].label, '\0', sizeof rows[i].label), nullptr);
    // Reads up to a terminator, so it relies on the fatal check before it.
    EXPECT_STREQ(rows[i].label, expected[i].label);
    EXPECT_EQ(rows[i].group, expected[i].group);
  }
}

// Holds as long as nothing in the test program sets ModelCode first; building the table doesn't.
TEST(ModelTable, NoModelIsChosenAtStart) { EXPECT_EQ(ModelCode, MODEL_NONE); }

TEST(ModelTable, ModelAListFromTheFirstRow) {
  static_assert(std::size(MODEL_A_LIST) == MODEL_A_ROWS && MODEL_A_ROWS == 21);
  DestinationRecord* table = build_model_table();
  EXPECT_EQ(table, ModelTable);
  expect_rows(table, MODEL_A_LIST, MODEL_A_ROWS);
}

TEST(ModelTable, ModelBListStartsTwentyOneRowsIn) {
  static_assert(std::size(MODEL_B_LIST) == MODEL_B_ROWS && MODEL_B_ROWS == 18);
  static_assert(MODEL_B_OFFSET == 21);
  DestinationRecord* table = build_model_table();
  expect_rows(table + MODEL_B_OFFSET, MODEL_B_LIST, MODEL_B_ROWS);
}

// Guards the label size from both sides: 23 characters plus the terminator are exactly the 24
// bytes of the field. A longer label would be cut to 23 and still pass here, but the row
// comparisons would catch it.
TEST(ModelTable, LongestLabelFillsTheFieldWithItsTerminator) {
  const DestinationRecord* table = build_model_table();
  size_t longest = 0;
  for (int i = 0; i < MODEL_A_ROWS + MODEL_B_ROWS; i++)
    longest = std::max(longest, std::strlen(table[i].label));
  EXPECT_EQ(longest, 23u);
  EXPECT_EQ(longest + 1, sizeof table[0].label);
  EXPECT_STREQ(table[12].label, "QON( Nordic countries )");
}

}  // namespace
