// The primitives as the printer receives them: every byte, the 0x00s of the
// formatted writes included, nothing added.
#include "patterns/primitives.h"

#include <gtest/gtest.h>

#include "patterns/test_capture.h"

namespace {

// One primitive call and the bytes it must put on the port; sent_by runs the body and hex() parses
// the expectation.
struct Case {
  const char* name;
  std::function<void()> body;
  // Two-digit hex pairs separated by blanks; hex() stops at the first text it cannot read as one,
  // so a typo shortens the expectation.
  const char* bytes;
};

TEST(PatternPrimitives, SendExactlyTheirBytes) {
  // Count bytes are 257 minus the run length: fill_run(200) sends a run of 128 (257 - 128 = 0x81),
  // then the remaining 72 (257 - 72 = 0xB9). move_x sends the low byte first: 2640 = 10 * 256 + 80
  // gives 50 0A.
  const Case cases[] = {
      {"fill_run(1, 0xFF)", [] { fill_run(1, 0xFF); }, "22 00 FF"},
      {"fill_run(2, 0xFF)", [] { fill_run(2, 0xFF); }, "22 FF FF"},
      {"fill_run(50, 0xFF)", [] { fill_run(50, 0xFF); }, "22 CF FF"},
      {"fill_run(75, 0xFF)", [] { fill_run(75, 0xFF); }, "22 B6 FF"},
      {"fill_run(128, 0x00)", [] { fill_run(128, 0x00); }, "22 81 00"},
      {"fill_run(-1, 0xFF)", [] { fill_run(-1, 0xFF); }, ""},
      {"fill_run(0, 0xFF)", [] { fill_run(0, 0xFF); }, ""},
      {"fill_run(129, 0x55)", [] { fill_run(129, 0x55); }, "22 81 55 22 00 55"},
      {"fill_run(200, 0x55)", [] { fill_run(200, 0x55); }, "22 81 55 22 B9 55"},
      {"blank_run(45)", [] { blank_run(45); }, "22 D3 00"},
      {"blank_run(120)", [] { blank_run(120); }, "22 88 00"},
      {"move_x(2640)", [] { move_x(2640); }, "52 50 0A"},
      {"move_x(0)", [] { move_x(0); }, "52 00 00"},
      {"move_x(400)", [] { move_x(400); }, "52 90 01"},
      {"dot_rule(1, 9)", [] { dot_rule(1, 9); }, "22 00 80 22 F8 00"},
      {"dot_rule(1, 1)", [] { dot_rule(1, 1); }, "22 00 80 22 00 00"},
      {"dot_rule(2, 3)", [] { dot_rule(2, 3); }, "22 00 80 22 FE 00 22 00 80 22 FE 00"},
      {"dot_group_24(2)", [] { dot_group_24(2); }, "24 02 00 00 08 24 02 00 00 08"},
      {"dot_group_40(1)", [] { dot_group_40(1); }, "26 04 00 00 00 00 08"},
      {"select_colour(2)", [] { select_colour(2); }, "82"},
      {"advance_rows(4)", [] { advance_rows(4); }, "64"},
      {"advance_rows_stream(3)", [] { advance_rows_stream(3); }, "61 61 61"},
      {"raster_end()", [] { raster_end(); }, "E3"},
      {"pattern_setup(10, 1, 0)", [] { pattern_setup(10, 1, 0); },
       "1B 40 1B 2B 01 1B 28 47 01 00 01 1B 28 55 01 00 0A 1B 55 01 1B 28 65 02 00 00 00"},
      {"pattern_setup(5, 1, 2)", [] { pattern_setup(5, 1, 2); },
       "1B 40 1B 2B 01 1B 28 47 01 00 01 1B 28 55 01 00 05 1B 55 01 1B 28 65 02 00 00 02"},
      {"raster_begin(3, 20)", [] { raster_begin(3, 20); }, "1B 2E 03 14 14 01 00 00"},
      {"raster_begin(2, 10)", [] { raster_begin(2, 10); }, "1B 2E 02 0A 0A 01 00 00"},
      {"pattern_close()", [] { pattern_close(); }, "0D 0A 1B 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole vectors are compared, so an extra, missing or reordered byte fails. Each call of
    // sent_by has its own recording printer, so no bytes carry over between cases.
    EXPECT_EQ(sent_by(c.body), hex(c.bytes));
  }
}

// Each run expands to exactly the bytes asked for, whatever its length.
TEST(PatternPrimitives, FillRunExpandsToItsCount) {
  // The counts straddle the 128-byte run limit: 129 leaves a single byte, sent as a literal, and
  // 300 splits into 128 + 128 + 44.
  for (int count : {1, 2, 3, 50, 127, 128, 129, 256, 300}) {
    SCOPED_TRACE(count);
    const Bytes sent = sent_by([count] {
      // read_raster_block reports an error for data before a colour and for a block without 0xE3,
      // so the run is wrapped in both.
      select_colour(0);
      fill_run(count, 0x0F);
      raster_end();
    });
    // Offset 0, because no raster_begin header precedes the commands.
    const RasterBlock block = read_raster_block(sent, 0);
    EXPECT_EQ(block.error, "");
    EXPECT_EQ(block.data_bytes, count);
    // 0x0F has four bits set, so 300 bytes make 1200 dots.
    EXPECT_EQ(block.dots[0], 4L * count);
  }
}

TEST(PatternPrimitives, LabelIsItsTextThenALineFeedAsIs) {
  // The line feed must arrive as a lone 0x0A, with no carriage return added.
  EXPECT_EQ(sent_by([] { pattern_label("   %s : Data = %d", "200CPS", -3); }),
            text_bytes("   200CPS : Data = -3\n"));
}

// The stream and the byte path reach the printer in program order.
TEST(PatternPrimitives, BothPathsArriveInProgramOrder) {
  // Stream and byte path alternate with distinct bytes: if the stream held its output back, 61 61
  // would arrive after 62.
  EXPECT_EQ(sent_by([] {
              raster_begin(3, 5);      // stream
              select_colour(1);        // byte path
              advance_rows_stream(2);  // stream
              advance_rows(2);         // byte path
              raster_end();            // byte path
              pattern_close();         // byte path, then stream
            }),
            hex("1B 2E 03 05 05 01 00 00 81 61 61 62 E3 0D 0A 1B 40"));
}

}  // namespace
