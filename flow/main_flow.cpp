// The main flow of svcprog, from the first screen to the final reset.
#include "flow/main_flow.h"

#include "commands/operations.h"
#include "console/keys.h"
#include "console/screen.h"
#include "flow/boot.h"
#include "flow/destination.h"
#include "model/model_table.h"
#include "flow/service_menus.h"
#include "link/forward.h"

void completion_screen() {
  background(3);
  clear_screen();
  cursor_off();
  bright(3);
  put_centered("This Service Program is completed.", 10);
  bright(2);
  put_centered("Esc:Quit", 21);
  reset_colours();
  wait_for_esc();
  clear_screen();
  cursor_on();
  reset_printer();  // the last command of every normal end
}

void run_service_program() {
  background(4);
  cursor_off();
  clear_screen();
  read_lpt_base();
  DestinationRecord* table = build_model_table();

  if (select_model(table) != KEY_ESC && boot_dialog(table) != KEY_ESC) service_items_menu();
  completion_screen();
}
