// The head actuator voltage IDs of the black and the color head: a
// five-digit voltage value kept in the EEPROM as three bytes (first pair,
// middle digit, last pair), shown, typed in, or converted from the
// six-character ID of the 720 dpi micro-banding color head.
#pragma once

// The heads and the sources of enter_head_voltage_id.
constexpr int HEAD_BLACK = 0;
constexpr int HEAD_COLOR = 1;
constexpr int ID_TYPED = 0;       // the technician types the five digits
constexpr int ID_SIX_CHAR = 1;    // the six-character conversion (color head)

// The head voltage ID menu, until Esc.
void head_voltage_id_menu();
// Both heads' stored IDs, read from the printer.
void show_present_head_ids();
// BLACK HEAD / COLOR HEAD for a typed ID, until Esc.
void head_select_menu();
// Reads, checks and writes an ID for `head`, then shows what the printer
// stored.  A refused line shows its message on row 19 and writes nothing.
// ID_SIX_CHAR always stands for the color head.
void enter_head_voltage_id(int head, int source);
// The six-character entry: 1 when the converted ID has been written, 0 when
// the line was refused.
int enter_six_char_head_id();
