// The destination grid selector: a list laid out in up to three columns of
// `rows` items, walked in list order with Up/Down and in reading order with
// Left/Right.
#pragma once

#include <cstdint>

// Item i stands at (x0 + (i / rows) * step, y0 + i % rows).  Returns the
// highlighted index on Enter, KEY_ESC or KEY_CTRL_J, taking only keys typed
// once the grid is drawn (flush_keyboard).  `count` should lie
// between (columns - 1) * rows + 1 and columns * rows.  Other grids are made
// safe: items beyond columns * rows are not shown, a smaller count uses only
// the columns it fills, and an empty grid (count, rows or columns below 1)
// returns KEY_ESC at once without drawing.
int16_t pair_select(int x0, int y0, const char* const* items, int count, int rows, int columns,
                    int step, int fg, int bg);
