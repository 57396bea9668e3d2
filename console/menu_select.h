// The vertical menu selector and the value spinner.
#pragma once

#include <cstdint>

// A list of `count` items from (col, first_row) in bright fg on bg, the first
// highlighted.  Up, Down and Space move the highlight with wrap-around.
// Returns the highlighted index on Enter, KEY_ESC or KEY_CTRL_J; an empty
// list (count below 1) returns KEY_ESC at once without drawing.  Keys typed
// before the list is drawn are discarded (flush_keyboard): only keys typed
// at the menu choose.
int16_t menu_select(int col, int first_row, const char* const* items, int count, int fg, int bg);

// The range of the signed EEPROM byte every spinner value is stored in.  The
// spinner never steps outside it, so the value confirmed is the value the
// printer keeps.
constexpr int16_t SPIN_BYTE_MIN = -128;
constexpr int16_t SPIN_BYTE_MAX = 127;

// A signed value at (col, row) in "%3d", stepped by Up and Down between low
// and high.  A start value outside the bounds is shown as it is, and a step
// is refused only at the bound in its direction, or at the end of the byte
// range.  Returns the value on Enter, or KEY_ESC.  As menu_select, it
// discards the keys typed before the value is shown.
int16_t spin_value(int16_t low, int16_t high, int col, int row, int16_t start);
