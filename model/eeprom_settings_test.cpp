// The settings of each model and their decoded values, against the
// addresses, layouts and examples of the printer's documentation: the head
// IDs at 8/12/10 and 9/13/11, the counter at 0x6C-0x6D or 0x89-0x8B, the
// model-number text at 0x4A-0x4E.
#include "model/eeprom_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks how field table entries are grouped into settings and how sample EEPROM bytes decode, for
// both models. Each case builds the model's settings, picks one by name with find and compares its
// fields or its text with literals. find returns a pointer into the vector it was given, so a test
// that reads the setting keeps that vector in a local variable; the calls on temporaries compare
// the pointer with null and go no further.
const EepromSetting* find(const std::vector<EepromSetting>& settings, const std::string& name) {
  for (const EepromSetting& s : settings)
    if (s.name == name) return &s;
  return nullptr;
}

// Keeps the order of the fields, so a comparison also fails when the right bytes are read in the
// wrong order.
std::vector<int> addresses(const EepromSetting& s) {
  std::vector<int> a;
  for (const EepromField* f : s.fields) a.push_back(f->address);
  return a;
}

// The head IDs show the sorting: their addresses run 0x08, 0x0C, 0x0A, so address order would swap
// the last two parts. "crpws2" shows that a trailing digit alone does not make a field part of a
// larger value.
TEST(EepromSettings, ValuesThatSpanBytesAreOneSettingInTheOrderTheyRead) {
  struct Case {
    char model;
    const char* name;
    const char* words;
    FieldGroup group;
    std::vector<int> addresses;
  };
  const Case cases[] = {
      {'A', "black", "black head ID", FieldGroup::HEAD_IDS, {0x08, 0x0C, 0x0A}},
      {'B', "color", "color head ID", FieldGroup::HEAD_IDS, {0x09, 0x0D, 0x0B}},
      {'A', "counter", "protect counter", FieldGroup::COUNTER, {0x6C, 0x6D}},
      {'B', "counter", "protect counter", FieldGroup::COUNTER, {0x89, 0x8A, 0x8B}},
      {'B', "modelno", "model-number text", FieldGroup::DESTINATION, {0x4A, 0x4B, 0x4C, 0x4D, 0x4E}},
      {'A', "bid400", "bi-d 400 CPS", FieldGroup::ADJUSTMENTS, {0x06}},
      {'A', "dest2b", "destination setting 0x2B", FieldGroup::DESTINATION, {0x2B}},
      {'B', "market", "market destination byte", FieldGroup::DESTINATION, {0x02}},
      {'B', "crpws2", "sensor: CR-PWS second", FieldGroup::SENSORS, {0x95}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.model) + " " + c.name);
    const std::vector<EepromSetting> settings = eeprom_settings(c.model);
    const EepromSetting* s = find(settings, c.name);
    // Must be fatal, because the next lines dereference s.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->words, c.words);
    EXPECT_EQ(s->group, c.group);
    EXPECT_EQ(addresses(*s), c.addresses);
  }
  // Each model's own bytes only, each byte in one setting.
  EXPECT_EQ(find(eeprom_settings('B'), "dest2b"), nullptr);
  // The reverse of the check above: a setting of model B must be absent from model A.
  EXPECT_EQ(find(eeprom_settings('A'), "asfmin"), nullptr);
  for (char model : {'A', 'B'}) {
    std::vector<int> all;
    for (const EepromSetting& s : eeprom_settings(model))
      for (int a : addresses(s)) all.push_back(a);
    // A field added to the table for either model changes these totals.
    EXPECT_EQ(all.size(), model == 'A' ? 32u : 35u);  // every byte of the address table
    std::vector<int> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    // std::unique finds equal neighbours only, hence the sort; it returns the end just when no
    // address occurs twice.
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  }
}

// Bytes a case doesn't list are zero. So "modelno" without bytes gives empty quotes, and '7' at
// 0x4A with 0xE9 at 0x4C keeps the zero between them as \x00 but drops the two after.
TEST(EepromSettings, DecodedAsTheServiceScreensShowThem) {
  struct Case {
    char model;
    const char* name;
    std::vector<std::pair<int, uint8_t>> bytes;
    const char* words;
  };
  const Case cases[] = {
      {'B', "bid400", {{0x06, 0xF7}}, "-9"},
      {'B', "gap200", {{0x1D, 0x03}}, "+3"},
      {'A', "unid", {{0x07, 0x00}}, "+0"},
      {'A', "black", {{0x08, 5}, {0x0C, 2}, {0x0A, 7}}, "05207"},
      {'B', "color", {{0x09, 35}, {0x0D, 3}, {0x0B, 42}}, "35342"},
      {'A', "counter", {{0x6C, 0xD6}, {0x6D, 0xD8}}, "55000"},
      {'B', "counter", {{0x89, 0x01}, {0x8A, 0x11}, {0x8B, 0x70}}, "70000"},
      {'B', "counter", {{0x89, 0xFF}, {0x8A, 0xFF}, {0x8B, 0xFF}}, "16777215"},
      {'B', "modelno", {{0x4A, '9'}, {0x4B, '6'}, {0x4C, '0'}, {0x4D, '0'}}, "\"9600\""},
      {'A', "modelno", {{0x4A, '4'}, {0x4B, '5'}, {0x4C, '0'}, {0x4D, '0'}, {0x4E, 'C'}}, "\"4500C\""},
      {'A', "modelno", {}, "\"\""},
      {'A', "modelno", {{0x4A, '7'}, {0x4C, 0xE9}}, "\"7\\x00\\xE9\""},
      {'A', "dest28", {{0x28, 0x08}}, "0x08"},
      {'B', "paperout", {{0x93, 200}}, "200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.model) + " " + c.name + " " + c.words);
    // Cleared for each case, so no byte carries over from the one before.
    uint8_t eeprom[256] = {};
    for (const auto& [address, value] : c.bytes) eeprom[address] = value;
    const std::vector<EepromSetting> settings = eeprom_settings(c.model);
    const EepromSetting* s = find(settings, c.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(setting_words(*s, eeprom), c.words);
  }
  // setting_words hides whether a value is a number or text, so the flag is checked on
  // setting_value itself.
  uint8_t eeprom[256] = {};
  eeprom[0x06] = 0xF7;
  const std::vector<EepromSetting> settings = eeprom_settings('B');
  const SettingValue bid = setting_value(*find(settings, "bid400"), eeprom);
  EXPECT_TRUE(bid.is_number);
  EXPECT_EQ(bid.number, -9);
  EXPECT_FALSE(setting_value(*find(settings, "black"), eeprom).is_number);
}

// Ties the typed names to FIELD_GROUPS by position and converts each one both ways, so reordering
// either list fails.
TEST(FieldGroups, NamedAsTyped) {
  const char* const names[] = {"destination", "adjustments", "head-ids", "counter", "sensors"};
  for (size_t i = 0; i < 5; i++) {
    FieldGroup g;
    ASSERT_TRUE(group_named(names[i], &g)) << names[i];
    EXPECT_EQ(g, FIELD_GROUPS[i]);
    EXPECT_STREQ(group_name(g), names[i]);
  }
  FieldGroup g;
  // One letter short of "adjustments": names must match in full, not by prefix.
  EXPECT_FALSE(group_named("adjustment", &g));
}

}  // namespace
