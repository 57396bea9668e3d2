// A training's file: what it writes reads back, and a file it did not
// write (a key twice or missing, an offset beyond its limit) is refused.
#include "vprinter/training.h"

#include <gtest/gtest.h>

namespace {

const char* const GOOD =
    "# comment\nseed = 18446744073709551615\nrange = 5\nsealed = no\ntrue_gap_200 = -32\n"
    "true_gap_100 = 32\ntrue_bid_400 = 30\ntrue_bid_200 = -30\ntrue_unid = 0\n";

TEST(Training, FileReadsBackWhatItKeeps) {
  Training t;
  std::string error;
  ASSERT_TRUE(training_parse(GOOD, "t", &t, &error)) << error;
  EXPECT_EQ(t.seed, 18446744073709551615ull);
  EXPECT_EQ(t.range, 5);
  EXPECT_FALSE(t.sealed);
  const int expected[ADJUST_COUNT] = {-32, 32, 30, -30, 0};
  for (int a = 0; a < ADJUST_COUNT; ++a) EXPECT_EQ(t.truth.value[a], expected[a]) << a;
  Training again;
  ASSERT_TRUE(training_parse(training_text(t), "t", &again, &error)) << error;
  EXPECT_EQ(training_text(again), training_text(t));
}

TEST(Training, RefusesAFileItDidNotWrite) {
  const std::string good = GOOD;
  struct Case {
    std::string text;
    const char* says;
  };
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    return text.replace(text.find(from), from.size(), to);
  };
  const Case cases[] = {
      {with("true_bid_400 = 30", "true_bid_400 = 31"), "t:7: 'true_bid_400 = 31'"},
      {with("true_unid = 0", "true_unid = 0x1"), "t:9:"},
      {with("true_unid = 0", "true_gap_200 = 1"), "t:9: 'true_gap_200 = 1'"},
      {with("true_unid = 0\n", ""), "t: an incomplete training"},
      {with("sealed = no", "sealed = maybe"), "t:4:"},
      {with("seed = 18446744073709551615", "seed = -1"), "t:2:"},
      {with("seed = 18446744073709551615", "seed = 18446744073709551616"), "t:2:"},
      {with("range = 5", "range = 33"), "t:3:"},
      {good + "colour = red\n", "t:10:"},
      {good + "true_unid = 0 1\n", "t:10: not a line of a training"},
  };
  for (const Case& c : cases) {
    Training t;
    std::string error;
    EXPECT_FALSE(training_parse(c.text, "t", &t, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
  }
}

// The draw is this code's own: a seed gives these offsets everywhere.
TEST(Training, DrawIsTheSameOnEveryMachine) {
  const TrueOffsets t = training_draw(42, 32);
  const TrueOffsets narrow = training_draw(42, 3);
  for (int a = 0; a < ADJUST_COUNT; ++a) {
    EXPECT_LE(std::abs(t.value[a]), ADJUSTMENTS[a].offset_limit);
    EXPECT_LE(std::abs(narrow.value[a]), 3);
  }
  EXPECT_EQ(narrow.value[0], 2);  // as drawn when the generator was written
  EXPECT_EQ(narrow.value[4], 3);
}

}  // namespace
