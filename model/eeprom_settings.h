// The EEPROM's named bytes as the settings they make up, with their values
// decoded: what a diff, a restore and a show say about the printer.
//
// A setting is one field of the table in eeprom_fields.h, or, for the
// values that span bytes, all the fields of that value: a head's voltage ID
// (first pair, middle digit, last pair), the protect counter (most
// significant byte first) and the model-number text (character 1 first).
// The fields of one such value share their name but for its last digit
// ("black1", "black2", "black3"), which gives their order, and the words
// before the comma of their description ("black head ID, first pair") name
// the whole.  Nothing here is a second table: it is all read from the one.
//
// Every setting belongs to one of five groups, which a restore can be
// limited to: destination (the market byte, the destination settings, the
// model-number text), adjustments, head-ids, counter, sensors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/eeprom_fields.h"

enum class FieldGroup { DESTINATION, ADJUSTMENTS, HEAD_IDS, COUNTER, SENSORS };

// The groups in the order above, and their names as typed.
extern const FieldGroup FIELD_GROUPS[5];
const char* group_name(FieldGroup group);
// The group called `name`; false when there is none.
bool group_named(const std::string& name, FieldGroup* group);
FieldGroup field_group(const EepromField& field);

struct EepromSetting {
  std::string name;   // "bid400", "black" (a head ID), "counter", "modelno"
  std::string words;  // "bi-d 400 CPS", "black head ID", "protect counter"
  FieldKind kind;
  FieldGroup group;
  std::vector<const EepromField*> fields;  // in the order the value reads them
};

// The settings of `model` ('A' or 'B'), in the address order of their first
// fields.
std::vector<EepromSetting> eeprom_settings(char model);

// A setting's value in `eeprom` (all 256 bytes), decoded.  A number for the
// adjustments (signed), the counter, the destination bytes and the sensor
// results; digits for a head ID ("05207", as the service program shows it);
// text for the model-number text (without the 0x00 bytes that fill it up;
// a byte that is not printable ASCII, or a backslash, as \xHH).
struct SettingValue {
  bool is_number;
  long number;
  std::string text;
};
SettingValue setting_value(const EepromSetting& setting, const uint8_t* eeprom);
// The same for a person: adjustments with their sign (-9, +3), destination
// bytes in hexadecimal (0x0F), the model-number text in quotes ("9600"),
// the others as they are.
std::string setting_words(const EepromSetting& setting, const uint8_t* eeprom);
