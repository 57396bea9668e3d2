// Writing and reading the EEPROM dump file.
#include "svcctl/dump_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "model/eeprom_fields.h"
#include "platform/files.h"
#include "platform/json.h"

// Turns an EepromDump into text or JSON and back, and checks a path before a dump is written to
// it. dump_text and dump_json are the writers; dump_parse takes either form, handing text whose
// first non-blank character is an opening brace to json_parse and reading anything else line by
// line. Both readers fill the caller's dump as they go, so its contents count only when they
// return true. dump_target_usable shares nothing with them but the error string, and works on the
// path alone.
std::string dump_text(const EepromDump& dump) {
  std::string text = "# svcctl EEPROM dump: address, value, field\n";
  text += std::string("model ") + dump.model + "\n";
  text += "date " + dump.date + "\n";
  text += "id " + dump.id + "\n";
  char line[64];
  for (int a = 0; a < 256; a++) {
    const EepromField* field = eeprom_field_at(a, dump.model);
    std::snprintf(line, sizeof line, "0x%02X 0x%02X%s%s\n", a, dump.bytes[a], field ? " " : "",
                  field ? field->name : "");
    text += line;
  }
  return text;
}

// The model goes out as a one-letter string and the bytes as integers because json_parse accepts
// no other types for them.
std::string dump_json(const EepromDump& dump) {
  return json_line({{"model", std::string(1, dump.model)},
                    {"date", json_text(dump.date)},
                    {"id", json_text(dump.id)},
                    {"eeprom", std::vector<int>(dump.bytes, dump.bytes + 256)}});
}

namespace {

// "0x" and two hexadecimal digits.
bool hex_byte(const std::string& word, unsigned* value) {
  // The length and both digits are checked before std::stoul sees them, so it has no reason to
  // throw. "0x1D" gives 29, while "0x1", "1D" and "0x1G" are refused and leave *value as it was.
  if (word.size() != 4 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) return false;
  if (!isxdigit(static_cast<unsigned char>(word[2])) || !isxdigit(static_cast<unsigned char>(word[3])))
    return false;
  *value = static_cast<unsigned>(std::stoul(word.substr(2), nullptr, 16));
  return true;
}

bool fail(std::string* error, int line, const std::string& what) {
  *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// A dump that svcctl eeprom dump --json wrote.
bool json_parse(const std::string& text, EepromDump* dump, std::string* error) {
  // With exceptions turned off, broken JSON comes back as a discarded value, which the check below
  // turns into an ordinary error.
  const Json value = Json::parse(text, nullptr, false);
  const auto bad = [&](const std::string& what) {
    *error = "a JSON dump " + what;
    return false;
  };
  if (value.is_discarded() || !value.is_object()) return bad("that is not valid JSON");
  const auto model = value.find("model");
  if (model == value.end() || !model->is_string() || (*model != "A" && *model != "B"))
    return bad("needs \"model\": \"A\" or \"B\"");
  dump->model = model->get<std::string>()[0];
  // Date and id are optional here: a missing key, or one that is not a string, leaves the field
  // empty and the dump still counts as complete.
  for (const auto& [key, into] : {std::pair{"date", &dump->date}, std::pair{"id", &dump->id}}) {
    const auto field = value.find(key);
    if (field != value.end() && field->is_string()) *into = field->get<std::string>();
  }
  const auto bytes = value.find("eeprom");
  if (bytes == value.end() || !bytes->is_array() || bytes->size() != 256)
    return bad("needs \"eeprom\": all 256 bytes");
  for (size_t a = 0; a < 256; a++) {
    const Json& byte = (*bytes)[a];
    // The type is tested before the range, so 3.0 or "3" is refused, as are -1 and 256; after this
    // the cast to uint8_t loses nothing.
    if (!byte.is_number_integer() || byte.get<long>() < 0 || byte.get<long>() > 255)
      return bad("has a byte that is not 0 to 255 at address " + std::to_string(a));
    dump->bytes[a] = static_cast<uint8_t>(byte.get<long>());
  }
  return true;
}

}  // namespace

bool dump_parse(const std::string& text, EepromDump* dump, std::string* error) {
  *dump = EepromDump{};
  // Leading blanks are skipped only to choose the form; the line reader still starts at the top of
  // the text, so its line numbers match the file.
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && text[start] == '{') return json_parse(text, dump, error);
  bool seen[256] = {};
  int count = 0;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // written or copied on DOS or Windows
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "model") {
      if (rest != "A" && rest != "B") return fail(error, number, "the model is A or B");
      dump->model = rest[0];
      continue;
    }
    if (key == "date") {
      dump->date = rest;
      continue;
    }
    if (key == "id") {
      dump->id = rest;
      continue;
    }
    // Any other line must start with two byte words. Whatever follows them, such as the field's
    // name, is not read, so a wrong name there does not matter.
    std::istringstream words(line);
    std::string address_word, value_word;
    words >> address_word >> value_word;
    unsigned address = 0, value = 0;
    if (!hex_byte(address_word, &address) || !hex_byte(value_word, &value))
      return fail(error, number, "expected an address and a value, 0x00 to 0xFF");
    // Refusing a repeated address is what makes the count below enough: 256 accepted lines with no
    // address twice can only be all the addresses from 0x00 to 0xFF.
    if (seen[address]) return fail(error, number, "address " + address_word + " a second time");
    seen[address] = true;
    dump->bytes[address] = static_cast<uint8_t>(value);
    count++;
  }
  // A dump starts with model 0, so 0 here means that no model line came. The number reported is
  // that of the last line read, or 0 for an empty text.
  if (dump->model == 0) return fail(error, number, "no model line");
  if (count != 256) return fail(error, number, "only " + std::to_string(count) + " of 256 bytes");
  return true;
}

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

bool dump_target_usable(const std::string& path, bool replace, std::string* error) {
  if (path.empty() || path.back() == '/') {
    *error = (path.empty() ? std::string("''") : path) + ": names no file; a dump needs a file name";
    return false;
  }
  struct stat st;
  // lstat looks at the link itself, so a symbolic link is refused even when it points to a regular
  // file or to nothing. ENOENT is the one failure that lets the check go on to the directory.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *error = path + ": " + kind_of(st.st_mode) + "; a dump is written only to a regular file";
      return false;
    }
    // The kind of file was tested first, so the hint about --force is given only for something it
    // can replace.
    if (!replace) {
      *error = path + ": exists; --force replaces it";
      return false;
    }
    if (!is_own_regular_file(st, path, error)) return false;
  } else if (errno != ENOENT) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  const std::string dir = dir_of(path);
  // Adding a name to a directory takes both write and search permission on it, hence the two
  // flags.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    *error = dir + ": cannot write a dump there: " + std::strerror(errno);
    return false;
  }
  return true;
}
