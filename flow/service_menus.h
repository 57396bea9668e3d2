// The service menus: SERVICE ITEMS and its submenus, all under the title
// line of the selected model (console/service_title.h).
#pragma once

#include <cstdint>

// Returns KEY_ESC when the technician leaves it, the only way out.
int16_t service_items_menu();
void adjustment_menu();
void maintenance_menu();
void test_pattern_menu();
