// The head cleaning screens.  In the combined mode the Esc that leaves the
// black head's screen is the technician's signal for the color head's
// cycle, which starts at once, whether the black cycle has ended or not.
#include "maintenance/head_cleaning.h"

#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "platform/clock.h"
#include "platform/port.h"

namespace {

const char* const MODE_ITEMS[] = {
    "Black head cleaning",
    "Color head cleaning",
    "Black & Color head cleaning",
};

// The last lines of both cleaning screens.
void wait_for_cleaning_screen_esc() {
  set_notice(NOTICE_WARNING);
  put_centered_direct(">** Don't use any commands until HEAD CLEANING completes.**<", 16);
  wait_for_previous();
}

}  // namespace

void head_cleaning_menu() {
  prn_write("\x1b@", 2);  // resets the printer's control language
  for (;;) {
    cursor_off();
    clear_screen();
    bright(3);
    put_centered("Mode selection of head cleaning", 5);
    bright(7);
    put_centered("<<Powerful cleaning (CL2) will be done in this mode.>>", 7);
    const int16_t choice = menu_frame(HELP_PREVIOUS, 12, MODE_ITEMS, 3);
    if (choice == KEY_ESC) {
      cursor_on();
      return;
    }
    if (choice == CLEAN_BLACK || choice == CLEAN_BOTH) run_black_cleaning(choice);
    if (choice == CLEAN_COLOR || choice == CLEAN_BOTH) run_color_cleaning(choice);
  }
}

void run_black_cleaning(int mode) {
  clear_screen();
  bright(3);
  put_centered("<< Cleaning the black head now! >>", 4);
  clean_black_head();
  pause_ms(10);
  bright(7);
  if (mode == CLEAN_BOTH) {
    put_centered("It takes 4 minutes as total.", 8);
    set_notice(NOTICE_INFO);
    put_centered_direct("**Color head CL begins by pressing ESC key, after black head CL.**", 12);
  } else {
    put_centered("It takes 2 minutes.", 8);
  }
  wait_for_cleaning_screen_esc();
}

void run_color_cleaning(int mode) {
  clear_screen();
  bright(3);
  put_centered("<< Cleaning the color head now! >>", 4);
  clean_color_head();
  pause_ms(10);
  bright(7);
  put_centered(mode == CLEAN_BOTH ? "It takes 2 more minutes." : "It takes 2 minutes.", 8);
  wait_for_cleaning_screen_esc();
}
