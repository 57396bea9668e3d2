// The head angular and head linear check patterns.  All three share one
// setup (unit 10, one direction, dot size 0) and raster mode 2 at density
// 10, and each moves the paper 128 raster rows.
#include "patterns/angular.h"

#include "link/record.h"

#include "patterns/primitives.h"

namespace {

constexpr int SOLID = 0xFF;
constexpr int BLANK = 0x00;

constexpr int UNIT = 10;
constexpr int RASTER_MODE = 2;

// Both patterns of this file have 32 rows, each followed by a move of 4.
constexpr int ROWS = 32;
constexpr int ROW_ADVANCE = 4;

// What one angular code draws.
struct AngularRun {
  int x;
  int length;
  bool ends_row;
};
constexpr AngularRun ANGULAR_RUNS[] = {
    {400, 50, false}, {600, 50, false}, {1200, 50, false}, {1400, 50, false}, {2000, 75, true},
};

// The five runs of a color head angular row, left to right.
struct ColourRun {
  int colour;
  int x;
  int length;
};
constexpr ColourRun COLOR_ANGULAR_ROW[] = {
    {CYAN, 1680, 30}, {MAGENTA, 1920, 38}, {CYAN, 2040, 60}, {MAGENTA, 2336, 38}, {CYAN, 2640, 30},
};

// The teeth of a linear comb: solid runs of 40 with blanks of 20 between.
constexpr int TOOTH = 40;
constexpr int TOOTH_GAP = 20;

void begin_pattern(const char* label) {
  pattern_label("%s", label);
  pattern_setup(UNIT, 1, 0);
  raster_begin(RASTER_MODE, UNIT);
}

void end_pattern() {
  raster_end();
  pattern_close();
}

void comb(int teeth) {
  for (int i = 0; i < teeth; i++) {
    fill_run(TOOTH, SOLID);
    fill_run(TOOTH_GAP, BLANK);
  }
}

}  // namespace

void draw_angular_rows(const int* codes) {
  for (; *codes != 0; codes++) {
    if (*codes < 1 || *codes > 5) continue;
    const AngularRun& run = ANGULAR_RUNS[*codes - 1];
    select_colour(BLACK);
    move_x(run.x);
    fill_run(run.length, SOLID);
    if (run.ends_row) advance_rows(1);
  }
}

void print_black_angular_pattern() {
  record_pattern("black head angular");
  begin_pattern("Black Head Angular Adjustment");
  draw_angular_rows(ANGULAR_START);
  for (int i = 0; i < 4; i++) {
    draw_angular_rows(ANGULAR_ROWS_A);
    draw_angular_rows(ANGULAR_ROWS_B);
  }
  draw_angular_rows(ANGULAR_END);
  end_pattern();
}

void print_color_angular_pattern() {
  record_pattern("color head angular");
  begin_pattern("Color Head Angular Adjustment");
  for (int i = 0; i < ROWS; i++) {
    // Even rows send the same commands with blank data.
    const int value = i % 2 == 1 ? SOLID : BLANK;
    for (const ColourRun& run : COLOR_ANGULAR_ROW) {
      select_colour(run.colour);
      move_x(run.x);
      fill_run(run.length, value);
    }
    advance_rows(ROW_ADVANCE);
  }
  end_pattern();
}

void print_linear_pattern() {
  record_pattern("head linear");
  begin_pattern("Head Linear Adjustment( BK-M )");
  for (int i = 0; i < ROWS; i++) {
    if (i % 2 == 1) {
      select_colour(MAGENTA);
      move_x(240);
      comb(5);
      fill_run(30, SOLID);
    } else {
      select_colour(BLACK);
      move_x(0);
      comb(6);
    }
    advance_rows(ROW_ADVANCE);
  }
  end_pattern();
}
