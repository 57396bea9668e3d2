// The printer's built-in text font: 5 x 7 dot glyphs for the printable ASCII
// characters, drawn by the page renderer for label lines.
#pragma once

#include <cstdint>

constexpr int FONT_COLUMNS = 5;
constexpr int FONT_ROWS = 7;

// The glyph of `ch` as five columns, left to right; bit 0 of a column is the
// top row.  Null for a character outside 0x20 to 0x7E.
const uint8_t* font_glyph(uint8_t ch);
