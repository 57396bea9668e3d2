// The EEPROM's named bytes in JSON, one shape for every program: an entry
// of `vprinter show`'s "fields" is an entry of `svcctl eeprom read`, and a
// setting of `svcctl eeprom diff` is the setting of eeprom_settings.h.
//
//   {"address": 6, "name": "bid400", "words": "bi-d 400 CPS", "value": 247, "signed": -9}
//
// "signed" is there for the adjustments only; a byte without a field has
// null for its name and words.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

#include "model/eeprom_fields.h"
#include "model/eeprom_settings.h"

// A byte and its field (nullptr when the address has none on the model).
nlohmann::ordered_json eeprom_byte_json(int address, const EepromField* field, uint8_t value);
inline nlohmann::ordered_json eeprom_field_json(const EepromField& field, uint8_t value) {
  return eeprom_byte_json(field.address, &field, value);
}
// A setting's decoded value: a number, or the text of a head ID or the
// model-number text.
nlohmann::ordered_json setting_value_json(const EepromSetting& setting, const uint8_t* eeprom);
