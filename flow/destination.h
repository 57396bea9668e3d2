// Model selection and destination change: the technician names the model
// attached and the market it is to be set up for; the destination's group
// decides which EEPROM bytes are rewritten.
#pragma once

#include <cstdint>

#include "model/model_table.h"

// The model list, then the model's destination screen.  KEY_ESC when the
// model list is left with Esc; any other value once a model was chosen and
// its destination screen left otherwise than with Esc.
int16_t select_model(DestinationRecord* table);
// The destination screen of ModelCode's model; KEY_ESC or 0.
int16_t change_destination(DestinationRecord* table);
int16_t destination_screen(const DestinationRecord* rows, int count, int rows_per_column);
// The group's EEPROM writes and the completion line.
void complete_destination(int group);
void write_destination_a(int group);
void write_destination_b(int group);

// "<*><*><*>  ORMEK Inkjet Printer Service Program boot process  <*><*><*>"
extern const char BOOT_BANNER[];
