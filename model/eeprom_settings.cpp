// Settings from the field table, and their decoded values.
#include "model/eeprom_settings.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds one model's settings from the shared field table and turns a setting's raw bytes into a
// value or display text. eeprom_settings filters the table by model, merges the fields of a
// multi-byte value and sorts them. setting_value then reads the EEPROM image in that field order,
// and setting_words formats its result. A setting holds pointers into the field table, not copies,
// so decoding needs just the setting and the image.
struct GroupName {
  FieldGroup group;
  const char* name;
};
constexpr GroupName GROUP_NAMES[] = {
    {FieldGroup::DESTINATION, "destination"}, {FieldGroup::ADJUSTMENTS, "adjustments"},
    {FieldGroup::HEAD_IDS, "head-ids"},       {FieldGroup::COUNTER, "counter"},
    {FieldGroup::SENSORS, "sensors"},
};

// The kinds whose value spans fields named STEM1, STEM2, ...
bool spans_fields(FieldKind kind) {
  return kind == FieldKind::HEAD_ID || kind == FieldKind::COUNTER || kind == FieldKind::MODEL_NUMBER;
}

std::string setting_name(const EepromField& field) {
  std::string name = field.name;
  // "counter1" becomes "counter", while the sensor "crpws2" keeps its digit because it is a value
  // of its own. One character is dropped, so the position must be a single digit.
  if (spans_fields(field.kind)) name.pop_back();
  return name;
}

std::string setting_words_of(const EepromField& field) {
  const char* comma = spans_fields(field.kind) ? std::strchr(field.words, ',') : nullptr;
  return comma ? std::string(field.words, comma) : std::string(field.words);
}

std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

}  // namespace

// A group listed here also needs an entry in GROUP_NAMES, or group_name gives an empty string for
// it.
const FieldGroup FIELD_GROUPS[5] = {FieldGroup::DESTINATION, FieldGroup::ADJUSTMENTS, FieldGroup::HEAD_IDS,
                                    FieldGroup::COUNTER, FieldGroup::SENSORS};

const char* group_name(FieldGroup group) {
  for (const GroupName& g : GROUP_NAMES)
    if (g.group == group) return g.name;
  return "";
}

bool group_named(const std::string& name, FieldGroup* group) {
  for (const GroupName& g : GROUP_NAMES)
    if (name == g.name) {
      *group = g.group;
      return true;
    }
  // *group is left unwritten here, so the caller must check the result before using it.
  return false;
}

FieldGroup field_group(const EepromField& field) {
  switch (field.kind) {
    case FieldKind::MARKET:
    case FieldKind::DESTINATION:
    case FieldKind::MODEL_NUMBER: return FieldGroup::DESTINATION;
    case FieldKind::ADJUSTMENT: return FieldGroup::ADJUSTMENTS;
    case FieldKind::HEAD_ID: return FieldGroup::HEAD_IDS;
    case FieldKind::COUNTER: return FieldGroup::COUNTER;
    case FieldKind::SENSOR: return FieldGroup::SENSORS;
  }
  return FieldGroup::SENSORS;
}

std::vector<EepromSetting> eeprom_settings(char model) {
  std::vector<EepromSetting> settings;
  for (size_t i = 0; i < EEPROM_FIELD_COUNT; i++) {
    const EepromField& field = EEPROM_FIELDS[i];
    // Compares addresses, not contents: the entry must be the very table element that the lookup
    // gives for this model.
    if (eeprom_field_at(field.address, model) != &field) continue;  // another model's
    const std::string name = setting_name(field);
    EepromSetting* setting = nullptr;
    if (spans_fields(field.kind))
      for (EepromSetting& s : settings)
        if (s.kind == field.kind && s.name == name) setting = &s;
    if (!setting) {
      settings.push_back({name, setting_words_of(field), field.kind, field_group(field), {}});
      // Looked up afresh for each field, since a push_back may move the settings and leave older
      // pointers dangling.
      setting = &settings.back();
    }
    setting->fields.push_back(&field);
  }
  // The fields of a value in the order of the digits of their names (the
  // head IDs' lie at 0x08, 0x0C, 0x0A: first pair, middle digit, last pair).
  for (EepromSetting& s : settings)
    for (size_t i = 1; i < s.fields.size(); i++)
      for (size_t k = i; k > 0 && std::strcmp(s.fields[k - 1]->name, s.fields[k]->name) > 0; k--)
        std::swap(s.fields[k - 1], s.fields[k]);
  return settings;
}

SettingValue setting_value(const EepromSetting& setting, const uint8_t* eeprom) {
  // Needs at least one field; eeprom_settings creates a setting and adds its first field in the
  // same pass.
  const uint8_t first = eeprom[setting.fields.front()->address];
  switch (setting.kind) {
    // The cast makes the byte two's complement: 0xF7 is 247 unsigned and -9 here.
    case FieldKind::ADJUSTMENT: return {true, static_cast<int8_t>(first), ""};
    case FieldKind::COUNTER: {
      long value = 0;
      // Big-endian, so the field order matters: 0x01, 0x11, 0x70 gives 1, then 273, then 70000.
      for (const EepromField* f : setting.fields) value = value << 8 | eeprom[f->address];
      return {true, value, ""};
    }
    case FieldKind::HEAD_ID: {
      std::string digits;
      // Bytes 5, 2, 7 give "05", "2", "07", joined as "05207". The widths are minimums, so a byte
      // of 100 or more prints three digits.
      const char* const formats[] = {"%02d", "%d", "%02d"};
      for (size_t i = 0; i < setting.fields.size() && i < 3; i++) {
        char part[8];
        std::snprintf(part, sizeof part, formats[i], eeprom[setting.fields[i]->address]);
        digits += part;
      }
      return {false, 0, digits};
    }
    // Zeros are trimmed from the end only; one between characters stays and shows as \x00. All
    // zeros give an empty text.
    case FieldKind::MODEL_NUMBER: {
      // Left-aligned and filled up with 0x00: the fill is not part of it.
      size_t length = setting.fields.size();
      while (length > 0 && eeprom[setting.fields[length - 1]->address] == 0) length--;
      std::string text;
      for (size_t i = 0; i < length; i++) {
        const uint8_t c = eeprom[setting.fields[i]->address];
        // The backslash is escaped too, so a literal one can't be mistaken for the start of an
        // \xHH escape.
        if (c >= 0x20 && c < 0x7F && c != '\\')
          text += static_cast<char>(c);
        else
          text += "\\x" + hex_byte(c).substr(2);
      }
      return {false, 0, text};
    }
    default: return {true, first, ""};
  }
}

std::string setting_words(const EepromSetting& setting, const uint8_t* eeprom) {
  const SettingValue value = setting_value(setting, eeprom);
  switch (setting.kind) {
    case FieldKind::ADJUSTMENT: {
      char text[8];
      // The plus flag also signs zero, giving "+0"; the longest result, "-128", fits the buffer.
      std::snprintf(text, sizeof text, "%+ld", value.number);
      return text;
    }
    case FieldKind::MARKET:
    case FieldKind::DESTINATION: return hex_byte(static_cast<unsigned>(value.number));
    case FieldKind::MODEL_NUMBER: return "\"" + value.text + "\"";
    default: return value.is_number ? std::to_string(value.number) : value.text;
  }
}
