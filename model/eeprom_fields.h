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
#include <string_view>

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
constexpr uint8_t FIELD_BOTH = FIELD_MODEL_A | FIELD_MODEL_B;

struct EepromField {
  uint8_t address;
  const char* name;   // one word, for command lines and files
  const char* words;  // what it is, for people
  FieldKind kind;
  uint8_t models;     // FIELD_MODEL_A | FIELD_MODEL_B
};

// The fields in address order.
inline constexpr EepromField EEPROM_FIELDS[] = {
    {0x02, "market", "market destination byte", FieldKind::MARKET, FIELD_BOTH},
    {0x03, "dest03", "destination setting 0x03", FieldKind::DESTINATION, FIELD_BOTH},
    {0x05, "bid200", "bi-d 200 CPS", FieldKind::ADJUSTMENT, FIELD_BOTH},
    {0x06, "bid400", "bi-d 400 CPS", FieldKind::ADJUSTMENT, FIELD_BOTH},
    {0x07, "unid", "uni-d", FieldKind::ADJUSTMENT, FIELD_BOTH},
    {0x08, "black1", "black head ID, first pair", FieldKind::HEAD_ID, FIELD_BOTH},
    {0x09, "color1", "color head ID, first pair", FieldKind::HEAD_ID, FIELD_BOTH},
    {0x0A, "black3", "black head ID, last pair", FieldKind::HEAD_ID, FIELD_BOTH},
    {0x0B, "color3", "color head ID, last pair", FieldKind::HEAD_ID, FIELD_BOTH},
    {0x0C, "black2", "black head ID, middle digit", FieldKind::HEAD_ID, FIELD_BOTH},
    {0x0D, "color2", "color head ID, middle digit", FieldKind::HEAD_ID, FIELD_BOTH},
    {0x1C, "gap100", "head gap 100 CPS", FieldKind::ADJUSTMENT, FIELD_BOTH},
    {0x1D, "gap200", "head gap 200 CPS", FieldKind::ADJUSTMENT, FIELD_BOTH},
    {0x24, "dest24", "destination setting 0x24", FieldKind::DESTINATION, FIELD_MODEL_A},
    {0x25, "dest25", "destination setting 0x25", FieldKind::DESTINATION, FIELD_MODEL_A},
    {0x26, "dest26", "destination setting 0x26", FieldKind::DESTINATION, FIELD_MODEL_A},
    {0x27, "dest27", "destination setting 0x27", FieldKind::DESTINATION, FIELD_MODEL_A},
    {0x28, "dest28", "destination setting 0x28", FieldKind::DESTINATION, FIELD_BOTH},
    {0x2A, "dest2a", "destination setting 0x2A", FieldKind::DESTINATION, FIELD_BOTH},
    {0x2B, "dest2b", "destination setting 0x2B", FieldKind::DESTINATION, FIELD_MODEL_A},
    {0x3F, "dest3f", "destination setting 0x3F", FieldKind::DESTINATION, FIELD_MODEL_B},
    {0x42, "dest42", "destination setting 0x42", FieldKind::DESTINATION, FIELD_BOTH},
    {0x43, "dest43", "destination setting 0x43", FieldKind::DESTINATION, FIELD_BOTH},
    {0x46, "dest46", "destination setting 0x46", FieldKind::DESTINATION, FIELD_MODEL_A},
    {0x47, "dest47", "destination setting 0x47", FieldKind::DESTINATION, FIELD_MODEL_A},
    {0x4A, "modelno1", "model-number text, character 1", FieldKind::MODEL_NUMBER, FIELD_BOTH},
    {0x4B, "modelno2", "model-number text, character 2", FieldKind::MODEL_NUMBER, FIELD_BOTH},
    {0x4C, "modelno3", "model-number text, character 3", FieldKind::MODEL_NUMBER, FIELD_BOTH},
    {0x4D, "modelno4", "model-number text, character 4", FieldKind::MODEL_NUMBER, FIELD_BOTH},
    {0x4E, "modelno5", "model-number text, character 5", FieldKind::MODEL_NUMBER, FIELD_BOTH},
    {0x4F, "dest4f", "destination setting 0x4F", FieldKind::DESTINATION, FIELD_BOTH},
    {0x6C, "counter1", "protect counter, high byte", FieldKind::COUNTER, FIELD_MODEL_A},
    {0x6D, "counter2", "protect counter, low byte", FieldKind::COUNTER, FIELD_MODEL_A},
    {0x89, "counter1", "protect counter, high byte", FieldKind::COUNTER, FIELD_MODEL_B},
    {0x8A, "counter2", "protect counter, middle byte", FieldKind::COUNTER, FIELD_MODEL_B},
    {0x8B, "counter3", "protect counter, low byte", FieldKind::COUNTER, FIELD_MODEL_B},
    {0x8C, "asfmin", "sensor: ASF minimum", FieldKind::SENSOR, FIELD_MODEL_B},
    {0x8D, "asfmax", "sensor: ASF maximum", FieldKind::SENSOR, FIELD_MODEL_B},
    {0x8E, "asfleft", "sensor: ASF A4 from left", FieldKind::SENSOR, FIELD_MODEL_B},
    {0x8F, "asfright", "sensor: ASF A4 from right", FieldKind::SENSOR, FIELD_MODEL_B},
    {0x92, "paperfull", "sensor: paper still full", FieldKind::SENSOR, FIELD_MODEL_B},
    {0x93, "paperout", "sensor: out of paper", FieldKind::SENSOR, FIELD_MODEL_B},
    {0x94, "crpws1", "sensor: CR-PWS first", FieldKind::SENSOR, FIELD_MODEL_B},
    {0x95, "crpws2", "sensor: CR-PWS second", FieldKind::SENSOR, FIELD_MODEL_B},
};
inline constexpr size_t EEPROM_FIELD_COUNT = sizeof EEPROM_FIELDS / sizeof EEPROM_FIELDS[0];

// The address of the field called `name`, for the procedures' tables of
// constants: `model` is 'A' or 'B' for a field the models keep apart (the
// counter), 0 for one both keep at the same place.  A name the table lacks
// there fails the build.
consteval uint8_t eeprom_address(std::string_view name, char model = 0) {
  const uint8_t models = model == 'A' ? FIELD_MODEL_A : model == 'B' ? FIELD_MODEL_B : FIELD_BOTH;
  for (const EepromField& field : EEPROM_FIELDS)
    if (name == field.name && (field.models & models) == models) return field.address;
  throw "no EEPROM field of that name";
}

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
