// Ink charge: after brand-new ink cartridges, the printer charges ink once
// its LOAD/EJECT switch is pressed.  A charge consumes ink, so it is asked
// for first, with the selected model's consumption figures.
#pragma once

// The question screen, until NO or Esc.
void ink_charge_menu();
// Sends the charge command and shows the charging screen until Esc.
void run_ink_charge();
