// svcctl's commands: the command line, the model of the printer, and one
// function per command.  Every printer access is an operation of commands/
// or link/, so the frames are svcprog's own (and the service record sees
// them).
#include "svcctl/svcctl.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/operations.h"
#include "link/forward.h"
#include "link/record.h"
#include "link/reply.h"
#include "model/eeprom_fields.h"
#include "model/eeprom_json.h"
#include "model/eeprom_settings.h"
#include "model/model_table.h"
#include "model/protect_counter.h"
#include "platform/clock.h"
#include "platform/cmdline.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/json.h"
#include "platform/port.h"
#include "svcctl/dump_file.h"
#include "svcctl/eeprom_diff.h"
#include "svcctl/report.h"
#include "wire/frame_words.h"

// Turns one command line into one command run against the printer, a dump file or service records.
// svcctl_main parses the arguments into Options, finds the command's row, checks the options
// against it, opens the port, starts the record and calls the row's function; report branches off
// before the port. Commands whose frames depend on the model go through use_model, then
// prepare_printer, then read or write single bytes. Two globals are shared: SvcctlStop, polled
// between steps so that a command stops at a boundary of its own choosing, and Progress, which
// tells how far a long command had come.
volatile sig_atomic_t SvcctlStop = 0;

namespace {

// 1 is for work that was tried or refused, such as a write that did not take; 2 also covers setup
// errors: a port that does not open, a model that cannot be told, a dump that cannot be loaded.
// The diff has its own meaning for both numbers, see DIFF_TROUBLE.
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EEPROM_SIZE = 256;

// The synopsis lines are repeated in HELP, in EEPROM_HELP and in the help of each command, so a
// changed option has to be changed in each of those texts.
const char USAGE[] =
    "usage: svcctl [--model A|B] [--json] status | identify | counter\n"
    "       svcctl [--model A|B] [--json] eeprom read ADDRESS...\n"
    "       svcctl [--model A|B] [--json] eeprom dump [-o FILE [--force]]\n"
    "       svcctl [--model A|B] [--json] eeprom diff DUMP [DUMP]\n"
    "       svcctl [--model A|B] eeprom restore DUMP [--only GROUP,...] [--dry-run]\n"
    "       svcctl report [RECORD...] [--html] [-o FILE]\n";

const char HELP[] =
    "svcctl - service steps for the Vireon TINTA 7410 and 9600 printers, for scripts\n"
    "\n"
    "usage: svcctl [--model A|B] [--json] status | identify | counter\n"
    "       svcctl [--model A|B] [--json] eeprom read ADDRESS...\n"
    "       svcctl [--model A|B] [--json] eeprom dump [-o FILE [--force]]\n"
    "       svcctl [--model A|B] [--json] eeprom diff DUMP [DUMP]\n"
    "       svcctl [--model A|B] eeprom restore DUMP [--only GROUP,...] [--dry-run]\n"
    "       svcctl report [RECORD...] [--html] [-o FILE]\n"
    "       svcctl COMMAND --help\n"
    "\n"
    "  status           the port's status lines, decoded\n"
    "  identify         the printer's ID reply, its fields and the model it means\n"
    "  counter          the waste-ink protect counter, as the service menu shows it\n"
    "  eeprom read      EEPROM bytes by address (0 to 255, or 0x00 to 0xFF) or name\n"
    "  eeprom dump      all 256 EEPROM bytes, as a dump file (-o FILE, else stdout)\n"
    "  eeprom diff      two dumps, or a dump and the printer, setting by setting\n"
    "  eeprom restore   writes back the bytes of a dump that the service program\n"
    "                   writes and that differ, each read back; --dry-run lists them\n"
    "  report           a visit report from service records (default: the newest\n"
    "                   session's), as text or, with --html, one HTML file\n"
    "\n"
    "Options:\n"
    "  --model A|B      the printer's model (default: the model its ID reply names)\n"
    "  --json           the result as JSON\n"
    "  -o, --output FILE  where eeprom dump and report write (for a dump: a new\n"
    "                   file, checked before the EEPROM is read)\n"
    "  -f, --force      eeprom dump: replace FILE when it exists (a regular file)\n"
    "  --html           report: one self-contained HTML file, printable on A4\n"
    "  --only GROUP,... eeprom restore: only these groups of settings\n"
    "  -n, --dry-run    eeprom restore: list the writes, write nothing\n"
    "  --port PATH|virtual  the printer (default: the virtual printer); over SVC_PORT\n"
    "  --printer-dir DIR    the virtual printer's state directory; over SVC_PRINTER_DIR\n"
    "\n"
    "Exit status: 0 done, 1 the printer failed or refused, or the restore was refused,\n"
    "2 usage or setup error, 128+N ended by signal N; eeprom diff: 0 the same,\n"
    "1 different, 2 trouble.\n"
    "\n"
    "Environment: SVC_PORT, SVC_PRINTER_DIR, SVC_PAUSE_SCALE as for svcprog;\n"
    "every session keeps a service record in $XDG_STATE_HOME/svcprog/records/\n"
    "(SVC_RECORD=FILE: that file instead; SVC_RECORD=off: none).\n";

const char REPORT_HELP[] =
    "usage: svcctl report [RECORD...] [--html] [-o FILE]\n"
    "A visit report from service records (default: the newest session's), as text\n"
    "or, with --html, one self-contained HTML file, printable on A4.\n";

// What `svcctl eeprom` alone, or with --help, shows.
const char EEPROM_HELP[] =
    "usage: svcctl [--model A|B] [--json] eeprom read ADDRESS...\n"
    "       svcctl [--model A|B] [--json] eeprom dump [-o FILE [--force]]\n"
    "       svcctl [--model A|B] [--json] eeprom diff DUMP [DUMP]\n"
    "       svcctl [--model A|B] eeprom restore DUMP [--only GROUP,...] [--dry-run]\n"
    "The printer's EEPROM: read bytes, dump all of them, compare dumps, restore one.\n"
    "svcctl eeprom COMMAND --help says more.\n";

// Each command's --help.
const char STATUS_HELP[] =
    "usage: svcctl [--json] status\n"
    "The port's status register and its lines, decoded: busy, acknowledge, paper\n"
    "out, selected, error.  Sends nothing to the printer.\n";
const char IDENTIFY_HELP[] =
    "usage: svcctl [--json] identify\n"
    "The printer's reply to the ID request, its fields one per line, and the model\n"
    "it means (TINTA 7410 is model A, TINTA 9600 model B).\n";
const char COUNTER_HELP[] =
    "usage: svcctl [--model A|B] [--json] counter\n"
    "The waste-ink protect counter as the service menu shows it, with the model's\n"
    "maximum and the count above which the pad is to be replaced.\n";
const char READ_HELP[] =
    "usage: svcctl [--model A|B] [--json] eeprom read ADDRESS...\n"
    "The EEPROM bytes at the addresses: each 0 to 255 (or 0x00 to 0xFF) or a field\n"
    "name (gap200, bid400, black1, counter1, ...: the names vprinter show lists).\n";
const char DUMP_HELP[] =
    "usage: svcctl [--model A|B] [--json] eeprom dump [-o FILE [--force]]\n"
    "Reads all 256 bytes (about 3 minutes on a real printer) and writes the dump to\n"
    "FILE, whole or not at all, or to standard output.  Progress on standard error.\n"
    "FILE is checked before the EEPROM is read: a new file, or with --force an\n"
    "existing regular file to replace.\n";
const char DIFF_HELP[] =
    "usage: svcctl [--model A|B] [--json] eeprom diff DUMP [DUMP]\n"
    "Compares two dumps, or a dump and the printer, setting by setting: one line\n"
    "for each setting that differs, its value decoded before and after, such as\n"
    "  bi-d 400 CPS  -9 -> -5\n"
    "Only the named settings of the model are compared; from the printer only\n"
    "their bytes are read.  Exit status 0 the same, 1 different, 2 trouble.\n";
const char RESTORE_HELP[] =
    "usage: svcctl [--model A|B] eeprom restore DUMP [--only GROUP,...] [--dry-run]\n"
    "Writes back the bytes of DUMP that differ from the printer's, setting by\n"
    "setting with the values decoded, and reads each one back.  The groups:\n"
    "  destination  the market byte, the destination settings, the model-number text\n"
    "  adjustments  head gap, bi-d and uni-d values\n"
    "  head-ids     the head actuator voltage IDs\n"
    "  counter      the protect counter\n"
    "  sensors      the sensor-check results (model B)\n"
    "Without --only all but sensors.  --dry-run lists the writes, writes nothing.\n";

// The commands report their usage errors through this one. For parsing, svcctl_main builds a
// second CommandLine with the same name and usage, but with the help text of the command that was
// typed.
const CommandLine CLI = {"svcctl", USAGE, HELP};

// Filled by parse and passed read-only to the commands. An option is stored here whether or not
// the command accepts it; svcctl_main, or cmd_report for itself, refuses it afterwards.
struct Options {
  char model = 0;  // from --model, else 0: ask the printer
  bool json = false;
  bool html = false;
  bool dry_run = false;
  bool force = false;  // eeprom dump: an existing dump may be replaced
  // The pointer optarg gave, not a copy, so argv must outlive the Options; nullptr means standard
  // output.
  const char* output = nullptr;
  bool only_given = false;  // --only, with its groups
  std::vector<FieldGroup> only;
  // The command's own words come first: for "eeprom read 0x1D" the address is operands[2] and the
  // size is 3. This is why the eeprom commands count from 2 and report from 1.
  std::vector<std::string> operands;
};

// Set before a call that may end the program from inside the link code, where the command gets no
// chance to say how far it came. It must be true at the moment of that call, and is cleared once
// the risky part is over.
std::string Progress;

// ---- output ----

const char* yes_no(bool b) { return b ? "yes" : "no"; }

void print_json(const Json& value) { std::fputs(json_line(value).c_str(), stdout); }

// Reply text without its end byte, control characters escaped.
std::string escaped_reply(const char* reply) {
  // The length ends at the first zero byte, and one form feed is dropped, from the end alone; a
  // form feed elsewhere in the reply is escaped like other control characters.
  size_t length = std::strlen(reply);
  if (length > 0 && reply[length - 1] == '\x0C') length--;
  return escape_controls(reply, length);
}

// ---- the printer's model ----

struct Identity {
  // Goes into the JSON output, where the escaped form would end up escaped a second time.
  std::string raw;    // the whole reply as it came, without its end byte
  std::string reply;  // the same, escaped
  std::string body;   // escaped, after the first line
  std::vector<std::pair<std::string, std::string>> fields;
  // Stays empty when the reply has no MDL field.
  std::string name;   // MDL
  // 0 when the name belongs to neither model; the callers test for that.
  char model = 0;
};

// Asks for the ID reply and takes it apart. The code after the null check uses the reply, so it
// counts on printer_not_ready not coming back.
Identity identify_printer() {
  Identity id;
  const char* reply = query_id_reply();
  if (reply == nullptr) printer_not_ready();
  id.raw = reply;
  if (!id.raw.empty() && id.raw.back() == '\x0C') id.raw.pop_back();
  id.reply = escaped_reply(reply);
  // Searched in the reply as it came, because escaping would have changed the CR and LF. Without a
  // line end the whole reply is taken as the body.
  const char* line_end = std::strstr(reply, "\r\n");
  const std::string body = escaped_reply(line_end ? line_end + 2 : reply);
  id.body = body;
  size_t at = 0;
  // Splits the body at semicolons and each piece at its first colon, so a value may hold further
  // colons; a piece without a colon is dropped. For "MDL:TINTA 9600;" the colon is at 3 and the
  // semicolon at 14, which gives MDL and "TINTA 9600"; then at is 15, the size, and the loop ends.
  // A last field without its semicolon runs to the end of the text.
  while (at < body.size()) {
    size_t end = body.find(';', at);
    if (end == std::string::npos) end = body.size();
    const std::string field = body.substr(at, end - at);
    const size_t colon = field.find(':');
    if (colon != std::string::npos) id.fields.emplace_back(field.substr(0, colon), field.substr(colon + 1));
    at = end + 1;
  }
  // The loop does not stop at a match, so of several MDL fields the last one counts.
  for (const auto& [key, value] : id.fields)
    if (key == "MDL") id.name = value;
  id.model = model_from_printer_name(id.name.c_str());
  return id;
}

// The model the frames are built for: --model, else the ID reply's.  0
// (with the reason said) when neither names one.
char use_model(const Options& o, Identity* asked = nullptr) {
  char model = o.model;
  // A caller that wants the Identity makes the printer be asked even when --model was given. The
  // option still wins: the reply's model is used just when o.model is 0, so an unknown printer
  // name is no error with --model.
  if (model == 0 || asked) {
    Identity id = identify_printer();
    if (asked) *asked = id;
    if (model == 0) model = id.model;
    if (model == 0) {
      std::fprintf(stderr,
                   "svcctl: the printer calls itself '%s', which is neither TINTA 7410 nor "
                   "TINTA 9600: name its model with --model A|B\n",
                   id.name.c_str());
      return 0;
    }
  }
  record_model(model, o.model ? "from --model" : "from the ID reply");
  // By now model is 'A' or 'B', since 0 has returned above and parse lets nothing else through.
  // personalize_commands is given no model, so ModelCode has to be set before it is called, and
  // both before the first frame that depends on the model.
  ModelCode = model == 'A' ? MODEL_A : MODEL_B;
  personalize_commands();
  return model;
}

// ---- addresses ----

// An address operand: a field name of the model, or 0 to 255 (decimal or
// 0x hex).
bool parse_address(const std::string& text, char model, int* address) {
  // Names are tried before numbers and looked up for the given model, so a name that exists on one
  // model alone fails for the other.
  if (const EepromField* field = eeprom_field_named(text.c_str(), model)) {
    *address = field->address;
    return true;
  }
  long value = 0;
  // The range keeps the later narrowing to an address byte lossless: "0x1D" gives 29, while "256"
  // is refused. On failure *address is left as it was.
  if (!cmdline_number(text.c_str(), 0, 255, &value)) return false;
  *address = static_cast<int>(value);
  return true;
}

// Before the printer is asked which model it is: a number, or a name on
// either model.
bool could_be_address(const std::string& text) {
  // The address found is thrown away, as the same name may stand elsewhere on the other model. A
  // name that passes here is looked up again once the model is known.
  int address = 0;
  return parse_address(text, 'A', &address) || parse_address(text, 'B', &address);
}

// Callers pass 0 to 255, which fits the int16_t. Each of the 256 results can be real data, so the
// value cannot carry a failure.
uint8_t read_byte(int address) { return static_cast<uint8_t>(eeprom_read(static_cast<int16_t>(address))); }

// ---- status ----

int cmd_status(const Options& o) {
  // The register is read once and the five lines are decoded from that one value, so they belong
  // to the same moment. Acknowledge and fault are active low, hence a clear bit means yes. No
  // model is needed, as no frame is built.
  const uint8_t s = inportb(static_cast<uint16_t>(LptBase + PORT_STATUS));
  const bool busy = !(s & STATUS_NBUSY);  // the register bit reads the inverse of the line
  const bool ack = !(s & STATUS_NACK);
  const bool paper_out = s & STATUS_PERROR;
  const bool selected = s & STATUS_SELECT;
  const bool error = !(s & STATUS_NFAULT);
  if (o.json) {
    print_json({{"status", s},
                {"busy", busy},
                {"acknowledge", ack},
                {"paper_out", paper_out},
                {"selected", selected},
                {"error", error}});
    return 0;
  }
  std::printf("status register  0x%02X\n", s);
  std::printf("busy             %s\n", yes_no(busy));
  std::printf("acknowledge      %s\n", yes_no(ack));
  std::printf("paper out        %s\n", yes_no(paper_out));
  std::printf("selected         %s\n", yes_no(selected));
  std::printf("error            %s\n", yes_no(error));
  return 0;
}

// ---- identify ----

int cmd_identify(const Options& o) {
  // An unknown model is an answer here, not a failure: the fields are shown and the status is 0,
  // unlike in use_model, which needs a model to go on.
  const Identity id = identify_printer();
  if (o.json) {
    // An object holds one value per key, so a key that comes twice in the reply keeps its last
    // value here, while the text output prints both lines.
    Json fields = Json::object();
    for (const auto& [key, value] : id.fields) fields[json_text(key)] = json_text(value);
    print_json({{"reply", json_text(id.raw)},
                {"fields", fields},
                {"model", id.model ? Json(std::string(1, id.model)) : Json()},
                {"model_name", id.model ? Json(model_full_name(id.model)) : Json()}});
    return 0;
  }
  std::printf("reply  %s\n", id.reply.c_str());
  for (const auto& [key, value] : id.fields) std::printf("%-6s %s\n", key.c_str(), value.c_str());
  if (id.model)
    std::printf("model  %c (%s)\n", id.model, model_full_name(id.model));
  else
    std::printf("model  unknown (neither TINTA 7410 nor TINTA 9600)\n");
  return 0;
}

// ---- counter ----

int cmd_counter(const Options& o) {
  // use_model comes first because protect_counter takes no argument: the counter's layout and
  // limits can follow the model just through what use_model has set.
  const char model = use_model(o);
  if (!model) return EXIT_USAGE;
  prepare_printer();
  const ProtectCounter& counter = protect_counter();
  const uint32_t value = read_counter_value(counter, eeprom_read);
  if (o.json) {
    print_json({{"model", std::string(1, model)},
                {"counter", value},
                {"maximum", counter.maximum_points},
                {"replace_above", counter.replace_above}});
    return 0;
  }
  std::printf("Counter Value (dec) = %lu\n", static_cast<unsigned long>(value));
  std::printf("%s\n%s\n", counter.maximum, counter.replace);
  return 0;
}

// ---- eeprom read ----

std::string value_words(const EepromField* field, uint8_t value) {
  // An address without a named field is legal to read and gets no words. A signed field gets its
  // value as a signed number too: 0xFE becomes -2 and 0x02 becomes +2.
  if (!field) return "";
  std::string words = std::string(field->name) + "  " + field->words;
  if (field_is_signed(*field)) words += "  " + format("%+d", static_cast<int8_t>(value));
  return words;
}

// Works in three passes: a check of the operands that needs no printer, a lookup for the model now
// known, and the reads. A mistake in the last operand is thus found before the first byte is read.
// Addresses keep the order given, and one named twice is read twice.
int cmd_eeprom_read(const Options& o) {
  if (o.operands.size() < 3) return cmdline_usage_error(CLI, "eeprom read needs an ADDRESS");
  for (size_t i = 2; i < o.operands.size(); i++)
    if (!could_be_address(o.operands[i]))
      return cmdline_usage_error(CLI, ("not an EEPROM address: " + o.operands[i]).c_str());
  const char model = use_model(o);
  if (!model) return EXIT_USAGE;
  std::vector<int> addresses;
  for (size_t i = 2; i < o.operands.size(); i++) {
    int address = 0;
    if (!parse_address(o.operands[i], model, &address))
      return cmdline_usage_error(CLI, ("model " + std::string(1, model) + " has no field " + o.operands[i]).c_str());
    addresses.push_back(address);
  }
  prepare_printer();
  Json bytes = Json::array();
  int status = 0;
  for (size_t i = 0; i < addresses.size(); i++) {
    // Polled before each byte, so i is exactly the number of bytes already read and shown. The
    // loop is left with break, not return, so that the JSON array of those bytes is still printed.
    if (SvcctlStop) {
      std::fprintf(stderr, "svcctl: interrupted after %zu of %zu bytes\n", i, addresses.size());
      status = svcctl_interrupted();
      break;
    }
    const int a = addresses[i];
    const uint8_t v = read_byte(a);
    const EepromField* field = eeprom_field_at(a, model);
    if (o.json) {
      bytes.push_back(eeprom_byte_json(a, field, v));
    } else {
      std::printf("0x%02X 0x%02X  %s\n", a, v, value_words(field, v).c_str());
      // Pushes the line out before the next read, so a reader sees each byte as it arrives and a
      // closed output is noticed here instead of after the remaining reads.
      std::fflush(stdout);
      if (stdout_failed()) return 1;  // said when standard output is closed
    }
  }
  if (o.json) print_json(bytes);  // what was read, also after an interruption
  return status;
}

// ---- output ----

// What -o names is the user's file, as one made by redirection would be,
// and written whole or not at all; without `replace` an existing file is
// kept.
bool write_output(const char* path, const std::string& text, bool replace, std::string* error) {
  // The flag decides about an existing file at the moment of writing, whatever was checked
  // earlier. On false *error holds the reason, ready to print.
  return write_file_safely(
      path, user_file_mode(), replace,
      [&text](int fd, std::string* why) {
        if (write_all(fd, text.data(), text.size())) return true;
        *why = std::string("cannot write: ") + std::strerror(errno);
        return false;
      },
      error);
}

// ---- eeprom dump ----

// A progress bar on a terminal, a line per 16 bytes otherwise.
void show_progress(int done, int total) {
  // The bar redraws itself with a carriage return and ends its line at the last byte: 100 of 256
  // gives 100 * 32 / 256 = 12 marks and 20 dots. total must not be 0.
  if (isatty(STDERR_FILENO)) {
    constexpr int WIDTH = 32;
    const int filled = done * WIDTH / total;
    std::fprintf(stderr, "\r[%s%s] %3d/%d", std::string(filled, '#').c_str(),
                 std::string(WIDTH - filled, '.').c_str(), done, total);
    if (done == total) std::fputc('\n', stderr);
  } else if (done % 16 == 0 || done == total) {
    // Takes the count for an address, which holds because the dump reads from 0 upwards without
    // gaps. At done = 32, 31 & ~15 is 16, so the line says 0x10-0x1F; a shorter last block starts
    // at its own multiple of 16.
    std::fprintf(stderr, "svcctl: read 0x%02X-0x%02X (%d of %d)\n", (done - 1) & ~15, done - 1, done, total);
  }
}

// Settles usage and target, asks the printer who it is, reads the bytes into memory and writes the
// text at the end. An interruption or a failed link therefore leaves no partial dump behind.
int cmd_eeprom_dump(const Options& o) {
  if (o.operands.size() != 2) return cmdline_usage_error(CLI, "eeprom dump takes no operands");
  if (o.force && !o.output) return cmdline_usage_error(CLI, "--force is for eeprom dump -o FILE");
  // Where the dump goes is settled before minutes of reading.
  std::string unusable;
  if (o.output && !dump_target_usable(o.output, o.force, &unusable)) {
    std::fprintf(stderr, "svcctl: %s\n", unusable.c_str());
    return EXIT_USAGE;
  }
  // Set before use_model, since asking for the ID can already end the program.
  Progress = "the dump stopped after 0 of 256 bytes; no dump written";
  Identity id;
  // Passing id makes the printer be asked even with --model, because the dump carries the body of
  // the ID reply.
  const char model = use_model(o, &id);
  if (!model) return EXIT_USAGE;
  EepromDump dump;
  dump.model = model;
  dump.date = iso_time_now(false);
  dump.id = id.body;
  prepare_printer();
  for (int a = 0; a < EEPROM_SIZE; a++) {
    if (SvcctlStop) {
      // Ends the unfinished line of the progress bar, so the message starts on a line of its own.
      if (isatty(STDERR_FILENO)) std::fputc('\n', stderr);
      std::fprintf(stderr, "svcctl: interrupted after %d of 256 bytes; no dump written\n", a);
      return svcctl_interrupted();
    }
    // Renewed before the read, because the read may not come back. At a = 37 the bytes 0 to 36 are
    // in, which makes 37.
    Progress = "the dump stopped after " + std::to_string(a) + " of 256 bytes; no dump written";
    dump.bytes[a] = read_byte(a);
    show_progress(a + 1, EEPROM_SIZE);
  }
  Progress.clear();
  const std::string text = o.json ? dump_json(dump) : dump_text(dump);
  if (!o.output) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::string error;
  // Passes o.force again: the early check is minutes old by now, and a file that appeared
  // meanwhile is kept unless --force was given.
  if (!write_output(o.output, text, o.force, &error)) {
    std::fprintf(stderr, "svcctl: %s\n", error.c_str());
    return EXIT_FAILED;
  }
  // Goes to standard error, like the progress, so standard output carries nothing but a dump.
  std::fprintf(stderr, "svcctl: dump of model %c written to %s\n", model, o.output);
  return 0;
}

// ---- dumps and the printer's settings ----

// Reads the dump in `path`; false, said, when it is none.
bool load_dump(const std::string& path, EepromDump* dump) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "svcctl: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::string text;
  char buffer[4096];
  // Stops adding once the text holds 1 MiB, which is 256 full buffers of 4096, so a huge file or
  // an endless device given by mistake cannot fill the memory. What was kept then goes to
  // dump_parse like any other text.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1 << 20);)
    text.append(buffer, n);
  const bool read_error = std::ferror(f);
  std::fclose(f);
  std::string error;
  if (read_error) error = std::strerror(errno);
  if (read_error || !dump_parse(text, dump, &error)) {
    std::fprintf(stderr, "svcctl: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

// The printer's bytes of `settings` into `image` (the others stay as they
// are), for a diff or a restore to compare.  false when interrupted, said.
bool read_settings(const std::vector<const EepromSetting*>& settings, uint8_t* image, const char* what) {
  // Counted beforehand just for the message of an interruption. A setting may consist of several
  // bytes, so this is a count of fields, not of settings.
  size_t total = 0, done = 0;
  for (const EepromSetting* s : settings) total += s->fields.size();
  for (const EepromSetting* s : settings)
    for (const EepromField* f : s->fields) {
      if (SvcctlStop) {
        std::fprintf(stderr, "svcctl: interrupted after reading %zu of %zu bytes; %s\n", done, total, what);
        return false;
      }
      // The image is indexed by address, so it must have room for 256 bytes. After an interruption
      // it is a mixture of old and new bytes, and both callers give it up then.
      image[f->address] = read_byte(f->address);
      done++;
    }
  return true;
}

std::vector<const EepromSetting*> settings_in(const std::vector<EepromSetting>& all,
                                              const std::vector<FieldGroup>& groups) {
  // The result keeps the order of `all` and points into it, so `all` must outlive the result and
  // must not grow meanwhile. An empty list of groups chooses nothing.
  std::vector<const EepromSetting*> chosen;
  for (const EepromSetting& s : all)
    if (std::find(groups.begin(), groups.end(), s.group) != groups.end()) chosen.push_back(&s);
  return chosen;
}

// ---- eeprom diff ----

constexpr int DIFF_TROUBLE = 2;  // as diff(1): 0 the same, 1 different, 2 trouble

// Compares two images of 256 bytes, the first dump as "from" and the second dump or the printer as
// "to". Both dumps are loaded before the printer is touched, and whatever prevents a comparison
// returns DIFF_TROUBLE, so that 1 keeps its meaning of "different".
int cmd_eeprom_diff(const Options& o) {
  if (o.operands.size() < 3 || o.operands.size() > 4)
    return cmdline_usage_error(CLI, "eeprom diff takes one or two dump FILEs");
  const std::string from_path = o.operands[2];
  const bool printer = o.operands.size() == 3;
  EepromDump from, to;
  if (!load_dump(from_path, &from)) return DIFF_TROUBLE;
  if (!printer && !load_dump(o.operands[3], &to)) return DIFF_TROUBLE;
  const std::string to_name = printer ? "the printer" : o.operands[3];
  // A failure of the link is trouble too, not a difference.
  set_failure_status(DIFF_TROUBLE);
  if (printer) {
    const char model = use_model(o);
    if (!model) return DIFF_TROUBLE;
    to.model = model;
  }
  // A single list of settings, that of from.model, is laid over both images below, which makes
  // sense just when both have the same layout.
  if (from.model != to.model) {
    std::fprintf(stderr, "svcctl: %s is of model %c (%s), %s of model %c (%s): not compared\n", from_path.c_str(),
                 from.model, model_full_name(from.model), to_name.c_str(), to.model, model_full_name(to.model));
    return DIFF_TROUBLE;
  }
  const std::vector<EepromSetting> all = eeprom_settings(from.model);
  if (printer) {
    Progress = "the diff stopped while reading the printer; nothing compared";
    prepare_printer();
    std::copy(std::begin(from.bytes), std::end(from.bytes), to.bytes);  // bytes without a setting compare equal
    if (!read_settings(settings_in(all, {std::begin(FIELD_GROUPS), std::end(FIELD_GROUPS)}), to.bytes,
                       "nothing compared"))
      return svcctl_interrupted();
    Progress.clear();
  }
  // Ends the special status set above now that the reading is over. The early returns skip this
  // line; svcctl_main resets the status after them.
  set_failure_status(0);
  const std::vector<const EepromSetting*> changed = changed_settings(all, from.bytes, to.bytes);
  if (o.json) {
    Json changes = Json::array();
    for (const EepromSetting* s : changed) changes.push_back(change_json(*s, from.bytes, to.bytes));
    print_json({{"model", std::string(1, from.model)},
                {"from", json_text(from_path)},
                {"to", printer ? Json() : Json(json_text(o.operands[3]))},
                {"differences", changes}});
  } else {
    const size_t width = change_width(changed);
    for (const EepromSetting* s : changed) std::printf("%s\n", change_line(*s, from.bytes, to.bytes, width).c_str());
  }
  return changed.empty() ? 0 : 1;
}

// ---- eeprom restore ----

// What a restore writes without --only: every setting the service program
// itself writes.  The sensor results, which the printer writes when it
// checks a sensor, only when asked for by name.
const std::vector<FieldGroup> RESTORED_BY_DEFAULT = {FieldGroup::DESTINATION, FieldGroup::ADJUSTMENTS,
                                                     FieldGroup::HEAD_IDS, FieldGroup::COUNTER};

// Settings that are written whole before an interruption is taken: the
// destination (its byte, its settings and its model-number text, which a
// destination choice writes as one sequence) is one; every other setting
// (a head's ID, the counter, an adjustment) is one of its own.
bool same_unit(const EepromSetting& a, const EepromSetting& b) {
  // Comparing addresses works because both references point into the same list of settings.
  return &a == &b || (a.group == FieldGroup::DESTINATION && b.group == FieldGroup::DESTINATION);
}

// Loads the dump, checks its model, reads the chosen settings from the printer, and then writes
// just the bytes that differ, reading each one back. A dry run goes the same way, reads included,
// and leaves out the writes. A byte that does not take is counted and the restore goes on; the
// status at the end tells.
int cmd_eeprom_restore(const Options& o) {
  if (o.operands.size() != 3) return cmdline_usage_error(CLI, "eeprom restore takes one FILE");
  const std::string path = o.operands[2];
  EepromDump dump;
  if (!load_dump(path, &dump)) return EXIT_USAGE;
  Progress = "the restore stopped while comparing; nothing written";
  const char model = use_model(o);
  if (!model) return EXIT_USAGE;
  // Refused before a byte is read or written: the settings below are those of the printer's model,
  // and the dump's bytes would be laid over them at addresses of another layout.
  if (dump.model != model) {
    std::fprintf(stderr, "svcctl: %s is a dump of model %c (%s); this printer is model %c (%s): nothing written\n",
                 path.c_str(), dump.model, model_full_name(dump.model), model, model_full_name(model));
    return EXIT_FAILED;
  }

  // What differs, the destination first (as a destination choice writes
  // it), then the other settings in address order.
  const std::vector<EepromSetting> all = eeprom_settings(model);
  std::vector<const EepromSetting*> chosen = settings_in(all, o.only_given ? o.only : RESTORED_BY_DEFAULT);
  // Stable, so that the order inside both halves is kept. It also brings the destination settings
  // next to each other, which the interruption check below needs: it compares a setting with its
  // direct predecessor alone.
  std::stable_partition(chosen.begin(), chosen.end(),
                        [](const EepromSetting* s) { return s->group == FieldGroup::DESTINATION; });
  prepare_printer();
  uint8_t now[EEPROM_SIZE];
  // Starting from the dump makes each byte that is not read compare equal, so a setting outside
  // the chosen groups cannot turn up as a difference.
  std::copy(std::begin(dump.bytes), std::end(dump.bytes), now);
  if (!read_settings(chosen, now, "nothing written")) return svcctl_interrupted();
  std::vector<const EepromSetting*> changed;
  for (const EepromSetting* s : chosen)
    if (setting_differs(*s, now, dump.bytes)) changed.push_back(s);

  size_t total = 0;
  // Counts bytes, not settings: a head ID of three bytes of which one differs adds 1. The write
  // loop skips by the same comparison, so done reaches total when it runs to its end.
  for (const EepromSetting* s : changed)
    for (const EepromField* f : s->fields) total += now[f->address] != dump.bytes[f->address];
  if (changed.empty()) {
    std::printf("nothing to write: the printer holds the dump's values\n");
    return 0;
  }
  const size_t width = change_width(changed);
  size_t done = 0;
  int failed = 0;
  for (size_t i = 0; i < changed.size(); i++) {
    const EepromSetting& s = *changed[i];
    // A stop is taken before the first setting or where a new unit begins. Between two destination
    // settings it is put off until the last of them is written, so the printer is not left with
    // half a destination. A dry run writes nothing and is not stopped here.
    if (SvcctlStop && !o.dry_run && (i == 0 || !same_unit(*changed[i - 1], s))) {
      std::fprintf(stderr, "svcctl: interrupted after %zu of %zu writes; every setting written is whole\n", done,
                   total);
      return svcctl_interrupted();
    }
    // `now` keeps the values read at the start and is not updated by the writes, so the line shows
    // the old value against the dump's.
    std::printf("%s\n", change_line(s, now, dump.bytes, width).c_str());
    for (const EepromField* f : s.fields) {
      const uint8_t wanted = dump.bytes[f->address];
      // Bytes that already match are not written, even inside a setting that differs elsewhere.
      if (now[f->address] == wanted) continue;
      const uint8_t params[2] = {f->address, wanted};
      const std::string words = command_words(CMD_EEPROM_WRITE, params, 2);
      if (o.dry_run) {
        std::printf("  %s\n", words.c_str());
        continue;
      }
      // Set before the write with the writes finished so far and the one about to start, since
      // either the write or the read-back may end the program.
      Progress = "the restore stopped after " + std::to_string(done) + " of " + std::to_string(total) +
                 " writes, at " + words;
      eeprom_write(f->address, wanted);
      const uint8_t back = read_byte(f->address);
      // Counts writes made, whether they took or not; those that read back differently are counted
      // in failed as well.
      done++;
      if (back == wanted) {
        std::printf("  %s  verified\n", words.c_str());
      } else {
        failed++;
        std::printf("  %s  reads back 0x%02X\n", words.c_str(), back);
      }
      std::fflush(stdout);
      stdout_failed();  // keeps the reason of a lost line; the restore goes on to the end
    }
  }
  Progress.clear();
  if (o.dry_run) {
    std::printf("%zu byte%s to write\n", total, total == 1 ? "" : "s");
    return 0;
  }
  if (failed) {
    std::fprintf(stderr, "svcctl: %d of %zu writes did not take\n", failed, total);
    return EXIT_FAILED;
  }
  return 0;
}

// ---- report ----

// Reads service records only: no port, and no record of its own.
int cmd_report(const Options& o) {
  // report has no row in COMMANDS and is called before the checks made there, so it refuses
  // foreign options itself.
  if (o.model || o.json || o.dry_run || o.only_given) return cmdline_usage_error(CLI, "report takes --html and -o FILE");
  // Skips the word "report". svcctl_main has made sure that there is at least one operand, without
  // which begin() + 1 would be out of range.
  std::vector<std::string> paths(o.operands.begin() + 1, o.operands.end());
  std::string error;
  if (paths.empty()) {
    const std::string newest = newest_record(&error);
    if (newest.empty()) {
      std::fprintf(stderr, "svcctl: %s\n", error.c_str());
      return EXIT_USAGE;
    }
    paths.push_back(newest);
  }
  std::string report;
  if (!visit_report(paths, o.html, &report, &error)) {
    std::fprintf(stderr, "svcctl: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  if (!o.output) {
    std::fputs(report.c_str(), stdout);
    // Flushed before the question, because a full disk or a closed pipe may show up just when the
    // buffer is written out.
    std::fflush(stdout);
    return stdout_failed() ? EXIT_FAILED : 0;
  }
  // An existing report is replaced without --force, unlike a dump: a report can be made again from
  // its records.
  if (!write_output(o.output, report, true, &error)) {
    std::fprintf(stderr, "svcctl: %s\n", error.c_str());
    return EXIT_FAILED;
  }
  return 0;
}

// ---- command line ----

const option OPTS[] = {{"model", required_argument, nullptr, 'm'},
                       {"json", no_argument, nullptr, 'j'},
                       {"output", required_argument, nullptr, 'o'},
                       {"dry-run", no_argument, nullptr, 'n'},
                       {"html", no_argument, nullptr, 'H'},
                       {"force", no_argument, nullptr, 'f'},
                       {"only", required_argument, nullptr, 'g'},
                       CMDLINE_PORT_OPTION,
                       CMDLINE_PRINTER_DIR_OPTION,
                       {}};
// A colon marks a letter that takes a value; command_of reads this string too. The codes 'H' and
// 'g' are missing here because --html and --only have no short form.
const char SHORT_OPTS[] = "m:jo:nf";

// --only's list: group names, comma-separated.
bool parse_groups(const char* list, std::vector<FieldGroup>* groups) {
  // The condition is <=, so an empty word is looked up as well: in "counter," the comma is at 7,
  // at becomes 8, the size, and the empty rest is still given to group_named instead of being
  // passed over. A group named twice is kept once, also across two --only options, since both add
  // to the same list.
  std::string rest = list;
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find(',', at);
    if (end == std::string::npos) end = rest.size();
    FieldGroup g;
    if (!group_named(rest.substr(at, end - at), &g)) return false;
    if (std::find(groups->begin(), groups->end(), g) == groups->end()) groups->push_back(g);
    at = end + 1;
  }
  return !groups->empty();
}

// Returns false when the program is to end right away, with *status as its exit status: after
// help, or after a usage error that has already been told. Just on true is *o complete.
bool parse(const CommandLine& cli, int argc, char** argv, Options* o, int* status) {
  // The option parser keeps its place in globals, so a second svcctl_main in the same process has
  // to start it afresh.
  cmdline_restart();
  for (int c; (c = cmdline_next(cli, argc, argv, SHORT_OPTS, OPTS, status)) != -1;) {
    // The shared port options get their turn first; a code they do not know falls through to the
    // tests below.
    if (c == CMDLINE_EXIT || cmdline_port_option(cli, c, status) == CMDLINE_EXIT) return false;
    if (c == 'j') o->json = true;
    if (c == 'n') o->dry_run = true;
    if (c == 'H') o->html = true;
    if (c == 'f') o->force = true;
    if (c == 'o') o->output = optarg;
    if (c == 'g') {
      o->only_given = true;
      if (!parse_groups(optarg, &o->only)) {
        *status = cmdline_usage_error(
            CLI, "--only takes groups: destination, adjustments, head-ids, counter, sensors (comma-separated)");
        return false;
      }
    }
    if (c == 'm') {
      // strcmp gives 0 for equal, so this refuses what is neither exactly "A" nor exactly "B",
      // lower case included.
      if (std::strcmp(optarg, "A") && std::strcmp(optarg, "B")) {
        *status = cmdline_usage_error(CLI, "--model is A or B");
        return false;
      }
      o->model = optarg[0];
    }
  }
  for (int i = optind; i < argc; i++) o->operands.push_back(argv[i]);
  return true;
}

// The words of argv that are not options or their values: the command,
// known before the options are parsed (--help answers for it).
std::vector<std::string> command_of(int argc, char** argv) {
  // For "--model B eeprom dump -o x" the result is eeprom and dump: --model and -o take values, so
  // B and x are skipped. It serves to choose a help text; the operands that are run come from
  // parse.
  std::vector<std::string> words;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--") {
      words.insert(words.end(), argv + i + 1, argv + argc);
      break;
    }
    // A lone "-" is an operand by convention, not an option.
    if (a.size() < 2 || a[0] != '-') {
      words.push_back(a);
      continue;
    }
    bool takes_value = false;
    if (a[1] == '-') {
      // Compares the whole name, so "--model=B" matches nothing and the next word is not skipped,
      // which is right, as the value is already inside.
      for (const option* opt = OPTS; opt->name; opt++)
        takes_value = takes_value || (a.substr(2) == opt->name && opt->has_arg == required_argument);
    } else {
      const char* letter = std::strchr(SHORT_OPTS, a[1]);
      // With a size above 2, as in "-oFILE", the value is part of the word itself.
      takes_value = a.size() == 2 && letter && letter[1] == ':';
    }
    if (takes_value) i++;
  }
  return words;
}

using Command = int (*)(const Options&);

// What a command accepts besides --model.
constexpr unsigned TAKES_JSON = 1, TAKES_OUTPUT = 2, TAKES_DRY_RUN = 4, TAKES_ONLY = 8;

struct CommandRow {
  const char* first;
  const char* second;  // nullptr: a command of one word
  Command run;
  // The TAKES_ bits joined with |. svcctl_main refuses an option whose bit is missing; --force has
  // no bit and is tied to cmd_eeprom_dump directly.
  unsigned takes;
  const char* help;
};

// A new command needs a row here to be found, and its help is then reached through the same row.
// report is handled apart, because it opens no port and keeps no record.
constexpr CommandRow COMMANDS[] = {
    {"status", nullptr, cmd_status, TAKES_JSON, STATUS_HELP},
    {"identify", nullptr, cmd_identify, TAKES_JSON, IDENTIFY_HELP},
    {"counter", nullptr, cmd_counter, TAKES_JSON, COUNTER_HELP},
    {"eeprom", "read", cmd_eeprom_read, TAKES_JSON, READ_HELP},
    {"eeprom", "dump", cmd_eeprom_dump, TAKES_JSON | TAKES_OUTPUT, DUMP_HELP},
    {"eeprom", "diff", cmd_eeprom_diff, TAKES_JSON, DIFF_HELP},
    {"eeprom", "restore", cmd_eeprom_restore, TAKES_DRY_RUN | TAKES_ONLY, RESTORE_HELP},
};

// Looks at the leading words alone, so operands after them do not matter here. "eeprom" without a
// second word, or with an unknown one, gives nullptr, which the callers tell apart from an unknown
// command. The pointer is into COMMANDS and stays valid.
const CommandRow* command_row(const std::vector<std::string>& words) {
  for (const CommandRow& r : COMMANDS) {
    if (words.empty() || words[0] != r.first) continue;
    if (r.second && (words.size() < 2 || words[1] != r.second)) continue;
    return &r;
  }
  return nullptr;
}

// The --help of the command in argv: its own, the eeprom commands', or the
// program's.
const char* help_for(const std::vector<std::string>& words) {
  // The full command goes first; "eeprom" alone or with a mistyped word then falls back to the
  // text for the whole group.
  if (const CommandRow* row = command_row(words)) return row->help;
  if (!words.empty() && words[0] == "eeprom") return EEPROM_HELP;
  if (!words.empty() && words[0] == "report") return REPORT_HELP;
  return HELP;
}

}  // namespace

// Points into Progress, so the text is good until a command next changes it; empty when there is
// nothing to tell.
const char* svcctl_progress() { return Progress.c_str(); }

// Usage errors are returned before the port is opened and the record started, so a mistyped
// command touches no printer and leaves no record. With open_port false the port must already be
// open, and the record is closed here instead of at the program's end.
int svcctl_main(int argc, char** argv, bool open_port) {
  Options o;
  int status = 0;
  const CommandLine cli = {"svcctl", USAGE, help_for(command_of(argc, argv))};
  if (!parse(cli, argc, argv, &o, &status)) return status;
  if (o.operands.empty()) return cmdline_usage_error(CLI, "no command given");
  if (o.operands[0] == "report") return cmd_report(o);
  if (o.html) return cmdline_usage_error(CLI, "--html is for report");
  const CommandRow* row = command_row(o.operands);
  if (!row && o.operands[0] == "eeprom") {
    // The eeprom commands' usage, for a word missing or mistyped.
    if (o.operands.size() == 1)
      std::fprintf(stderr, "svcctl: eeprom needs a command: read, dump, diff or restore\n");
    else
      std::fprintf(stderr, "svcctl: unknown eeprom command: %s\n", o.operands[1].c_str());
    std::fputs(EEPROM_HELP, stderr);
    return EXIT_USAGE;
  }
  if (!row) return cmdline_usage_error(CLI, ("unknown command: " + o.operands[0]).c_str());
  // The commands of two words check the number of their operands themselves, since each takes a
  // different one.
  if (!row->second && o.operands.size() > 1)
    return cmdline_usage_error(CLI, (o.operands[0] + " takes no operands").c_str());
  if (o.output && !(row->takes & TAKES_OUTPUT)) return cmdline_usage_error(CLI, "-o is for eeprom dump and report");
  if (o.force && row->run != cmd_eeprom_dump) return cmdline_usage_error(CLI, "--force is for eeprom dump");
  if (o.dry_run && !(row->takes & TAKES_DRY_RUN)) return cmdline_usage_error(CLI, "--dry-run is for eeprom restore");
  if (o.only_given && !(row->takes & TAKES_ONLY)) return cmdline_usage_error(CLI, "--only is for eeprom restore");
  if (o.json && !(row->takes & TAKES_JSON)) return cmdline_usage_error(CLI, "--json is for the reading commands");

  // Messages about pages are sent to standard error before the port opens, which keeps standard
  // output for the command's result. The clock is configured first, and when that fails the port
  // is not opened at all.
  if (open_port) {
    std::string error;
    port_tell_pages_on_stderr();
    if (!clock_configure_from_env(&error) || !port_open_from_env(0, &error)) {
      std::fprintf(stderr, "svcctl: %s\n", error.c_str());
      return EXIT_USAGE;
    }
  }
  std::string command;
  // Joins the arguments with single spaces and without the program's name, for the record's start
  // line.
  for (int i = 1; i < argc; i++) command += std::string(i > 1 ? " " : "") + argv[i];
  record_start("svcctl", command);
  read_lpt_base();
  // Clears a stop left over from an earlier run in the same process, which would otherwise end
  // this command at its first check.
  SvcctlStop = 0;
  // May not come back: a failing printer can end the program from inside, and Progress is then
  // what is left to tell how far the command came.
  const int result = row->run(o);
  set_failure_status(0);  // a command's own 1 is its answer
  Progress.clear();  // a command that returned has said how far it got
  // The program's end (end_program) ends its record, with the status it
  // really ends with; without it, the session ends here.
  if (!open_port) record_end(result, nullptr);
  return result;
}
