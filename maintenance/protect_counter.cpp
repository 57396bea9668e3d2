// The protect counter screens.  Nothing is kept: every counter screen reads
// the EEPROM afresh, and the counter is written only by the zero clear,
// which the technician confirms twice (the menu item and YES).
#include "maintenance/protect_counter.h"

#include <cstdint>

#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "model/protect_counter.h"
#include "platform/clock.h"
#include "platform/port.h"

namespace {

// The order matters: protect_counter_menu acts on the index, 0 to check and 1 to clear, and passes
// the count 2 by hand.
const char* const MENU_ITEMS[] = {
    "Check the present counter value",
    "Clear the protect counter value",
};

}  // namespace

void protect_counter_menu() {
  prn_write("\x1b@", 2);  // resets the printer's control language
  for (;;) {
    clear_screen();
    bright(3);
    put_centered("Protect counter  CHECK/CLEAR", 5);
    // One int16_t carries either an item index or a key code. A value that is neither Esc, 0 nor 1
    // just redraws the menu.
    const int16_t choice = menu_frame(HELP_PREVIOUS, 10, MENU_ITEMS, 2);
    if (choice == KEY_ESC) {
      cursor_on();
      return;
    }
    if (choice == 0) show_protect_counter();
    if (choice == 1) clear_counter_question();
  }
}

void show_protect_counter() {
  prepare_printer();
  clear_screen();
  bright(3);
  put_centered("Reading out the present protect counter value", 5);
  const ProtectCounter& counter = protect_counter();
  // The bytes are joined most significant first: 0x01, 0x11, 0x70 on model B give 0x011170, which
  // is 70000.
  const uint32_t value = read_counter_value(counter, eeprom_read);
  bright(6);
  // %lu needs an unsigned long, which uint32_t need not be.
  put_at(27, 10, "Counter Value (dec) = %lu", static_cast<unsigned long>(value));
  set_notice(NOTICE_INFO);
  put_centered_direct(counter.maximum, 15);
  set_notice(NOTICE_WARNING);
  put_centered_direct(counter.replace, 17);
  wait_for_previous();
}

void clear_counter_question() {
  for (;;) {
    cursor_off();
    clear_screen();
    bright(3);
    put_centered("Have you changed the waste ink pad before the counter clear?", 5);
    const Answer answer = ask_yes_no(10);
    if (answer == Answer::NO) {
      cursor_on();
      return;
    }
    // The loop goes on after a clear, so the question comes back and another YES writes the zeros
    // again.
    if (answer == Answer::YES) zero_clear_counter();
  }
}

void zero_clear_counter() {
  const ProtectCounter& counter = protect_counter();
  cursor_off();
  clear_screen();
  bright(3);
  put_centered("<< Zero clear has been completed. >>", 10);
  put_at(10, 5, "Now, clearing the protect counter!\n");
  // Address and width come from the model's entry, so one loop writes 0x6C and 0x6D on model A,
  // and 0x89 to 0x8B on model B.
  for (int i = 0; i < counter.width; i++) eeprom_write(static_cast<int16_t>(counter.address + i), 0);
  pause_ms(1000);
  set_notice(NOTICE_INFO);
  // The first Esc returns to the question, the second leaves it for the menu, where the counter
  // can be read again.
  put_centered_direct("Check the counter by pressing the ESC key twice.", 15);
  wait_for_previous();
}
