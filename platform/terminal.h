// The console: an 80 x 25 screen model and the two output paths that write
// on it, the ANSI stream and direct output, sharing one cursor.
//
// The ANSI stream is the program's standard output as a DOS console with an
// ANSI driver shows it: the driver's escape sequences ("\e[2J", "\e[>5h",
// "\e[>5l", SGR with 0, 1, 7, 30-37 and 40-47) are interpreted on the model,
// a line end goes to column 1 of the next row, the screen scrolls at the
// bottom.  Direct output writes text in a 16-colour PC attribute of its own;
// neither path changes the other's colour state.
//
// The model is what tests read.  The renderer (tty.h) shows it on the user's
// terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;

// One character cell.  `fg` and `bg` are what the user sees, in the PC
// text-mode palette (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, 8 to 15 their bright forms).  The ANSI attributes in
// force when the cell was written are kept as well, for tests that speak the
// screens' own colour numbers.
struct Cell {
  char ch = ' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
  bool direct = false;   // written by direct output
  uint8_t ansi_fg = 7;   // ANSI colour number 0-7 (ANSI cells)
  uint8_t ansi_bg = 0;   // ANSI colour number 0-7 (ANSI cells)
  bool bright = false;   // intensity attribute (ANSI cells)
  bool reverse = false;  // reverse video (ANSI cells)
};

// The ANSI driver's colour state.
struct AnsiState {
  uint8_t fg = 7;  // ANSI colour number
  uint8_t bg = 0;
  bool bright = false;
  bool reverse = false;
};

struct ScreenModel {
  Cell cells[SCREEN_ROWS][SCREEN_COLS];
  int col = 1;  // cursor, 1-based
  int row = 1;
  bool cursor_visible = true;
  AnsiState ansi;
  uint8_t direct_fg = 7;  // PC palette
  uint8_t direct_bg = 0;

  const Cell& at(int col, int row) const { return cells[row - 1][col - 1]; }
  // `len` characters from (col, row), clipped to the row.
  std::string text(int col, int row, int len) const;
  // The whole row, trailing blanks removed.
  std::string line(int row) const;
  // Column of the first occurrence of `needle` on `row`, or 0.
  int find(int row, std::string_view needle) const;
};

// The ANSI stream (standard output of the program).
void ansi_write(std::string_view text);
// printf-style text on the ANSI stream, formatted by the C library.
int ansi_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Direct console output in the direct-output colours (PC palette 0-15).
void direct_set_colours(int fg, int bg);
void direct_write(std::string_view text);

// Console services: move the cursor (1-based) and read it back.
void cursor_goto(int col, int row);
void cursor_where(int* col, int* row);

// The model as it stands.
const ScreenModel& screen_model();
// A fresh model: blank, white on black, cursor home and visible, the ANSI
// state and the direct colours at their start values, no escape pending.
void screen_reset();

// Shows the model on the user's terminal when a renderer is running
// (tty.h); does nothing otherwise.  Called before every wait.
void screen_present();

// The wait line: one line of the program's own on row WAIT_LINE_ROW, shown
// over the model (whose cells stay as the screens wrote them) while it is
// not empty; "" takes it away.  The renderer draws it (printer_wait.h sets
// it while the program waits for the printer).
constexpr int WAIT_LINE_ROW = 23;
void screen_set_wait_line(std::string_view text);
const std::string& screen_wait_line();
