// The head angular and linear patterns as the printer receives them: their
// length, framing and first commands, and what their raster block draws.
#include "patterns/angular.h"

#include <gtest/gtest.h>

#include "patterns/primitives.h"
#include "patterns/test_capture.h"

namespace {

const Bytes SETUP_10_1_0 = hex("1B 40 1B 2B 01 1B 28 47 01 00 01 1B 28 55 01 00 0A 1B 55 01 1B 28 65 02 00 00 00");
const Bytes RASTER_2_10 = hex("1B 2E 02 0A 0A 01 00 00");
const Bytes BLOCK_END_AND_CLOSING = hex("E3 0D 0A 1B 40");

struct AngularPattern {
  const char* label;
  void (*print)();
  size_t length;
  const char* first_commands;
  long black_dots, magenta_dots, cyan_dots;
};

// Dots: the black pattern has 69 runs of 50 bytes from the codes 1 to 4 and
// one run of 75 per row; the color pattern inks its 16 odd rows with cyan
// 30 + 60 + 30 and magenta 38 + 38 bytes; the linear pattern has 16 black
// rows of 6 x 40 bytes and 16 magenta rows of 5 x 40 + 30.
const AngularPattern ANGULAR_PATTERNS[] = {
    {"Black Head Angular Adjustment", print_black_angular_pattern, 1577,
     "80 52 90 01 22 CF FF  80 52 B0 04 22 CF FF  80 52 D0 07 22 B6 FF 61", (69 * 50 + 128 * 75) * 8, 0, 0},
    {"Color Head Angular Adjustment", print_color_angular_pattern, 1222,
     "82 52 90 06 22 E3 00  81 52 80 07 22 DB 00", 0, 16 * 76 * 8, 16 * 120 * 8},
    {"Head Linear Adjustment( BK-M )", print_linear_pattern, 1335, "80 52 00 00 22 D9 FF 22 ED 00",
     16 * 240 * 8, 16 * 230 * 8, 0},
};

TEST(AngularPatterns, FramedAndDrawnAsTheAdjustmentExpects) {
  for (const AngularPattern& p : ANGULAR_PATTERNS) {
    SCOPED_TRACE(p.label);
    const Bytes sent = sent_by(p.print);
    const Bytes head = concat({text_bytes(p.label), hex("0A"), SETUP_10_1_0, RASTER_2_10});
    EXPECT_EQ(sent.size(), p.length);
    ASSERT_TRUE(starts_with(sent, head));
    EXPECT_TRUE(starts_with(sent, hex(p.first_commands), head.size()));
    EXPECT_TRUE(ends_with(sent, BLOCK_END_AND_CLOSING));

    const RasterBlock block = read_raster_block(sent, head.size());
    EXPECT_EQ(block.error, "");
    EXPECT_EQ(block.end, sent.size() - 4) << "the block ends just before 0D 0A 1B 40";
    EXPECT_EQ(block.rows, 128);
    EXPECT_EQ(block.dots[0], p.black_dots);
    EXPECT_EQ(block.dots[1], p.magenta_dots);
    EXPECT_EQ(block.dots[2], p.cyan_dots);
  }
}

// Rows alternate: blank and inked colour rows, black and magenta linear rows.
TEST(AngularPatterns, SecondRowsStartAsTheirKind) {
  const size_t color_head = 29 + 1 + 27 + 8, linear_head = 30 + 1 + 27 + 8;
  const size_t color_row = 5 * 7 + 1, linear_black_row = 4 + 6 * 6 + 1;
  EXPECT_TRUE(starts_with(sent_by(print_color_angular_pattern), hex("82 52 90 06 22 E3 FF"),
                          color_head + color_row));
  EXPECT_TRUE(starts_with(sent_by(print_linear_pattern), hex("81 52 F0 00 22 D9 FF"),
                          linear_head + linear_black_row));
}

TEST(DrawAngularRows, OnlyZeroEndsASequenceAndUnknownCodesDrawNothing) {
  const int codes[] = {1, 7, -2, 6, 5, 0, 3, 0};
  EXPECT_EQ(sent_by([&] { draw_angular_rows(codes); }),
            hex("80 52 90 01 22 CF FF  80 52 D0 07 22 B6 FF 61"));
}

TEST(DrawAngularRows, EachCodeDrawsItsRun) {
  const struct {
    int code;
    const char* bytes;
  } cases[] = {
      {1, "80 52 90 01 22 CF FF"}, {2, "80 52 58 02 22 CF FF"},    {3, "80 52 B0 04 22 CF FF"},
      {4, "80 52 78 05 22 CF FF"}, {5, "80 52 D0 07 22 B6 FF 61"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const int codes[] = {c.code, 0};
    EXPECT_EQ(sent_by([&] { draw_angular_rows(codes); }), hex(c.bytes));
  }
}

// Rows per sequence: one for each code 5.
TEST(DrawAngularRows, SequencesDrawTheirRows) {
  const struct {
    const char* name;
    const int* codes;
    int rows;
  } cases[] = {
      {"ANGULAR_START", ANGULAR_START, 1},
      {"ANGULAR_ROWS_A", ANGULAR_ROWS_A, 15},
      {"ANGULAR_ROWS_B", ANGULAR_ROWS_B, 15},
      {"ANGULAR_END", ANGULAR_END, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes sent = sent_by([&] {
      draw_angular_rows(c.codes);
      raster_end();
    });
    const RasterBlock block = read_raster_block(sent, 0);
    EXPECT_EQ(block.error, "");
    EXPECT_EQ(block.rows, c.rows);
  }
}

}  // namespace
