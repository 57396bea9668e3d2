// The head angular and head linear check patterns: one label line, one
// raster block of 128 rows in raster mode 2, and the printer initialised
// again at the end.
#pragma once

// The black head angular pattern is drawn from these code sequences, each
// ended by a 0.  Codes 1 to 4 put a solid black run of 50 bytes on the
// current row at 400, 600, 1200 or 1400; code 5 puts a run of 75 bytes at
// 2000 and moves to the next row.
inline constexpr int ANGULAR_START[] = {1, 3, 5, 0};
inline constexpr int ANGULAR_ROWS_A[] = {5, 5, 4, 5, 5, 2, 5, 3, 5, 5, 5, 4,
                                         5, 1, 5, 5, 3, 5, 5, 5, 2, 4, 5, 0};
inline constexpr int ANGULAR_ROWS_B[] = {5, 5, 3, 5, 5, 1, 5, 4, 5, 5, 5, 3,
                                         5, 2, 5, 5, 4, 5, 5, 5, 1, 3, 5, 0};
inline constexpr int ANGULAR_END[] = {5, 5, 4, 5, 5, 2, 5, 3, 5, 5, 0};

// The raster commands of `codes`, code by code, up to the 0 that ends them.
// A code outside 1 to 5 draws nothing and does not end the sequence.
void draw_angular_rows(const int* codes);

void print_black_angular_pattern();
// Rows of cyan, magenta, cyan, magenta, cyan runs, every other row blank.
void print_color_angular_pattern();
// Combs of black and magenta runs on alternate rows ("BK-M").
void print_linear_pattern();
