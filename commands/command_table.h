// Service command frames: the 10-byte heads in the CommandTable, one per
// command code, personalised in place for the chosen model.
#pragma once

#include <cstdint>

struct ServiceCommand {
  uint8_t bytes[10];  // ESC '|' len_hi len_lo 0x00 model model code guard guard
};

// Command codes.
constexpr uint8_t CMD_EEPROM_READ = 0x41;
constexpr uint8_t CMD_EEPROM_WRITE = 0x42;
constexpr uint8_t CMD_RESET = 0x48;
constexpr uint8_t CMD_PREPARE = 0x49;
constexpr uint8_t CMD_BID_ADJUST = 0x00;
constexpr uint8_t CMD_UNID_ADJUST = 0x01;
constexpr uint8_t CMD_GAP_ADJUST = 0x02;
constexpr uint8_t CMD_CLEAN_BLACK = 0x84;
constexpr uint8_t CMD_CLEAN_COLOR = 0x85;
constexpr uint8_t CMD_CHARGE_INK = 0x80;
constexpr uint8_t CMD_SENSOR_CAPTURE = 0xE0;
constexpr uint8_t CMD_SENSOR_CHECK_RANGE = 0x4D;
constexpr uint8_t CMD_SENSOR_WRITE = 0x4C;

constexpr int COMMAND_COUNT = 13;
extern ServiceCommand CommandTable[COMMAND_COUNT];

// The head of a command code in the CommandTable.
ServiceCommand& command_head(uint8_t code);
// The two guard bytes of a command code (the same for both models).
void command_guard(uint8_t code, uint8_t* first, uint8_t* second);
// Model identifier bytes: 0x45 0x63 for model A, 0x45 0x3B for model B.
void model_identifier(int16_t model_code, uint8_t* first, uint8_t* second);

// Writes ModelCode's identifier and ink-charge length into the table.
void personalize_commands();
