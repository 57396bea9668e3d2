// Service command frames: the 10-byte heads in the CommandTable, one per
// command code, personalised in place for the chosen model.
#pragma once

#include <cstdint>

#include "wire/command_codes.h"

struct ServiceCommand {
  uint8_t bytes[10];  // ESC '|' len_hi len_lo 0x00 model model code guard guard
};

extern ServiceCommand CommandTable[COMMAND_COUNT];

// The head of a command code in the CommandTable.
ServiceCommand& command_head(uint8_t code);
// The two guard bytes of a command code (the same for both models).
void command_guard(uint8_t code, uint8_t* first, uint8_t* second);
// Model identifier bytes: 0x45 0x63 for model A, 0x45 0x3B for model B.
void model_identifier(int16_t model_code, uint8_t* first, uint8_t* second);

// Writes ModelCode's identifier and ink-charge length into the table.
void personalize_commands();
