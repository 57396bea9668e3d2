// The bi-directional adjustment: the printer's correction for printing in
// both directions at 400 CPS (EEPROM 6) and at 200 CPS (EEPROM 5).  Check
// patterns for each present value and its neighbours, a value entry per
// speed, and a read-out of both values.
#pragma once

// The bi-directional menu, until Esc.
void bidirectional_adjustment();
// The value entry of speed 0 (400 CPS) or 1 (200 CPS).
void enter_bid_value(int speed);
