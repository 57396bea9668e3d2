// The four service menus.  They share one pattern: title line, heading at the
// list column on row 7, key help on row 21, the items from row 9; an item's
// procedure runs and the menu is drawn again from the start.
#include "flow/service_menus.h"

#include "adjust/bidirectional.h"
#include "adjust/head_angular.h"
#include "adjust/head_gap.h"
#include "adjust/head_voltage_id.h"
#include "adjust/market_destination.h"
#include "adjust/unidirectional.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "console/service_title.h"
#include "model/model_table.h"
#include "maintenance/head_cleaning.h"
#include "maintenance/ink_charge.h"
#include "maintenance/protect_counter.h"
#include "sensors/sensor_check.h"
#include "testprint/test_pattern.h"

namespace {

// An item and the procedure it leads to (nullptr: the procedure is not part
// of this program yet, and choosing the item only draws the menu again).
struct MenuItem {
  const char* text;
  void (*procedure)();
};

struct Menu {
  const char* heading;
  const char* help;
  const MenuItem* items;
  int count;
  bool top;  // SERVICE ITEMS: black background, and Esc leaves the program
};


const MenuItem ADJUSTMENT_ITEMS[] = {
    {"Market Destination Check", market_destination_check},
    {"Head Voltage ID Input", head_voltage_id_menu},
    {"Head Angular Adjustment (Check pattern printing)", head_angular_adjustment},
    {"Head Linear Adjsutment (Check pattern printing)", head_linear_adjustment},
    {"Head Gap Timing Adjsutment", head_gap_adjustment},
    {"Uni-Directional Adjustment", unidirectional_adjustment},
    {"Bi-Directional Adjustment", bidirectional_adjustment},
};

const MenuItem MAINTENANCE_ITEMS[] = {
    {"Head cleaning", head_cleaning_menu},
    {"Ink charge", ink_charge_menu},
    {"The Waste Ink Pad counter displaying", protect_counter_menu},
};

void plain_paper_test_pattern() { print_test_pattern(PAPER_PLAIN); }
void photo_paper_test_pattern() { print_test_pattern(PAPER_PHOTO); }

const MenuItem TEST_PATTERN_ITEMS[] = {
    {"Check Pattern for A4 Plain Paper", plain_paper_test_pattern},
    {"Check Pattern for A3 Photo Quality Ink Jet Paper", photo_paper_test_pattern},
};

const MenuItem SERVICE_ITEMS_A[] = {
    {"<<  ADJUSTMENT  >>", adjustment_menu},
    {"<<  MAINTENANCE >>", maintenance_menu},
    {"<<  TEST-PATTERN PRINT OUT >>", test_pattern_menu},
};

const MenuItem SERVICE_ITEMS_B[] = {
    {"<<  ADJUSTMENT  >>", adjustment_menu},
    {"<<  MAINTENANCE >>", maintenance_menu},
    {"<<  SENSOR-CHECK >>", sensor_check_menu},
    {"<<  TEST-PATTERN PRINT OUT >>", test_pattern_menu},
};

constexpr int MENU_ITEMS_MAX = 7;

// Runs a menu until Esc; returns KEY_ESC.
int16_t run_menu(const Menu& menu) {
  const char* texts[MENU_ITEMS_MAX];
  for (int i = 0; i < menu.count; i++) texts[i] = menu.items[i].text;
  const int column = list_column(texts, menu.count);

  for (;;) {
    if (menu.top) background(0);
    cursor_off();
    clear_screen();
    show_service_title();
    bright(3);
    put_at(column, 7, "%s", menu.heading);

    int16_t choice = menu_frame(menu.help, 9, texts, menu.count);
    if (choice == KEY_ESC) {
      if (!menu.top) clear_screen();
      return KEY_ESC;
    }
    if (choice >= 0 && choice < menu.count && menu.items[choice].procedure)
      menu.items[choice].procedure();
  }
}

}  // namespace

int16_t service_items_menu() {
  const Menu menu = ModelCode == MODEL_A
                        ? Menu{"SERVICE ITEMS", HELP_QUIT, SERVICE_ITEMS_A, 3, true}
                        : Menu{"SERVICE ITEMS", HELP_QUIT, SERVICE_ITEMS_B, 4, true};
  return run_menu(menu);
}

void adjustment_menu() {
  run_menu({"<<  ADJUSTMENT  >>", HELP_PREVIOUS, ADJUSTMENT_ITEMS, 7, false});
}

void maintenance_menu() {
  run_menu({"<<  MAINTENANCE >>", HELP_PREVIOUS, MAINTENANCE_ITEMS, 3, false});
}

void test_pattern_menu() {
  run_menu({"<<  TEST-PATTERN PRINT OUT >>", HELP_PREVIOUS, TEST_PATTERN_ITEMS, 2, false});
}
