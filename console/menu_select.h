// The vertical menu selector and the value spinner.
#pragma once

#include <cstdint>

// A list of `count` items from (col, first_row) in bright fg on bg, the first
// highlighted.  Up, Down and Space move the highlight with wrap-around.
// Returns the highlighted index on Enter, KEY_ESC or KEY_CTRL_J; an empty
// list (count below 1) returns KEY_ESC at once without drawing.
int16_t menu_select(int col, int first_row, const char* const* items, int count, int fg, int bg);

// A signed value at (col, row) in "%3d", stepped by Up and Down between low
// and high.  Returns the value on Enter, or KEY_ESC.
int16_t spin_value(int16_t low, int16_t high, int col, int row, int16_t start);
