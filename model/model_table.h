// The two printer models and their market destinations.
//
// ModelCode says which model the technician chose: 0 until the model
// selection, then MODEL_A (2, Vireon TINTA 7410) or MODEL_B (3, Vireon TINTA
// 9600).  The ModelTable holds both destination lists in one array, model A's
// 21 rows first and model B's 18 rows from row 21 on; each row's destination
// group decides which EEPROM bytes the destination change writes.
#pragma once

#include <cstdint>

constexpr int16_t MODEL_NONE = 0;
constexpr int16_t MODEL_A = 2;
constexpr int16_t MODEL_B = 3;

// Written only by the model selection.
extern int16_t ModelCode;

struct DestinationRecord {
  char label[24];  // at most 23 characters and the terminator
  int8_t group;    // destination group, per model
};

constexpr int MODEL_A_ROWS = 21;
constexpr int MODEL_B_ROWS = 18;
constexpr int MODEL_B_OFFSET = 21;  // model B's list starts 21 rows in

extern DestinationRecord ModelTable[MODEL_A_ROWS + MODEL_B_ROWS];

// Fills the ModelTable (once, at start) and returns its first row.
DestinationRecord* build_model_table();
