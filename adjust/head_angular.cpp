// The head angular and head linear adjustment screens.  Every printed
// pattern is followed by 20 line feeds; the same pattern can be printed any
// number of times.
#include "adjust/head_angular.h"

#include "adjust/series_adjustment.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "link/forward.h"
#include "patterns/angular.h"
#include "platform/clock.h"
#include "platform/port.h"

namespace {

constexpr int FEED_AFTER_PATTERN = 20;
constexpr long PAUSE_BEFORE_PATTERN_MS = 2000;

// One of the two angular patterns, by its menu index.
struct AngularPattern {
  const char* question;  // the confirmation
  const char* progress;  // while it prints
  void (*print)();
};

const AngularPattern ANGULAR_PATTERNS[] = {
    {"Print out a black head adjustment pattern",
     "Black head angular pattern is being printed out now.", print_black_angular_pattern},
    {"Print out a color head adjustment pattern",
     "Color head angular pattern is being printed out now.", print_color_angular_pattern},
};

const char* const ANGULAR_ITEMS[] = {
    "Black head angular adjustment pattern",
    "Color head angular adjustment pattern",
};

void print_pattern(const char* progress, void (*print)()) {
  clear_screen();
  bright(7);
  put_centered(progress, 10);
  pause_ms(PAUSE_BEFORE_PATTERN_MS);
  print();
  paper_feed_lines(FEED_AFTER_PATTERN);
}

// The confirmation of one angular pattern.  False when the technician leaves
// the head angular adjustment altogether with Esc.
bool confirm_angular(const AngularPattern& pattern) {
  clear_screen();
  bright(7);
  put_centered(pattern.question, 10);
  bright(5);
  put_centered(HELP_CONFIRM, 21);
  reset_colours();
  const int16_t key = read_first_key();
  if (key == KEY_ESC) return false;
  if (key == KEY_ENTER) print_pattern(pattern.progress, pattern.print);
  return true;
}

}  // namespace

void head_angular_adjustment() {
  cursor_off();
  prn_printf("\x1b@");
  for (;;) {
    clear_screen();
    flush_keyboard();
    bright(3);
    put_centered("Head angular adjustment", 5);
    const int16_t choice = menu_frame(HELP_PREVIOUS, 10, ANGULAR_ITEMS, 2);
    if (choice == KEY_ESC) return;
    if ((choice == 0 || choice == 1) && !confirm_angular(ANGULAR_PATTERNS[choice])) return;
  }
}

// Nothing goes to the printer on entry: the pattern starts with its own
// ESC @.  The colours are not reset before the key is read.
void head_linear_adjustment() {
  for (;;) {
    clear_screen();
    flush_keyboard();
    bright(3);
    put_centered("Head Linear adjustment", 5);
    bright(7);
    put_centered("Printing out a head Linear adjustment pattern", 10);
    bright(5);
    put_centered(HELP_CONFIRM, 21);
    const int16_t key = read_key();
    if (key == KEY_ESC) return;
    if (key == KEY_ENTER)
      print_pattern("Head Linear adjustment pattern is being printed out now.", print_linear_pattern);
  }
}
