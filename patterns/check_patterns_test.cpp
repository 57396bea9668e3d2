// The gap, bi-d and uni-d patterns as the printer receives them: length,
// label, framing and first commands, what each raster block draws, and a
// drawing that does not depend on the trial value.
#include "patterns/check_patterns.h"

#include <gtest/gtest.h>

#include <string>

#include "patterns/test_capture.h"
#include "testing/pattern_bytes_fixture.h"

namespace {

const Bytes RASTER_HEAD_3 = hex("1B 2E 03");  // ESC . 3: the start of every block here
const Bytes CLOSING = hex("0D 0A 1B 40");

struct Block {
  int colour;
  int rows;
  long dots;
};

struct CheckPattern {
  const char* name;
  std::function<void(int value)> print;
  const char* label;  // for value 0
  size_t length;
  const char* start;  // the bytes just after the label and its 0x0A
  std::vector<Block> blocks;
};

// A gap block: three rules of 16 dots, 20 moves of 2 rows.  Bi-d: three
// groups of ten dots, three times 63 or 127 rows.  Uni-d: three rules of ten
// dots, then 60 rows at unit 20 and 127 at unit 10.
const CheckPattern CHECK_PATTERNS[] = {
    {"gap 200", [](int v) { print_gap_pattern(200, v); }, "   LQ Mode GAP Pattern : Data = 0", 1109,
     "1B 40 1B 2B 01 1B 28 47 01 00 01 1B 28 55 01 00 05 1B 55 01 1B 28 65 02 00 00 02 "
     "1B 28 73 01 00 00 1B 2E 03 05 05 01 00 00 80 22 00 80 22 F8 00",
     {{0, 40, 48}, {1, 40, 48}, {0, 40, 48}}},
    {"gap 100", [](int v) { print_gap_pattern(100, v); }, "   SLQ Mode GAP Pattern : Data = 0", 1110,
     "1B 40 1B 2B 01 1B 28 47 01 00 01 1B 28 55 01 00 05 1B 55 01 1B 28 65 02 00 00 02 "
     "1B 28 73 01 00 02 1B 2E 03 05 05 01 00 00 80",
     {{0, 40, 48}, {1, 40, 48}, {0, 40, 48}}},
    {"bi-d 400", print_bid_fast_pattern, "   400CPS Bi-d Check Pattern : Data = 0", 426,
     "1B 40 1B 2B 01 1B 28 47 01 00 01 1B 28 55 01 00 14 1B 55 00 1B 28 65 02 00 00 00 "
     "1B 2E 03 14 14 01 00 00 80 24 02 00 00 08",
     {{0, 189, 30}}},
    {"bi-d 200", print_bid_200_pattern, "   200CPS Bi-d Check Pattern : Data = 0", 678,
     "1B 40 1B 2B 01 1B 28 47 01 00 01 1B 28 55 01 00 0A 1B 55 00 1B 28 65 02 00 00 00 "
     "1B 2E 03 0A 0A 01 00 00 80 26 04 00 00 00 00 08",
     {{0, 381, 30}}},
    {"uni-d", print_unid_pattern, "    Uni-d Check Pattern : Data = 0", 928,
     "1B 33 1E 1B 28 47 01 00 01 1B 55 01 1B 28 55 01 00 14 1B 2E 03 14 14 01 00 00 80 22 00 80 22 00 00",
     {{0, 60, 30}, {0, 127, 30}, {0, 60, 30}}},
};

TEST(CheckPatterns, FramedAndDrawnAsTheAdjustmentsExpect) {
  for (const CheckPattern& p : CHECK_PATTERNS) {
    SCOPED_TRACE(p.name);
    const Bytes sent = sent_by([&] { p.print(0); });
    const Bytes label = concat({text_bytes(p.label), hex("0A")});
    EXPECT_EQ(sent.size(), p.length);
    ASSERT_TRUE(starts_with(sent, label));
    EXPECT_TRUE(starts_with(sent, hex(p.start), label.size()));
    EXPECT_TRUE(ends_with(sent, CLOSING));

    // Each block: its header, then commands up to 0xE3; the next block or
    // the closing bytes follow at once.
    size_t at = label.size();
    for (const Block& expected : p.blocks) {
      const size_t header = find_after(sent, RASTER_HEAD_3, at);
      ASSERT_NE(header, std::string::npos);
      const RasterBlock block = read_raster_block(sent, header + 5);
      EXPECT_EQ(block.error, "");
      EXPECT_EQ(sent[header + 5], 0x80 + expected.colour);
      EXPECT_EQ(block.rows, expected.rows);
      EXPECT_EQ(block.dots[expected.colour], expected.dots);
      at = block.end;
    }
    EXPECT_EQ(at, sent.size() - CLOSING.size());
  }
}

// Every pattern, every byte, against the fixture built from the documented
// commands: a blank stretch one byte short changes no length and no count
// of dots, only where the dots fall.
TEST(CheckPatterns, EveryByteAsDocumented) {
  const struct {
    const char* name;
    std::function<void(int value)> print;
    std::function<Bytes(int value)> fixture;
  } cases[] = {
      {"gap 200", [](int v) { print_gap_pattern(200, v); }, pattern_bytes::gap_200_pattern},
      {"gap 100", [](int v) { print_gap_pattern(100, v); }, pattern_bytes::gap_100_pattern},
      {"bi-d 400", print_bid_fast_pattern, pattern_bytes::bid_fast_pattern},
      {"bi-d 200", print_bid_200_pattern, pattern_bytes::bid_200_pattern},
      {"uni-d", print_unid_pattern, pattern_bytes::unid_pattern},
  };
  for (const auto& c : cases) {
    for (int value : {0, -3, 12}) {
      SCOPED_TRACE(std::string(c.name) + " value " + std::to_string(value));
      EXPECT_EQ(sent_by([&] { c.print(value); }), c.fixture(value));
    }
  }
}

// The value shows on the label only, with its sign; the drawing is the same.
TEST(CheckPatterns, ValueLabelsThePatternOnly) {
  for (const CheckPattern& p : CHECK_PATTERNS) {
    const Bytes at_zero = sent_by([&] { p.print(0); });
    const std::string label_0 = p.label;
    for (int value : {-3, 12, -32}) {
      SCOPED_TRACE(std::string(p.name) + " value " + std::to_string(value));
      const std::string label = label_0.substr(0, label_0.size() - 1) + std::to_string(value);
      const Bytes sent = sent_by([&] { p.print(value); });
      ASSERT_TRUE(starts_with(sent, concat({text_bytes(label), hex("0A")})));
      EXPECT_TRUE(std::equal(sent.begin() + static_cast<long>(label.size()), sent.end(),
                             at_zero.begin() + static_cast<long>(label_0.size()), at_zero.end()));
    }
  }
}

// A block stands alone: its own setup, no line end after its 0xE3.
TEST(CheckPatterns, BlocksAreSelfContained) {
  const struct {
    const char* name;
    std::function<void()> body;
    size_t length;
    const char* start;
  } cases[] = {
      {"gap_block(1, 2)", [] { gap_block(1, 2); }, 357, "1B 40 1B 2B 01"},
      {"unid_block(10)", [] { unid_block(10); }, 341, "1B 33 1E"},
      {"unid_block(20)", [] { unid_block(20); }, 274, "1B 33 1E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes sent = sent_by(c.body);
    EXPECT_EQ(sent.size(), c.length);
    EXPECT_TRUE(starts_with(sent, hex(c.start)));
    EXPECT_EQ(sent.back(), 0xE3);
  }
}

}  // namespace
