// The protect counter: the printer's count of the waste ink its pad has
// taken, in points, kept big-endian in the EEPROM (the field table's
// counter bytes: 16 bits at 0x6C on model A, 24 bits at 0x89 on model B),
// and the limits the service shows beside it.  The one place that knows
// where the counter is and how its bytes make a value, for the counter
// screens and svcctl alike.
#pragma once

#include <cstdint>

struct ProtectCounter {
  int16_t address;      // of the most significant byte
  int width;            // bytes
  const char* maximum;  // "Maximun is 65,000 points."
  const char* replace;  // "If it is over 55,000 points, replace the waste ink pad."
  uint32_t maximum_points;  // the same limits as numbers, for scripts: 65000
  uint32_t replace_above;   // 55000
};

// The counter of ModelCode's model.
const ProtectCounter& protect_counter();

// The counter's value: its bytes read with `read_byte` (eeprom_read) in
// ascending address order, each unsigned.
uint32_t read_counter_value(const ProtectCounter& counter, int16_t (*read_byte)(int16_t address));
