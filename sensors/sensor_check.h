// The sensor checks of model B: the printer checks one of its sensors in a
// state the technician has set up by hand and writes the result to its
// EEPROM.  The program names the state, sends the check's two commands with
// their fixed bytes and pauses, and reads nothing back.
#pragma once

// The SENSOR-CHECK menu, until Esc.
void sensor_check_menu();
// The on-carriage paper width sensor: starts at once, no sub-menu.
void check_cr_pws();
// The two commands of one row of the check table, each followed by its
// pause, then the completion screen.  Rows in menu order: 0 CR-PWS, 1 and 2
// paper quantity, 3 to 6 paper width, 7 and 8 paper length, 9 and 10 PG.
void run_sensor_check(int row);
// "Sensor check is completed." until Esc.
void show_sensor_check_completed();
