// The service command codes, byte 7 of every frame head: what the host
// sends and the printer dispatches on.  The host builds its frames from
// them (commands/command_table.h) and both sides name a frame in words by
// them (wire/frame_words.h).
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
