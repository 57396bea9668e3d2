// Comparing two EEPROM images by their settings.
#include "svcctl/eeprom_diff.h"

#include "model/eeprom_json.h"

#include <algorithm>

// Compares two EEPROM images setting by setting and words the differences as text lines or JSON.
// setting_differs is the test that changed_settings filters with; change_width then measures that
// result, and change_line pads to the width. The images are indexed by field address, so both must
// reach the highest address used.
bool setting_differs(const EepromSetting& setting, const uint8_t* from, const uint8_t* to) {
  for (const EepromField* f : setting.fields)
    if (from[f->address] != to[f->address]) return true;
  return false;
}

// The result points into `settings`, so that vector must outlive it and stay unmodified.
std::vector<const EepromSetting*> changed_settings(const std::vector<EepromSetting>& settings, const uint8_t* from,
                                                   const uint8_t* to) {
  std::vector<const EepromSetting*> changed;
  for (const EepromSetting& s : settings)
    if (setting_differs(s, from, to)) changed.push_back(&s);
  return changed;
}

size_t change_width(const std::vector<const EepromSetting*>& changed) {
  size_t width = 0;
  for (const EepromSetting* s : changed) width = std::max(width, s->words.size());
  return width;
}

std::string change_line(const EepromSetting& setting, const uint8_t* from, const uint8_t* to, size_t width) {
  std::string line = setting.words;
  // The test keeps the unsigned subtraction from wrapping when the words are longer than the
  // width. With width 13, "bi-d 400 CPS" (12 characters) gets one blank.
  if (line.size() < width) line.append(width - line.size(), ' ');
  return line + "  " + setting_words(setting, from) + " -> " + setting_words(setting, to);
}

Json change_json(const EepromSetting& setting, const uint8_t* from, const uint8_t* to) {
  Json bytes = Json::array();
  for (const EepromField* f : setting.fields)
    if (from[f->address] != to[f->address])
      bytes.push_back({{"address", f->address}, {"name", f->name}, {"from", from[f->address]}, {"to", to[f->address]}});
  return {{"name", setting.name},
          {"words", setting.words},
          {"group", group_name(setting.group)},
          {"from", setting_value_json(setting, from)},
          {"to", setting_value_json(setting, to)},
          {"bytes", bytes}};
}
