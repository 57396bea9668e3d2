// The service menus: SERVICE ITEMS and its submenus, all under the title
// line of the selected model.
#pragma once

#include <cstdint>

void show_service_title();
// Returns KEY_ESC when the technician leaves it, the only way out.
int16_t service_items_menu();
void adjustment_menu();
void maintenance_menu();
void test_pattern_menu();
