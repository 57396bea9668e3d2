// The market destination check: which market the printer's EEPROM says it
// is set up for (address 2; 0 is "Standard").  It only reads.
#pragma once

// The check menu, until Esc.
void market_destination_check();
// The reading screen: asks the printer afresh each time.
void show_market_destination();
