// The uni-directional adjustment: the printer's one correction for printing
// in one direction (EEPROM 7).  A series of seven check patterns around the
// present value, a value entry and a read-out.  The models differ only in
// the speed the screens name: 267 CPS for model A, 400 CPS for model B.
#pragma once

// The uni-directional menu, until Esc.
void unidirectional_adjustment();
// The value entry.
void enter_unid_value();
