// Two EEPROM images compared setting by setting (model/eeprom_settings.h):
// what `svcctl eeprom diff` prints and what `svcctl eeprom restore` says
// before each setting it writes back.
//
//   bi-d 400 CPS   -9 -> -5
//   black head ID  05207 -> 07207
//
// A setting differs when any of its bytes does; its line gives the whole
// value decoded, before and after, with the words of the settings before
// it aligned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/eeprom_settings.h"
#include "platform/json.h"

// True when any byte of `setting` differs between `from` and `to`.
bool setting_differs(const EepromSetting& setting, const uint8_t* from, const uint8_t* to);
// The settings of `settings` whose bytes differ between `from` and `to`
// (256 bytes each), in their order.
std::vector<const EepromSetting*> changed_settings(const std::vector<EepromSetting>& settings, const uint8_t* from,
                                                   const uint8_t* to);

// One line per setting, its words padded to `width` (0: none).
std::string change_line(const EepromSetting& setting, const uint8_t* from, const uint8_t* to, size_t width = 0);
// The width that aligns the lines of `changed`.
size_t change_width(const std::vector<const EepromSetting*>& changed);

// A setting's change in JSON:
//   {"name": "bid400", "words": "bi-d 400 CPS", "group": "adjustments",
//    "from": -9, "to": -5, "bytes": [{"address": 6, "from": 247, "to": 251}]}
// "from" and "to" are numbers or text as setting_value_json gives them;
// "bytes" has the setting's bytes that differ.
Json change_json(const EepromSetting& setting, const uint8_t* from, const uint8_t* to);
