// Screen conventions shared by every screen: the ANSI driver's operations,
// the colour numbers, and centred placement of texts.
//
// Colour numbers are the eight ANSI colours (0 black, 1 red, 2 green,
// 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white); foregrounds are always
// written bright.  Direct output has its own 16-colour state, set by the
// caller with set_notice() before each notice.
#pragma once

#include <cstdint>

// The ANSI stream operations.
void clear_screen();                  // "\e[2J"
void cursor_off();                    // "\e[>5h"
void cursor_on();                     // "\e[>5l"
void bright(int fg);                  // "\e[1;3%dm"
void background(int bg);              // "\e[4%dm"
void bright_on(int fg, int bg);       // "\e[1;3%d;4%dm"
void reverse(int fg);                 // "\e[7;3%dm"
void reset_colours();                 // "\e[1;37;40m"

// Direct-output colours (PC palette: foreground, background).
struct NoticeColours {
  uint8_t fg;
  uint8_t bg;
};
constexpr NoticeColours NOTICE_WARNING = {4, 15};  // red on bright white
constexpr NoticeColours NOTICE_INFO = {1, 11};     // blue on bright cyan
void set_notice(NoticeColours colours);

// Text at (column, row) on the ANSI stream, printf-style.
void put_at(int col, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Centring: the text starts at column 40 - floor(length / 2).
void put_centered(const char* text, int row);
void put_centered_pair(const char* first, const char* second, int row);
void put_centered_direct(const char* text, int row);
// Erases a row: 79 spaces centred on it, in the current colours.
void erase_row(int row);

// Left column of a vertical list: 40 - floor(L / 2), L the longest of the
// first `count` items.
int list_column(const char* const* items, int count);
