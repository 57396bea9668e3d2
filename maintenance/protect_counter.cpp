// The protect counter screens.  Nothing is kept: every counter screen reads
// the EEPROM afresh, and the counter is written only by the zero clear,
// which the technician confirms twice (the menu item and YES).  The limits
// are shown as text only; nothing compares the counter with them.
#include "maintenance/protect_counter.h"

#include <cstdint>

#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "model/model_table.h"
#include "platform/clock.h"
#include "platform/port.h"

namespace {

// Where a model keeps its counter, and the limits shown beside it.
struct Counter {
  int16_t address;  // of the most significant byte
  int width;        // bytes
  const char* maximum;
  const char* replace;
};

const Counter MODEL_A_COUNTER = {0x6C, 2, "Maximun is 65,000 points.",
                                 "If it is over 55,000 points, replace the waste ink pad."};
const Counter MODEL_B_COUNTER = {0x89, 3, "Maximun is 76,000 points.",
                                 "If it is over 66,000 points, replace the waste ink pad."};

const Counter& model_counter() { return ModelCode == MODEL_A ? MODEL_A_COUNTER : MODEL_B_COUNTER; }

const char* const MENU_ITEMS[] = {
    "Check the present counter value",
    "Clear the protect counter value",
};

// The counter, its bytes read in ascending address order, each unsigned.
uint32_t read_counter(const Counter& counter) {
  uint32_t value = 0;
  for (int i = 0; i < counter.width; i++)
    value = value << 8 | static_cast<uint8_t>(eeprom_read(static_cast<int16_t>(counter.address + i)));
  return value;
}

}  // namespace

ProtectCounterReading read_protect_counter() {
  const Counter& counter = model_counter();
  return {read_counter(counter), counter.maximum, counter.replace};
}

void protect_counter_menu() {
  prn_write("\x1b@", 2);  // resets the printer's control language
  for (;;) {
    clear_screen();
    bright(3);
    put_centered("Protect counter  CHECK/CLEAR", 5);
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
  const ProtectCounterReading counter = read_protect_counter();
  bright(6);
  put_at(27, 10, "Counter Value (dec) = %lu", static_cast<unsigned long>(counter.value));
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
    if (answer == Answer::YES) zero_clear_counter();
  }
}

void zero_clear_counter() {
  const Counter& counter = model_counter();
  cursor_off();
  clear_screen();
  bright(3);
  put_centered("<< Zero clear has been completed. >>", 10);
  put_at(10, 5, "Now, clearing the protect counter!\n");
  for (int i = 0; i < counter.width; i++) eeprom_write(static_cast<int16_t>(counter.address + i), 0);
  pause_ms(1000);
  set_notice(NOTICE_INFO);
  put_centered_direct("Check the counter by pressing the ESC key twice.", 15);
  wait_for_previous();
}
