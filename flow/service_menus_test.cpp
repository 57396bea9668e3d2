// The service menus: their items and list columns for both models, and the
// keys that only redraw them.
#include "flow/service_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "model/model_table.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"

namespace {

// Drives the service menus with scripted keys and checks what they draw, one table row per menu.
// Each row gives the model, the keys that lead from SERVICE ITEMS to the menu, and the heading,
// column and items expected there. The test plays those keys, then one that only redraws, then Esc
// until the program returns, and compares the screens afterwards.
struct MenuCase {
  const char* name;
  int16_t model;
  std::vector<int16_t> keys_to_menu;  // from SERVICE ITEMS to the menu
  const char* heading;
  int column;
  std::vector<std::string> items;
};

// Written out again here, so a changed item text in the menus fails the test until this list is
// changed too.
const std::vector<std::string> ADJUSTMENT = {
    "Market Destination Check",
    "Head Voltage ID Input",
    "Head Angular Adjustment (Check pattern printing)",
    "Head Linear Adjsutment (Check pattern printing)",
    "Head Gap Timing Adjsutment",
    "Uni-Directional Adjustment",
    "Bi-Directional Adjustment",
};
const std::vector<std::string> MAINTENANCE = {
    "Head cleaning", "Ink charge", "The Waste Ink Pad counter displaying"};
const std::vector<std::string> TEST_PATTERN = {
    "Check Pattern for A4 Plain Paper", "Check Pattern for A3 Photo Quality Ink Jet Paper"};

// The columns agree with centring the longest item on 80 columns: 29 characters give (81 - 29) / 2
// = 26, and 48 give 16. KEY_UP from the first item wraps to the last.
const MenuCase MENUS[] = {
    {"A service items", MODEL_A, {}, "SERVICE ITEMS", 26,
     {"<<  ADJUSTMENT  >>", "<<  MAINTENANCE >>", "<<  TEST-PATTERN PRINT OUT >>"}},
    {"B service items", MODEL_B, {}, "SERVICE ITEMS", 26,
     {"<<  ADJUSTMENT  >>", "<<  MAINTENANCE >>", "<<  SENSOR-CHECK >>",
      "<<  TEST-PATTERN PRINT OUT >>"}},
    {"A adjustment", MODEL_A, {KEY_ENTER}, "<<  ADJUSTMENT  >>", 16, ADJUSTMENT},
    {"B maintenance", MODEL_B, {KEY_DOWN, KEY_ENTER}, "<<  MAINTENANCE >>", 22, MAINTENANCE},
    {"A test patterns, third", MODEL_A, {KEY_UP, KEY_ENTER}, "<<  TEST-PATTERN PRINT OUT >>", 16,
     TEST_PATTERN},
    {"B test patterns, fourth", MODEL_B, {KEY_UP, KEY_ENTER}, "<<  TEST-PATTERN PRINT OUT >>", 16,
     TEST_PATTERN},
};

TEST(ServiceMenus, ItemsHeadingsAndColumns) {
  for (const MenuCase& c : MENUS) {
    SCOPED_TRACE(c.name);
    TestPrinter printer('B');
    // service_items_menu picks its list by ModelCode, so this, not the printer's 'B', decides the
    // case.
    ModelCode = c.model;
    Scenario s;
    for (int16_t k : c.keys_to_menu) s.key(k);
    s.keys({KEY_CTRL_J, KEY_ESC});
    // Esc in a submenu only leads back to SERVICE ITEMS, which needs an Esc of its own to return.
    if (!c.keys_to_menu.empty()) s.key(KEY_ESC);
    ASSERT_EQ(s.run([] { service_items_menu(); }), Scenario::RETURNED);

    // The menu as drawn, and again after Ctrl+J.
    for (size_t shot : {c.keys_to_menu.size(), c.keys_to_menu.size() + 1}) {
      const ScreenModel& m = s.screen(shot);
      EXPECT_EQ(m.text(c.column, 7, std::string(c.heading).size()), c.heading);
      for (size_t i = 0; i < c.items.size(); i++)
        EXPECT_EQ(m.text(c.column, 9 + i, c.items[i].size()), c.items[i]) << i;
      // An item too many would show on this row: 12 for model A's three service items.
      EXPECT_EQ(m.line(9 + c.items.size()), "");
      // The redraw starts with the first item highlighted again.
      EXPECT_TRUE(m.at(c.column, 9).reverse);
      const char* title = c.model == MODEL_A ? "Vireon TINTA 7410 SERVICE PROGRAM  Version 3.1"
                                             : "Vireon TINTA 9600 SERVICE PROGRAM  Version 3.1";
      EXPECT_NE(m.line(3).find(title), std::string::npos);
    }
    // SERVICE ITEMS has "Esc:Quit", the submenus "Esc:Previous".
    const std::string help = s.screen(c.keys_to_menu.size()).line(21);
    EXPECT_NE(help.find(c.keys_to_menu.empty() ? "Esc:Quit  Up/Down" : "Esc:Previous  Up/Down"),
              std::string::npos);
  }
}

}  // namespace
