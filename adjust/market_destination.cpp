// The market destination check: a one-item menu and the reading screen.
// The destination change writes 0x00 to the destination byte for every
// destination, so any other value is one this program did not set.
#include "adjust/market_destination.h"

#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "model/eeprom_fields.h"

namespace {

constexpr int16_t DESTINATION_ADDRESS = eeprom_address("market");
constexpr int DESTINATION_STANDARD = 0;

const char* const ITEMS[] = {"Checking the present Market Destination"};

}  // namespace

void market_destination_check() {
  for (;;) {
    cursor_off();
    clear_screen();
    bright(3);
    put_centered("Market Destination Check", 5);
    const int16_t choice = menu_frame(HELP_CONFIRM, 10, ITEMS, 1);
    if (choice == KEY_ESC) return;
    if (choice == 0) show_market_destination();
  }
}

void show_market_destination() {
  cursor_off();
  clear_screen();
  bright(3);
  put_centered("Reading out the present Market Destination", 5);
  bright(5);
  put_centered("Esc:Previous", 21);
  reset_colours();
  // The byte as read is signed; the destination is its unsigned value.
  const int destination = eeprom_read(DESTINATION_ADDRESS) & 0xFF;
  bright(7);
  put_centered_pair("Market Destination is ",
                    destination == DESTINATION_STANDARD ? "Standard" : "unknown", 10);
  wait_for_esc();
}
