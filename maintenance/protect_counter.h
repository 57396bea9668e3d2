// The protect counter: the printer's count of the waste ink its pad has
// taken, in points, kept big-endian in the EEPROM (16 bits at 0x6C for
// model A, 24 bits at 0x89 for model B).  Read to judge the pad, cleared to
// zero after the pad has been changed.
#pragma once

#include <cstdint>

// The counter of ModelCode's model as its screen shows it: the value, read
// over the link byte by byte, and the texts of the model's limits.
struct ProtectCounterReading {
  uint32_t value;
  const char* maximum;  // "Maximun is 65,000 points."
  const char* replace;  // "If it is over 55,000 points, replace the waste ink pad."
  uint32_t maximum_points;  // the same limits as numbers: 65000
  uint32_t replace_above;   // 55000
};
ProtectCounterReading read_protect_counter();

// The CHECK/CLEAR menu, until Esc.
void protect_counter_menu();
// The counter with the model's limits.
void show_protect_counter();
// Asks whether the pad has been changed; YES clears, until NO or Esc.
void clear_counter_question();
// Zero to every byte of the counter, most significant first.
void zero_clear_counter();
