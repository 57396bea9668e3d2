// The gap, bi-d and uni-d check patterns.  Every figure below is a spacing
// the technician reads on the printout: three groups of dots, the stretch
// of blank bytes between them, and the rows the paper moves after them.
#include "patterns/check_patterns.h"

#include "link/record.h"

#include "platform/port.h"
#include "patterns/primitives.h"

namespace {

constexpr int RASTER_MODE = 3;

// Head gap: unit 5, one direction, dot size 2.
constexpr int GAP_UNIT = 5;
constexpr int GAP_DOT_SIZE = 2;

// Bi-directional: both directions; three groups of ten dot groups, then
// three runs of row moves on the stream.
struct BidLayout {
  const char* speed;  // as the label names it
  const char* record; // as the service record names the adjustment
  int unit;
  void (*dot_group)(int count);
  int blank;          // blank_run parameter between the groups
  int rows;           // advance_rows_stream count, sent three times
};
constexpr BidLayout BID_FAST = {"400CPS", "bi-d 400 CPS", 20, dot_group_24, 45, 63};
constexpr BidLayout BID_200 = {"200CPS", "bi-d 200 CPS", 10, dot_group_40, 105, 127};

// Uni-directional blocks: line spacing 30 for every block.
constexpr int UNID_LINE_SPACING = 30;
struct UnidLayout {
  int gap;    // blank bytes after each dot
  int blank;  // blank_run parameter between the groups
  int rows;   // advance_rows_stream count after the groups
};
constexpr UnidLayout UNID_10 = {3, 117, 127};
constexpr UnidLayout UNID_20 = {1, 58, 60};

void print_bid_pattern(const BidLayout& layout, int value) {
  record_pattern(layout.record, value);
  pattern_label("   %s Bi-d Check Pattern : Data = %d", layout.speed, value);
  pattern_setup(layout.unit, 0, 0);
  raster_begin(RASTER_MODE, layout.unit);
  select_colour(BLACK);
  layout.dot_group(10);
  blank_run(layout.blank);
  layout.dot_group(10);
  blank_run(layout.blank);
  layout.dot_group(10);
  for (int i = 0; i < 3; i++) advance_rows_stream(layout.rows);
  raster_end();
  pattern_close();
}

}  // namespace

void print_gap_pattern(int speed, int value) {
  int speed_byte;
  record_pattern(speed == 200 ? "head gap 200 CPS" : "head gap 100 CPS", value);
  if (speed == 200) {
    pattern_label("   LQ Mode GAP Pattern : Data = %d", value);
    speed_byte = 0;
  } else {
    pattern_label("   SLQ Mode GAP Pattern : Data = %d", value);
    speed_byte = 2;
  }
  gap_block(BLACK, speed_byte);
  gap_block(MAGENTA, speed_byte);
  gap_block(BLACK, speed_byte);
  pattern_close();
}

void gap_block(int colour, int speed_byte) {
  pattern_setup(GAP_UNIT, 1, GAP_DOT_SIZE);
  prn_printf("\033(s");
  prn_printf("%c%c%c", 1, 0, speed_byte);
  raster_begin(RASTER_MODE, GAP_UNIT);
  select_colour(colour);
  dot_rule(16, 9);
  blank_run(120);
  dot_rule(16, 9);
  blank_run(120);
  dot_rule(16, 9);
  for (int i = 0; i < 20; i++) advance_rows(2);
  raster_end();
}

void print_bid_fast_pattern(int value) { print_bid_pattern(BID_FAST, value); }

void print_bid_200_pattern(int value) { print_bid_pattern(BID_200, value); }

void print_unid_pattern(int value) {
  record_pattern("uni-d", value);
  pattern_label("    Uni-d Check Pattern : Data = %d", value);
  unid_block(20);
  unid_block(10);
  unid_block(20);
  pattern_close();
}

void unid_block(int unit) {
  const UnidLayout& layout = unit == 10 ? UNID_10 : UNID_20;
  prn_printf("\033" "3%c", UNID_LINE_SPACING);  // ESC 3: line spacing
  prn_printf("\033(G");
  prn_printf("%c%c%c", 1, 0, 1);
  prn_printf("\033U%c", 1);
  prn_printf("\033(U");
  prn_printf("%c%c%c", 1, 0, unit);
  raster_begin(RASTER_MODE, unit);
  select_colour(BLACK);
  dot_rule(10, layout.gap);
  blank_run(layout.blank);
  dot_rule(10, layout.gap);
  blank_run(layout.blank);
  dot_rule(10, layout.gap);
  advance_rows_stream(layout.rows);
  raster_end();
}
