// The table of named EEPROM bytes, and the model names of the ID reply.
#include "model/eeprom_fields.h"

#include <cstring>

namespace {

constexpr uint8_t BOTH = FIELD_MODEL_A | FIELD_MODEL_B;
constexpr uint8_t A = FIELD_MODEL_A;
constexpr uint8_t B = FIELD_MODEL_B;

}  // namespace

const EepromField EEPROM_FIELDS[] = {
    {0x02, "market", "market destination byte", FieldKind::MARKET, BOTH},
    {0x03, "dest03", "destination setting 0x03", FieldKind::DESTINATION, BOTH},
    {0x05, "bid200", "bi-d 200 CPS", FieldKind::ADJUSTMENT, BOTH},
    {0x06, "bid400", "bi-d 400 CPS", FieldKind::ADJUSTMENT, BOTH},
    {0x07, "unid", "uni-d", FieldKind::ADJUSTMENT, BOTH},
    {0x08, "black1", "black head ID, first pair", FieldKind::HEAD_ID, BOTH},
    {0x09, "color1", "color head ID, first pair", FieldKind::HEAD_ID, BOTH},
    {0x0A, "black3", "black head ID, last pair", FieldKind::HEAD_ID, BOTH},
    {0x0B, "color3", "color head ID, last pair", FieldKind::HEAD_ID, BOTH},
    {0x0C, "black2", "black head ID, middle digit", FieldKind::HEAD_ID, BOTH},
    {0x0D, "color2", "color head ID, middle digit", FieldKind::HEAD_ID, BOTH},
    {0x1C, "gap100", "head gap 100 CPS", FieldKind::ADJUSTMENT, BOTH},
    {0x1D, "gap200", "head gap 200 CPS", FieldKind::ADJUSTMENT, BOTH},
    {0x24, "dest24", "destination setting 0x24", FieldKind::DESTINATION, A},
    {0x25, "dest25", "destination setting 0x25", FieldKind::DESTINATION, A},
    {0x26, "dest26", "destination setting 0x26", FieldKind::DESTINATION, A},
    {0x27, "dest27", "destination setting 0x27", FieldKind::DESTINATION, A},
    {0x28, "dest28", "destination setting 0x28", FieldKind::DESTINATION, BOTH},
    {0x2A, "dest2a", "destination setting 0x2A", FieldKind::DESTINATION, BOTH},
    {0x2B, "dest2b", "destination setting 0x2B", FieldKind::DESTINATION, A},
    {0x3F, "dest3f", "destination setting 0x3F", FieldKind::DESTINATION, B},
    {0x42, "dest42", "destination setting 0x42", FieldKind::DESTINATION, BOTH},
    {0x43, "dest43", "destination setting 0x43", FieldKind::DESTINATION, BOTH},
    {0x46, "dest46", "destination setting 0x46", FieldKind::DESTINATION, A},
    {0x47, "dest47", "destination setting 0x47", FieldKind::DESTINATION, A},
    {0x4A, "modelno1", "model-number text, character 1", FieldKind::MODEL_NUMBER, BOTH},
    {0x4B, "modelno2", "model-number text, character 2", FieldKind::MODEL_NUMBER, BOTH},
    {0x4C, "modelno3", "model-number text, character 3", FieldKind::MODEL_NUMBER, BOTH},
    {0x4D, "modelno4", "model-number text, character 4", FieldKind::MODEL_NUMBER, BOTH},
    {0x4E, "modelno5", "model-number text, character 5", FieldKind::MODEL_NUMBER, BOTH},
    {0x4F, "dest4f", "destination setting 0x4F", FieldKind::DESTINATION, BOTH},
    {0x6C, "counter1", "protect counter, high byte", FieldKind::COUNTER, A},
    {0x6D, "counter2", "protect counter, low byte", FieldKind::COUNTER, A},
    {0x89, "counter1", "protect counter, high byte", FieldKind::COUNTER, B},
    {0x8A, "counter2", "protect counter, middle byte", FieldKind::COUNTER, B},
    {0x8B, "counter3", "protect counter, low byte", FieldKind::COUNTER, B},
    {0x8C, "asfmin", "sensor: ASF minimum", FieldKind::SENSOR, B},
    {0x8D, "asfmax", "sensor: ASF maximum", FieldKind::SENSOR, B},
    {0x8E, "asfleft", "sensor: ASF A4 from left", FieldKind::SENSOR, B},
    {0x8F, "asfright", "sensor: ASF A4 from right", FieldKind::SENSOR, B},
    {0x92, "paperfull", "sensor: paper still full", FieldKind::SENSOR, B},
    {0x93, "paperout", "sensor: out of paper", FieldKind::SENSOR, B},
    {0x94, "crpws1", "sensor: CR-PWS first", FieldKind::SENSOR, B},
    {0x95, "crpws2", "sensor: CR-PWS second", FieldKind::SENSOR, B},
};
const size_t EEPROM_FIELD_COUNT = sizeof EEPROM_FIELDS / sizeof EEPROM_FIELDS[0];

namespace {

bool on_model(const EepromField& field, char model) {
  return field.models & (model == 'A' ? FIELD_MODEL_A : model == 'B' ? FIELD_MODEL_B : 0);
}

struct ModelName {
  char model;
  const char* printer_name;  // as the ID reply gives it
  const char* full_name;
};

constexpr ModelName MODEL_NAMES[] = {
    {'A', "TINTA 7410", "Vireon TINTA 7410"},
    {'B', "TINTA 9600", "Vireon TINTA 9600"},
};

}  // namespace

const EepromField* eeprom_field_at(int address, char model) {
  for (const EepromField& field : EEPROM_FIELDS)
    if (field.address == address && on_model(field, model)) return &field;
  return nullptr;
}

const EepromField* eeprom_field_named(const char* name, char model) {
  for (const EepromField& field : EEPROM_FIELDS)
    if (std::strcmp(field.name, name) == 0 && on_model(field, model)) return &field;
  return nullptr;
}

bool field_written_by_service(const EepromField& field) { return field.kind != FieldKind::SENSOR; }

bool field_is_signed(const EepromField& field) { return field.kind == FieldKind::ADJUSTMENT; }

char model_from_printer_name(const char* name) {
  for (const ModelName& m : MODEL_NAMES)
    if (std::strcmp(m.printer_name, name) == 0) return m.model;
  return 0;
}

const char* model_full_name(char model) {
  for (const ModelName& m : MODEL_NAMES)
    if (m.model == model) return m.full_name;
  return "";
}
