// The JSON shapes of a named byte and of a setting's value.
#include "model/eeprom_json.h"

nlohmann::ordered_json eeprom_byte_json(int address, const EepromField* field, uint8_t value) {
  nlohmann::ordered_json byte = {{"address", address},
                                 {"name", field ? nlohmann::ordered_json(field->name) : nullptr},
                                 {"words", field ? nlohmann::ordered_json(field->words) : nullptr},
                                 {"value", value}};
  if (field && field_is_signed(*field)) byte["signed"] = static_cast<int8_t>(value);
  return byte;
}

nlohmann::ordered_json setting_value_json(const EepromSetting& setting, const uint8_t* eeprom) {
  const SettingValue v = setting_value(setting, eeprom);
  if (v.is_number) return v.number;
  return v.text;  // ASCII: every other byte is written \xHH
}
