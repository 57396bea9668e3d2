// The vertical menu selector and the value spinner: the two widgets every
// screen waits in.  Each draws, reads keys until a deciding key, and returns
// the choice or the key; nothing is kept between calls.
#include "console/menu_select.h"

#include <cstdint>

#include "console/keys.h"
#include "console/screen.h"

namespace {

void draw_item(int col, int first_row, const char* const* items, int i) {
  put_at(col, first_row + i, "%s", items[i]);
}

// Highlighted: reverse video with the item's colour.
void highlight(int col, int first_row, const char* const* items, int i, int fg) {
  reverse(fg);
  draw_item(col, first_row, items, i);
}

// Back to bright fg on bg, the item rewritten at its place.
void unhighlight(int col, int first_row, const char* const* items, int i, int fg, int bg) {
  bright_on(fg, bg);
  draw_item(col, first_row, items, i);
}

void draw_value(int col, int row, int16_t value) { put_at(col, row, "%3d", value); }

}  // namespace

int16_t menu_select(int col, int first_row, const char* const* items, int count, int fg, int bg) {
  if (count < 1) return KEY_ESC;  // nothing to choose from

  bright(fg);
  background(bg);
  for (int i = 0; i < count; i++) draw_item(col, first_row, items, i);
  int current = 0;
  highlight(col, first_row, items, current, fg);
  bright_on(fg, bg);
  flush_keyboard();  // a choice is made on the menu as it stands, by keys typed from now on

  int16_t result = KEY_ESC;
  for (bool decided = false; !decided;) {
    int16_t key = read_key();
    switch (key) {
      case KEY_ESC:
      case KEY_CTRL_J:
        result = key;
        decided = true;
        break;
      case KEY_ENTER:
        result = static_cast<int16_t>(current);
        decided = true;
        break;
      case KEY_DOWN:
      case KEY_SPACE:
        unhighlight(col, first_row, items, current, fg, bg);
        current = current == count - 1 ? 0 : current + 1;
        highlight(col, first_row, items, current, fg);
        break;
      case KEY_UP:
        unhighlight(col, first_row, items, current, fg, bg);
        current = current == 0 ? count - 1 : current - 1;
        highlight(col, first_row, items, current, fg);
        break;
      default:
        break;
    }
  }
  bright_on(fg, bg);
  return result;
}

int16_t spin_value(int16_t low, int16_t high, int col, int row, int16_t start) {
  int16_t value = start;
  draw_value(col, row, value);
  flush_keyboard();  // the value confirmed is one the technician saw
  for (;;) {
    switch (read_key()) {
      case KEY_ESC:
        return KEY_ESC;
      case KEY_ENTER:
        return value;
      case KEY_UP:
        // A step is refused only at the bound in its direction, and at the
        // end of the byte the value is stored in: past it the printer would
        // keep another value than the one confirmed.
        if (value != high && value < SPIN_BYTE_MAX) value++;
        draw_value(col, row, value);
        break;
      case KEY_DOWN:
        if (value != low && value > SPIN_BYTE_MIN) value--;
        draw_value(col, row, value);
        break;
      default:
        break;
    }
  }
}
