// The head gap adjustment screens.  The procedure keeps nothing: every
// screen reads the present values from the printer, and the printer keeps
// what set_gap_adjust last sent it.
#include "adjust/head_gap.h"

#include "adjust/series_adjustment.h"
#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "link/forward.h"
#include "model/eeprom_fields.h"
#include "patterns/check_patterns.h"
#include "platform/clock.h"
#include "platform/port.h"

namespace {

void gap_200_pattern(int value) { print_gap_pattern(200, value); }
void gap_100_pattern(int value) { print_gap_pattern(100, value); }

struct GapMode {
  const char* name;             // on the screens
  int16_t selector;             // of set_gap_adjust
  int16_t address;              // EEPROM byte the printer keeps the value in
  void (*pattern)(int value);   // "LQ Mode" or "SLQ Mode" check pattern
};

// Indexed by mode number - 1.
const GapMode GAP_MODES[] = {
    {"200 CPS", 1, eeprom_address("gap200"), gap_200_pattern},
    {"100 CPS", 2, eeprom_address("gap100"), gap_100_pattern},
};
const GapMode& MODE_200 = GAP_MODES[0];
const GapMode& MODE_100 = GAP_MODES[1];

// The series: the present value and its neighbours two steps away.
const int16_t SERIES_STEPS[] = {-2, 0, 2};

const char* const MENU_ITEMS[] = {
    "Printing out head Gap pattern",
    "Adjustment",
    "Reading out present adjustment data",
};
const char* const MODE_ITEMS[] = {"200 CPS", "100 CPS"};

void print_mode_series(const GapMode& mode, int16_t present) {
  print_series(set_gap_adjust, mode.selector, mode.pattern, present, SERIES_STEPS, 3);
  pause_ms(100);
}

// Six patterns, three per mode, each printed with the value on its label in
// force; each mode's present value goes back after its three.
void print_gap_series() {
  clear_screen();
  bright(7);
  put_centered("Head Gap pattern is being printed out now.", 10);
  prepare_printer();
  const int16_t present_100 = eeprom_read(MODE_100.address);
  const int16_t present_200 = eeprom_read(MODE_200.address);
  pause_ms(100);
  print_mode_series(MODE_200, present_200);
  print_mode_series(MODE_100, present_100);
  lpt_put_byte(FORM_FEED);
}

void print_confirmation() {
  clear_screen();  // in the white on black that menu_select left
  put_centered("Print out a head Gap pattern by present data", 10);
  put_at(13, 11, "%s: present data-2, present data, present data+2", MODE_200.name);
  put_at(13, 12, "%s: present data-2, present data, present data+2", MODE_100.name);
  bright(5);
  put_centered(HELP_CONFIRM, 21);
  reset_colours();
  if (confirmed()) print_gap_series();
}

// Titled at the column of the menu it was chosen from.
void mode_selection() {
  for (;;) {
    draw_menu_title("Mode selection of head Gap adjustment", list_column(MENU_ITEMS, 3));
    const int16_t choice = menu_frame(HELP_PREVIOUS, 10, MODE_ITEMS, 2);
    if (choice == KEY_ESC) return;
    if (choice == 0 || choice == 1) enter_gap_value(choice + 1);
  }
}

void read_out() {
  clear_screen();
  bright(3);
  put_centered("Reading out present head Gap adjustment value", 5);
  prepare_printer();
  bright(7);
  put_at(28, 11, "Value by %s = %+2d", MODE_200.name, eeprom_read(MODE_200.address));
  put_at(28, 12, "Value by %s = %+2d", MODE_100.name, eeprom_read(MODE_100.address));
  wait_for_previous();
}

}  // namespace

void head_gap_adjustment() {
  static void (*const procedures[3])() = {print_confirmation, mode_selection, read_out};
  cursor_off();
  prn_printf("\x1b@");
  run_adjustment_menu("Head Gap adjustment", MENU_ITEMS, procedures);
  cursor_on();
  clear_screen();
}

void enter_gap_value(int mode) {
  if (mode != 1 && mode != 2) return;
  const GapMode& m = GAP_MODES[mode - 1];
  clear_screen();
  bright(3);
  put_at(29, 5, "%s Head Gap adjustment", m.name);
  bright(7);
  put_centered("Select an adjustment value by UP/DOWN key.", 10);
  bright(5);
  put_centered(HELP_PREVIOUS, 21);
  const int16_t value = spin_stored_value(-32, 32, m.address);
  if (value == KEY_ESC) return;
  set_gap_adjust(m.selector, value);
  pause_ms(10);
  show_stored_value(16, m.name, m.address);
}
