// The bi-directional adjustment screens.  The procedure keeps nothing: every
// screen reads the present values from the printer, and the printer keeps
// what set_bid_adjust last sent it.
#include "adjust/bidirectional.h"

#include "adjust/series_adjustment.h"
#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "link/forward.h"
#include "model/eeprom_fields.h"
#include "patterns/check_patterns.h"
#include "platform/clock.h"

namespace {

struct BidSpeed {
  const char* name;            // on the screens
  int16_t address;             // EEPROM byte the printer keeps the value in
  void (*pattern)(int value);  // its check pattern
  const int16_t* steps;        // the series around the present value
};

// The 400 CPS neighbours stand 4 apart, the 200 CPS ones 2 apart.
const int16_t STEPS_400[] = {-4, 0, 4};
const int16_t STEPS_200[] = {-2, 0, 2};

// Indexed by speed, which is also the selector of set_bid_adjust.
const BidSpeed BID_SPEEDS[] = {
    {"400 CPS", eeprom_address("bid400"), print_bid_fast_pattern, STEPS_400},
    {"200 CPS", eeprom_address("bid200"), print_bid_200_pattern, STEPS_200},
};
constexpr int16_t SPEED_400 = 0;
constexpr int16_t SPEED_200 = 1;

const char* const MENU_ITEMS[] = {
    "Print out Bi-d pattern",
    "Adjustment",
    "Checking present adjustment data",
};
const char* const SPEED_ITEMS[] = {"400 CPS", "200 CPS"};

void print_speed_series(int16_t speed, int16_t present) {
  const BidSpeed& s = BID_SPEEDS[speed];
  print_series(set_bid_adjust, speed, s.pattern, present, s.steps, 3);
  pause_ms(100);
}

// Six patterns, three per speed, each printed with the value on its label in
// force; each speed's present value goes back after its three.
void print_bid_series() {
  clear_screen();
  bright(7);
  put_centered("Bi-d pattern is being printed out now.", 10);
  prepare_printer();
  const int16_t present_400 = eeprom_read(BID_SPEEDS[SPEED_400].address);
  const int16_t present_200 = eeprom_read(BID_SPEEDS[SPEED_200].address);
  pause_ms(100);
  print_speed_series(SPEED_400, present_400);
  print_speed_series(SPEED_200, present_200);
  lpt_put_byte(FORM_FEED);
}

void print_confirmation() {
  clear_screen();
  bright(7);
  put_centered("Print out a Bi-d pattern by present data", 10);
  put_at(14, 11, "%s: present data-4, present data, present data+4", BID_SPEEDS[SPEED_400].name);
  put_at(14, 12, "%s: present data-2, present data, present data+2", BID_SPEEDS[SPEED_200].name);
  bright(5);
  put_centered(HELP_CONFIRM, 21);
  reset_colours();
  if (confirmed()) print_bid_series();
}

// Titled at the column of the menu it was chosen from.
void speed_selection() {
  for (;;) {
    draw_menu_title("Mode selection of Bi-d adjustment", list_column(MENU_ITEMS, 3));
    const int16_t choice = menu_frame(HELP_PREVIOUS, 10, SPEED_ITEMS, 2);
    if (choice == KEY_ESC) return;
    if (choice == SPEED_400 || choice == SPEED_200) enter_bid_value(choice);
  }
}

void read_out() {
  clear_screen();
  bright(3);
  put_centered("Reading out present Bi-d adjustment value", 5);
  prepare_printer();
  bright(7);
  const BidSpeed& fast = BID_SPEEDS[SPEED_400];
  const BidSpeed& slow = BID_SPEEDS[SPEED_200];
  put_at(28, 11, "Value by %s = %+2d", fast.name, eeprom_read(fast.address));
  put_at(28, 12, "Value by %s = %+2d", slow.name, eeprom_read(slow.address));
  wait_for_previous();
}

}  // namespace

// Nothing goes to the printer on entry, and the cursor stays off as the
// ADJUSTMENT menu left it.
void bidirectional_adjustment() {
  static void (*const procedures[3])() = {print_confirmation, speed_selection, read_out};
  run_adjustment_menu("Bi-directional adjustment", MENU_ITEMS, procedures);
  cursor_on();
  clear_screen();
}

void enter_bid_value(int speed) {
  if (speed != SPEED_400 && speed != SPEED_200) return;
  const BidSpeed& s = BID_SPEEDS[speed];
  clear_screen();
  bright(3);
  put_at(28, 5, "%s Bi-d adjustment", s.name);
  bright(7);
  put_centered("Select an adjustment value by UP/DOWN key.", 10);
  bright(5);
  put_centered(HELP_PREVIOUS, 21);
  reset_colours();
  const int16_t value = spin_stored_value(-30, 30, s.address);
  if (value == KEY_ESC) return;
  reset_colours();
  set_bid_adjust(static_cast<int16_t>(speed), value);
  show_stored_value(20, s.name, s.address);
}
