// The head gap adjustment: the printer's head gap timing correction for its
// 200 CPS mode ("LQ Mode" on the check pattern, EEPROM 29) and its 100 CPS
// mode ("SLQ Mode", EEPROM 28).  Check patterns for each present value and
// its neighbours, a value entry per mode, and a read-out of both values.
#pragma once

// The head gap menu, until Esc.
void head_gap_adjustment();
// The value entry of mode 1 (200 CPS) or 2 (100 CPS).
void enter_gap_value(int mode);
