// The service commands: the code in byte 7 of every frame head, the
// parameter bytes that follow the head, and the command in words.  The host
// builds its frames from this table (commands/command_table.h) and both
// sides name a frame in words by it (wire/frame_words.h).  The printer's own
// frame check keeps a table of its own (vprinter/service_unit.cpp), so that
// the two are checked against each other.
#pragma once

#include <cstdint>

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

struct ServiceCommandInfo {
  uint8_t code;
  uint8_t params;    // parameter bytes; the ink charge's depends on the model (0 here)
  const char* name;  // "EEPROM write"
};

constexpr int COMMAND_COUNT = 13;

// In the order of the host's CommandTable.
inline constexpr ServiceCommandInfo SERVICE_COMMANDS[COMMAND_COUNT] = {
    {CMD_EEPROM_READ, 1, "EEPROM read"},
    {CMD_EEPROM_WRITE, 2, "EEPROM write"},
    {CMD_RESET, 0, "reset"},
    {CMD_PREPARE, 0, "prepare"},
    {CMD_BID_ADJUST, 3, "set bi-d"},
    {CMD_UNID_ADJUST, 3, "set uni-d"},
    {CMD_GAP_ADJUST, 3, "set head gap"},
    {CMD_CLEAN_BLACK, 1, "clean black head"},
    {CMD_CLEAN_COLOR, 1, "clean color head"},
    {CMD_CHARGE_INK, 0, "ink charge"},
    {CMD_SENSOR_CAPTURE, 2, "sensor capture"},
    {CMD_SENSOR_CHECK_RANGE, 4, "sensor check range"},
    {CMD_SENSOR_WRITE, 2, "sensor write"},
};
