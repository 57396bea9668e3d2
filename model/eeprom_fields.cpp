// Looking up the table of named EEPROM bytes (its rows are in the header,
// so that the procedures' tables take their addresses from it at compile
// time), and the model names of the ID reply.
#include "model/eeprom_fields.h"

#include <cstring>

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
