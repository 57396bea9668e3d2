// The pieces that the head gap, bi-d and uni-d adjustment screens are built
// from.  Each screen procedure stays in its own file; only what reads the
// same in all three lives here.
#include "adjust/series_adjustment.h"

#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/menu_select.h"
#include "console/screen.h"
#include "link/record.h"
#include "platform/terminal.h"

void draw_menu_title(const char* title, int col) {
  clear_screen();
  bright(3);
  put_at(col, 5, "%s", title);
}

void run_adjustment_menu(const char* title, const char* const items[3],
                         void (*const procedures[3])()) {
  const int col = list_column(items, 3);
  for (;;) {
    flush_keyboard();
    draw_menu_title(title, col);
    const int16_t choice = menu_frame(HELP_PREVIOUS, 10, items, 3);
    if (choice == KEY_ESC) return;
    if (choice >= 0 && choice < 3) procedures[choice]();
  }
}

bool confirmed() {
  flush_keyboard();  // a series is printed only on an Enter typed at this screen
  for (;;) {
    const int16_t key = read_key();
    if (key == KEY_ENTER) return true;
    if (key == KEY_ESC) return false;
  }
}

void print_series(void (*set_adjust)(int16_t, int16_t), int16_t selector, void (*pattern)(int),
                  int16_t present, const int16_t* steps, int count) {
  const RecordSeries series;  // the values sent are the patterns' own, for a while
  for (int i = 0; i < count; i++) {
    const int16_t value = static_cast<int16_t>(present + steps[i]);
    set_adjust(selector, value);
    pattern(value);
  }
  record_series_back();
  set_adjust(selector, present);
}

int16_t spin_stored_value(int16_t low, int16_t high, int16_t address) {
  prepare_printer();
  bright(6);
  return spin_value(low, high, 38, 12, eeprom_read(address));
}

void show_stored_value(int col, const char* name, int16_t address) {
  clear_screen();
  bright(7);
  put_at(col, 10, "As %s's data, ", name);
  bright(6);
  ansi_printf("%+02d", eeprom_read(address));
  bright(7);
  ansi_printf(" has been written in EEPROM.\n");
  wait_for_previous();
}
