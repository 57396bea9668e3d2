// The uni-directional adjustment screens.  The procedure keeps nothing:
// every screen reads the present value from the printer, and the printer
// keeps what set_unid_adjust last sent it.
#include "adjust/unidirectional.h"

#include "adjust/series_adjustment.h"
#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "link/forward.h"
#include "model/eeprom_fields.h"
#include "model/model_table.h"
#include "patterns/check_patterns.h"
#include "platform/port.h"

namespace {

constexpr int16_t UNID_SELECTOR = 0;
constexpr int16_t UNID_ADDRESS = eeprom_address("unid");

// Seven patterns around the present value, two steps apart.
const int16_t SERIES_STEPS[] = {-6, -4, -2, 0, 2, 4, 6};

// The texts that name the model's speed.
struct UnidTexts {
  const char* name;            // in "As %s's data, "
  const char* series;          // print confirmation, row 12
  const char* title;           // value entry, row 5
  const char* readout_format;  // read-out, row 11
};

const UnidTexts TEXTS_A = {
    "267 CPS",
    "267 CPS: present data-2 to -6, present data, present data+2 to +6",
    "267 CPS Uni-d adjustment",
    "267 CPS Uni-d adjustment value = %+2d",
};
const UnidTexts TEXTS_B = {
    "400 CPS",
    "400 CPS: present data-2 to -6, present data, present data+2 to +6",
    "400 CPS Uni-d adjustment",
    "400 CPS Uni-d adjustment value = %+2d",
};

const UnidTexts& model_texts() { return ModelCode == MODEL_A ? TEXTS_A : TEXTS_B; }

const char* const MENU_ITEMS[] = {
    "Print out Uni-d pattern",
    "Adjustment",
    "Checking present adjustment data",
};

// Unlike the head gap and bi-d series, this one has no pauses.
void print_unid_series() {
  clear_screen();
  bright(7);
  put_centered("Uni-d pattern is being printed out now.", 10);
  prepare_printer();
  const int16_t present = eeprom_read(UNID_ADDRESS);
  print_series(set_unid_adjust, UNID_SELECTOR, print_unid_pattern, present, SERIES_STEPS, 7);
  lpt_put_byte(FORM_FEED);
}

void print_confirmation() {
  clear_screen();  // in the white on black that menu_select left
  put_centered("Print out a Uni-d pattern by present data", 10);
  put_centered(model_texts().series, 12);
  bright(5);
  put_centered(HELP_CONFIRM, 21);
  reset_colours();
  if (confirmed()) print_unid_series();
}

void read_out() {
  clear_screen();
  bright(3);
  put_centered("Reading out present Uni-d adjustment value", 5);
  prepare_printer();
  bright(7);
  put_at(22, 11, model_texts().readout_format, eeprom_read(UNID_ADDRESS));
  wait_for_previous();
}

}  // namespace

void unidirectional_adjustment() {
  static void (*const procedures[3])() = {print_confirmation, enter_unid_value, read_out};
  prn_printf("\x1b@");
  cursor_off();
  run_adjustment_menu("Uni-directional adjustment", MENU_ITEMS, procedures);
  clear_screen();
}

void enter_unid_value() {
  const UnidTexts& texts = model_texts();
  clear_screen();
  bright(3);
  put_centered(texts.title, 5);
  bright(7);
  put_centered("Select an adjustment value by UP/DOWN key.", 10);
  bright(5);
  put_centered(HELP_PREVIOUS, 21);
  reset_colours();
  const int16_t value = spin_stored_value(-30, 30, UNID_ADDRESS);
  if (value == KEY_ESC) return;
  reset_colours();
  set_unid_adjust(UNID_SELECTOR, value);
  // "As 267 CPS's data, " and "As 400 CPS's data, " end in column 38, so the
  // value stands in column 39.
  show_stored_value(20, texts.name, UNID_ADDRESS);
}
