// printer.conf: the table of keys, the line parser and the default file.
#include "vprinter/config.h"

#include <cstdlib>
#include <cstring>

#include "vprinter/state.h"
#include "vprinter/training.h"

namespace {

// A key's parser: takes the value text, sets the field; false when the value
// is not one the key accepts, with what it accepts in *expected.
using ValueParser = bool (*)(const std::string& value, PrinterConfig* config,
                             std::string* expected);

// One row serves both directions: config_parse finds the row by name and runs its parser, and
// config_default_text writes the row out, so reading and writing share one list of keys.
struct ConfigKey {
  const char* name;
  // Null writes the key commented out, as "# name =". Written live, its empty value would be
  // refused by parse_name.
  const char* default_value;  // as written in a new printer.conf
  // Lines are separated by '\n' and each gets its own "# ". An empty string adds none, which lets
  // the later true_ keys stand under the explanation given at true_gap_200.
  const char* comment;        // the lines above it there
  ValueParser parse;
};

bool parse_model(const std::string& value, PrinterConfig* config, std::string* expected) {
  *expected = "A or B";
  if (value != "A" && value != "B") return false;
  // The test above leaves only one-letter values, so the first character is the whole value.
  config->model = value[0];
  return true;
}

// The name stands between "MDL:" and ';' in the ID reply, so it can hold
// neither ';' nor the reply's end byte nor any other control character.
bool parse_name(const std::string& value, PrinterConfig* config, std::string* expected) {
  *expected = "printable text without ';'";
  // An empty name is refused here because config_parse takes an empty config->name to mean that no
  // name was given.
  if (value.empty() || value.size() > 64) return false;
  // Read as unsigned, bytes from 0x80 up fall under the 0x7F test, so only ASCII from space to '~'
  // passes.
  for (unsigned char ch : value)
    if (ch < 0x20 || ch >= 0x7F || ch == ';') return false;
  config->name = value;
  return true;
}

bool parse_status_replies(const std::string& value, PrinterConfig* config,
                          std::string* expected) {
  *expected = "a number from 0 to 100";
  // At most three digits reach atoi, so it cannot overflow: "1000" fails on its length, "101" on
  // the range below, and "007" gives 7.
  if (value.empty() || value.size() > 3) return false;
  for (char ch : value)
    if (ch < '0' || ch > '9') return false;
  const int n = std::atoi(value.c_str());
  if (n > 100) return false;
  config->status_replies = n;
  return true;
}

struct FaultName {
  const char* name;
  PrinterFault fault;
};

// Read both ways, by fault_from_name and fault_name. A new fault needs a row here to be settable
// from printer.conf, and its name added by hand to the "fault" text in CONFIG_KEYS.
constexpr FaultName FAULT_NAMES[] = {
    {"none", PrinterFault::NONE},
    {"no-reply-data", PrinterFault::NO_REPLY_DATA},
    {"ack-stays-high-first", PrinterFault::ACK_STAYS_HIGH_FIRST},
    {"ack-stays-high-second", PrinterFault::ACK_STAYS_HIGH_SECOND},
    {"ack-stays-low", PrinterFault::ACK_STAYS_LOW},
    {"offline", PrinterFault::OFFLINE},
    {"busy", PrinterFault::BUSY},
    {"endless-reply", PrinterFault::ENDLESS_REPLY},
    {"write-not-kept", PrinterFault::WRITE_NOT_KEPT},
    {"save-fails-at-close", PrinterFault::SAVE_FAILS_AT_CLOSE},
};

bool parse_fault(const std::string& value, PrinterConfig* config, std::string* expected) {
  if (fault_from_name(value, &config->fault)) return true;
  *expected = "one of";
  // Built from the table, so the message names exactly the values that are accepted.
  for (const FaultName& f : FAULT_NAMES) *expected += std::string(" ") + f.name;
  return false;
}

// A bound on the pages of one session, so that a little print data (a form
// feed per byte) cannot fill a disk with pictures.
bool parse_max_pages(const std::string& value, PrinterConfig* config, std::string* expected) {
  *expected = "a number from 0 to 1000000";
  // Seven digits make at most 9999999, which fits even a 32-bit long. A sign is not a digit, so
  // "-1" is refused here.
  if (value.empty() || value.size() > 7 || value.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long n = std::atol(value.c_str());
  if (n > 1000000) return false;
  config->max_pages = n;
  return true;
}

bool parse_paper(const std::string& value, PrinterConfig* config, std::string* expected) {
  *expected = "A4, A3 or B4";
  if (value != "A4" && value != "A3" && value != "B4") return false;
  config->paper = value;
  return true;
}

// The true offset of one adjustment, in its steps (mechanics.h).
template <Adjustment A>
bool parse_true_offset(const std::string& value, PrinterConfig* config, std::string* expected) {
  const long limit = ADJUSTMENTS[A].offset_limit;
  *expected = "a number from " + std::to_string(-limit) + " to " + std::to_string(limit);
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  // strtol on an empty string also stops at the terminator and gives 0, hence the separate empty
  // test. "3x" leaves *end at 'x', and a number too large for long comes back as the largest or
  // smallest long, which the limits refuse.
  if (value.empty() || *end != '\0' || n < -limit || n > limit) return false;
  config->true_offsets.value[A] = static_cast<int>(n);
  return true;
}

// The order here is the order in a new printer.conf. Each default must pass its own row's parser,
// because load_config_file parses the default text right after writing it.
const ConfigKey CONFIG_KEYS[] = {
    {"model", "B", "The printer model: A (TINTA 7410) or B (TINTA 9600).", parse_model},
    {"name", nullptr,
     "The model name in the ID reply (default: the model's own name).", parse_name},
    {"status_replies", "0",
     "How many status replies the printer hands over before each answer.",
     parse_status_replies},
    {"fault", "none",
     "A fault to show on the port: none, no-reply-data, ack-stays-high-first,\n"
     "ack-stays-high-second, ack-stays-low, offline, busy, endless-reply,\n"
     "write-not-kept (EEPROM writes taken, not kept), save-fails-at-close.",
     parse_fault},
    {"paper", "A4",
     "The paper in the tray, the size of the printed pages: A4, A3 or B4.", parse_paper},
    {"max_pages", "1000",
     "The most pages one program's session puts out, 0 to 1000000: the sheets\n"
     "after them are not written (capture.bin keeps every byte), and one line\n"
     "in printer.log says so.",
     parse_max_pages},
    {"true_gap_200", "0",
     "The mechanism's true offsets, -32 to 32 for the head gaps and -30 to 30 for\n"
     "the others: a check pattern lines up when the adjustment value in force\n"
     "equals its offset.  Head gap 200 and 100 CPS, bi-d 400 and 200 CPS, uni-d.",
     parse_true_offset<ADJUST_GAP_200>},
    {"true_gap_100", "0", "", parse_true_offset<ADJUST_GAP_100>},
    {"true_bid_400", "3", "", parse_true_offset<ADJUST_BID_400>},
    {"true_bid_200", "-1", "", parse_true_offset<ADJUST_BID_200>},
    {"true_unid", "4", "", parse_true_offset<ADJUST_UNID>},
};

const ConfigKey* find_key(const std::string& name) {
  for (const ConfigKey& key : CONFIG_KEYS)
    if (name == key.name) return &key;
  return nullptr;
}

std::string trim(const std::string& text) {
  // '\r' counts as blank, so a file with CRLF line ends reads the same as one with plain newlines.
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Reads `name` in `dir`, created with the default text when missing.
bool load_config_file(const HeldDir& dir, const std::string& name, PrinterConfig* config,
                      std::string* error) {
  std::string text;
  bool exists = false;
  // A read that fails is an error and writes nothing; only a file reported as missing is replaced
  // by the default text.
  if (!state_read_file(dir, name, CONFIG_MAX_BYTES, &text, &exists, error)) return false;
  if (!exists) {
    text = config_default_text();
    if (!state_write_file(dir, name, text, error)) return false;
  }
  return config_parse(text, dir.name(name), config, error);
}

}  // namespace

const char* fault_name(PrinterFault fault) {
  for (const FaultName& f : FAULT_NAMES)
    if (f.fault == fault) return f.name;
  return "none";
}

bool fault_from_name(const std::string& name, PrinterFault* fault) {
  // *fault is written only on a match, so a refused name leaves the caller's value as it was.
  for (const FaultName& f : FAULT_NAMES) {
    if (name == f.name) {
      *fault = f.fault;
      return true;
    }
  }
  return false;
}

const char* default_model_name(char model) {
  return model == 'A' ? "TINTA 7410" : "TINTA 9600";
}

bool config_parse(const std::string& text, const std::string& path,
                  PrinterConfig* config, std::string* error) {
  *config = PrinterConfig{};
  // Nothing carries over from an earlier parse into the same config. A key given twice takes its
  // last value, and a bad line leaves the keys before it already set.
  size_t start = 0;
  for (int line_no = 1; start < text.size(); line_no++) {
    size_t end = text.find('\n', start);
    // A last line without a newline ends at the text's end; start then lies past the size and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // The cut comes before the split, so no value can contain '#', not even a name.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;

    const std::string where = path + ":" + std::to_string(line_no) + ": ";
    // Only the first '=' divides, so "name = Vireon X = 2" gives the value "Vireon X = 2".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *error = where + "expected 'key = value', found '" + line + "'";
      return false;
    }
    const std::string name = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    const ConfigKey* key = find_key(name);
    if (key == nullptr) {
      *error = where + "unknown key '" + name + "'";
      return false;
    }
    std::string expected;
    if (!key->parse(value, config, &expected)) {
      *error = where + "key '" + name + "': '" + value + "' is not " + expected;
      return false;
    }
  }
  // Done after the last line because the default depends on the model, which may be set anywhere
  // in the file.
  if (config->name.empty()) config->name = default_model_name(config->model);
  return true;
}

std::string config_default_text() {
  std::string text = "# The virtual printer's settings: key = value, '#' starts a comment.\n";
  for (const ConfigKey& key : CONFIG_KEYS) {
    text += "\n";
    const char* comment = key.comment;
    while (*comment != '\0') {
      const char* nl = std::strchr(comment, '\n');
      const size_t n = nl ? static_cast<size_t>(nl - comment) : std::strlen(comment);
      text += "# " + std::string(comment, n) + "\n";
      // With a newline found, n + 1 steps over it; otherwise n lands on the terminator and ends
      // the loop. For "ab\ncd" the steps are 3, then 2.
      comment += nl ? n + 1 : n;
    }
    if (key.default_value != nullptr)
      text += std::string(key.name) + " = " + key.default_value + "\n";
    else
      text += "# " + std::string(key.name) + " =\n";
  }
  return text;
}

bool config_load(const HeldDir& dir, PrinterConfig* config, std::string* error) {
  if (!load_config_file(dir, "printer.conf", config, error)) return false;
  Training training;
  bool exists = false;
  // Loaded after printer.conf, since config_parse resets the whole config and would wipe the
  // training's offsets.
  if (!training_load(dir, &training, &exists, error)) return false;
  if (exists) {
    config->true_offsets = training.truth;
    config->training = training.sealed ? PrinterConfig::Training::SEALED : PrinterConfig::Training::REVEALED;
  }
  return true;
}

// No training is looked for on this path: the true offsets stay those of the file, and
// config->training stays NONE.
bool config_load(const std::string& path, PrinterConfig* config, std::string* error) {
  HeldDir dir;
  std::string name;
  return dir.open_parent_of(path, &name, error) && load_config_file(dir, name, config, error);
}
