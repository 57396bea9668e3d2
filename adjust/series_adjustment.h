// What the head gap, bi-directional and uni-directional adjustments share:
// the menu title, the wait of a print confirmation, a
// series of trial values with one check pattern each, the spinner of a value
// entry and the line that shows what the printer stored.
//
// Every value that goes to the printer is a signed 16-bit number; a trial
// value is the present value plus a step, computed in 16 bits and sent as
// computed.
#pragma once

#include <cstdint>

// A series ends with a form feed on the byte path.
constexpr uint16_t FORM_FEED = 0x0C;

// The top of a menu screen: clear; `title` in colour 3 at (`col`, 5),
// aligned with the menu below it (menu_frame draws the rest).
void draw_menu_title(const char* title, int col);

// The three-item menu of an adjustment, until Esc: flush_keyboard, the
// frame with `title` at the items' column, the items from row 10, and the
// procedure of the chosen item, after which the menu is drawn again; Ctrl+J
// only redraws it.  Returns with the screen as menu_select left it.
void run_adjustment_menu(const char* title, const char* const items[3], void (*const procedures[3])());

// Reads keys until Esc or Enter, ignoring the others; true on Enter.
bool confirmed();

// For each step: the trial value present + step goes to the printer with
// `set_adjust` (selector, value), then `pattern` (value) prints its check
// pattern while it is in force.  Afterwards the present value is sent back,
// so the printer ends the series with the value it had.
void print_series(void (*set_adjust)(int16_t selector, int16_t value), int16_t selector,
                  void (*pattern)(int value), int16_t present, const int16_t* steps, int count);

// The value entry's spinner: prepare_printer, then the value stored at
// `address` stepped in colour 6 at (38, 12) between low and high.  The chosen
// value, or KEY_ESC.
int16_t spin_stored_value(int16_t low, int16_t high, int16_t address);

// The confirmation of a value entry: "As <name>'s data, " at (`col`, 10) in
// colour 7, then the value read back from `address` in colour 6 with "%+02d"
// (what the printer stored, not what was chosen), then " has been written in
// EEPROM." in colour 7; then wait_for_previous.
void show_stored_value(int col, const char* name, int16_t address);
