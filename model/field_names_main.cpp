// eeprom-field-names TEMPLATE OUTPUT: the build's helper that writes the
// names of the field table into a file made from TEMPLATE (svcctl's bash
// completion), so that the names are typed in one place only.  @FIELDS@
// becomes the field names of both models, @GROUPS@ the groups of settings,
// each list separated by spaces.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "model/eeprom_fields.h"
#include "model/eeprom_settings.h"

namespace {

std::string field_names() {
  std::string names;
  for (size_t i = 0; i < EEPROM_FIELD_COUNT; i++) {
    const std::string name = EEPROM_FIELDS[i].name;
    if ((" " + names + " ").find(" " + name + " ") == std::string::npos) names += (names.empty() ? "" : " ") + name;
  }
  return names;
}

std::string group_names() {
  std::string names;
  for (FieldGroup g : FIELD_GROUPS) names += (names.empty() ? "" : " ") + std::string(group_name(g));
  return names;
}

void replace(std::string* text, const std::string& key, const std::string& value) {
  for (size_t at; (at = text->find(key)) != std::string::npos;) text->replace(at, key.size(), value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: eeprom-field-names TEMPLATE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "eeprom-field-names: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string out = text.str();
  replace(&out, "@FIELDS@", field_names());
  replace(&out, "@GROUPS@", group_names());
  std::ofstream file(argv[2]);
  file << out;
  file.close();
  if (!file) {
    std::fprintf(stderr, "eeprom-field-names: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
