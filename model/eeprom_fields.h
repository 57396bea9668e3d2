// The printer's EEPROM as the service tools name it: one row per byte that
// means something to the service, with a short name to type ("gap200"), the
// words to show, which models keep it, and whether the service program itself
// writes it (and so may write it back from a backup).
//
// The destination settings differ between the models: model A's destination
// writes set 0x24-0x27, 0x2B, 0x46 and 0x47, model B's set 0x3F; the protect
// counter is two bytes at 0x6C on model A, three at 0x89 on model B; the
// sensor-check results are model B's only.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FieldKind {
  MARKET,        // the market destination byte, written 0 by every destination choice
  DESTINATION,   // a destination setting
  MODEL_NUMBER,  // one byte of the destination's model-number text
  ADJUSTMENT,    // a signed adjustment value
  HEAD_ID,       // one group of a head actuator voltage ID
  COUNTER,       // one byte of the protect counter, most significant first
  SENSOR,        // a sensor-check result, which the printer writes itself
};

constexpr uint8_t FIELD_MODEL_A = 1;
constexpr uint8_t FIELD_MODEL_B = 2;

struct EepromField {
  uint8_t address;
  const char* name;   // one word, for command lines and files
  const char* words;  // what it is, for people
  FieldKind kind;
  uint8_t models;     // FIELD_MODEL_A | FIELD_MODEL_B
};

// The fields in address order.
extern const EepromField EEPROM_FIELDS[];
extern const size_t EEPROM_FIELD_COUNT;

// The field at `address` on `model` ('A' or 'B'), nullptr when it has none.
const EepromField* eeprom_field_at(int address, char model);
// The field called `name` on `model`, nullptr when there is none.
const EepromField* eeprom_field_named(const char* name, char model);
// True for the bytes the service program writes: everything but the
// sensor-check results.
bool field_written_by_service(const EepromField& field);
// True when the field holds a signed value (shown with its sign).
bool field_is_signed(const EepromField& field);

// The model a name in the printer's ID reply means: 'A' for "TINTA 7410",
// 'B' for "TINTA 9600", 0 for anything else.
char model_from_printer_name(const char* name);
// The model's full name: "Vireon TINTA 7410" or "Vireon TINTA 9600".
const char* model_full_name(char model);
