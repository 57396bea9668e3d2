// svcctl's commands: the command line, the model of the printer, and one
// function per command.  Every printer access is an operation of commands/
// or link/, so the frames are svcprog's own (and the service record sees
// them).
#include "svcctl/svcctl.h"

#include <unistd.h>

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
#include "model/model_table.h"
#include "model/protect_counter.h"
#include "platform/clock.h"
#include "platform/cmdline.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/port.h"
#include "svcctl/dump_file.h"
#include "svcctl/report.h"
#include "wire/frame_words.h"

volatile sig_atomic_t SvcctlStop = 0;

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EEPROM_SIZE = 256;

const char USAGE[] =
    "usage: svcctl [--model A|B] [--json] status | identify | counter\n"
    "       svcctl [--model A|B] [--json] eeprom read ADDRESS...\n"
    "       svcctl [--model A|B] [--json] eeprom dump [-o FILE [--force]]\n"
    "       svcctl [--model A|B] eeprom restore FILE [--dry-run]\n"
    "       svcctl report [RECORD...] [--html] [-o FILE]\n";

const char HELP[] =
    "svcctl - service steps for the Vireon TINTA 7410 and 9600 printers, for scripts\n"
    "\n"
    "usage: svcctl [--model A|B] [--json] status | identify | counter\n"
    "       svcctl [--model A|B] [--json] eeprom read ADDRESS...\n"
    "       svcctl [--model A|B] [--json] eeprom dump [-o FILE [--force]]\n"
    "       svcctl [--model A|B] eeprom restore FILE [--dry-run]\n"
    "       svcctl report [RECORD...] [--html] [-o FILE]\n"
    "\n"
    "  status           the port's status lines, decoded\n"
    "  identify         the printer's ID reply, its fields and the model it means\n"
    "  counter          the waste-ink protect counter, as the service menu shows it\n"
    "  eeprom read      EEPROM bytes by address (0 to 255, or 0x00 to 0xFF) or name\n"
    "  eeprom dump      all 256 EEPROM bytes, as a dump file (-o FILE, else stdout)\n"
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
    "  -n, --dry-run    eeprom restore: list the writes, write nothing\n"
    "\n"
    "Exit status: 0 done, 1 the printer failed or refused, or the restore was refused,\n"
    "2 usage or setup error, 130 interrupted.\n"
    "\n"
    "Environment: SVC_PORT, SVC_PRINTER_DIR, SVC_PAUSE_SCALE as for svcprog;\n"
    "every session keeps a service record in $XDG_STATE_HOME/svcprog/records/\n"
    "(SVC_RECORD=FILE: that file instead; SVC_RECORD=off: none).\n";

const CommandLine CLI = {"svcctl", USAGE, HELP};

struct Options {
  char model = 0;  // from --model, else 0: ask the printer
  bool json = false;
  bool html = false;
  bool dry_run = false;
  bool force = false;  // eeprom dump: an existing dump may be replaced
  const char* output = nullptr;
  std::vector<std::string> operands;
};

std::string Progress;

// ---- output ----

const char* yes_no(bool b) { return b ? "yes" : "no"; }
const char* json_bool(bool b) { return b ? "true" : "false"; }

// Reply text without its end byte, control characters escaped.
std::string escaped_reply(const char* reply) {
  size_t length = std::strlen(reply);
  if (length > 0 && reply[length - 1] == '\x0C') length--;
  return escape_controls(reply, length);
}

// ---- the printer's model ----

struct Identity {
  std::string raw;    // the whole reply as it came, without its end byte
  std::string reply;  // the same, escaped
  std::string body;   // escaped, after the first line
  std::vector<std::pair<std::string, std::string>> fields;
  std::string name;   // MDL
  char model = 0;
};

Identity identify_printer() {
  Identity id;
  const char* reply = query_id_reply();
  if (reply == nullptr) printer_not_ready();
  id.raw = reply;
  if (!id.raw.empty() && id.raw.back() == '\x0C') id.raw.pop_back();
  id.reply = escaped_reply(reply);
  const char* line_end = std::strstr(reply, "\r\n");
  const std::string body = escaped_reply(line_end ? line_end + 2 : reply);
  id.body = body;
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find(';', at);
    if (end == std::string::npos) end = body.size();
    const std::string field = body.substr(at, end - at);
    const size_t colon = field.find(':');
    if (colon != std::string::npos) id.fields.emplace_back(field.substr(0, colon), field.substr(colon + 1));
    at = end + 1;
  }
  for (const auto& [key, value] : id.fields)
    if (key == "MDL") id.name = value;
  id.model = model_from_printer_name(id.name.c_str());
  return id;
}

// The model the frames are built for: --model, else the ID reply's.  0
// (with the reason said) when neither names one.
char use_model(const Options& o, Identity* asked = nullptr) {
  char model = o.model;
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
  ModelCode = model == 'A' ? MODEL_A : MODEL_B;
  personalize_commands();
  return model;
}

// ---- addresses ----

// An address operand: a field name of the model, or 0 to 255 (decimal or
// 0x hex).
bool parse_address(const std::string& text, char model, int* address) {
  if (const EepromField* field = eeprom_field_named(text.c_str(), model)) {
    *address = field->address;
    return true;
  }
  long value = 0;
  if (!cmdline_number(text.c_str(), 0, 255, &value)) return false;
  *address = static_cast<int>(value);
  return true;
}

// Before the printer is asked which model it is: a number, or a name on
// either model.
bool could_be_address(const std::string& text) {
  int address = 0;
  return parse_address(text, 'A', &address) || parse_address(text, 'B', &address);
}

uint8_t read_byte(int address) { return static_cast<uint8_t>(eeprom_read(static_cast<int16_t>(address))); }

// ---- status ----

int cmd_status(const Options& o) {
  const uint8_t s = inportb(static_cast<uint16_t>(LptBase + PORT_STATUS));
  const bool busy = !(s & STATUS_NBUSY);  // the register bit reads the inverse of the line
  const bool ack = !(s & STATUS_NACK);
  const bool paper_out = s & STATUS_PERROR;
  const bool selected = s & STATUS_SELECT;
  const bool error = !(s & STATUS_NFAULT);
  if (o.json) {
    std::printf("{\"status\": %u, \"busy\": %s, \"acknowledge\": %s, \"paper_out\": %s, "
                "\"selected\": %s, \"error\": %s}\n",
                s, json_bool(busy), json_bool(ack), json_bool(paper_out), json_bool(selected),
                json_bool(error));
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
  const Identity id = identify_printer();
  if (o.json) {
    std::printf("{\"reply\": %s, \"fields\": {", json_quote(id.raw).c_str());
    for (size_t i = 0; i < id.fields.size(); i++)
      std::printf("%s%s: %s", i ? ", " : "", json_quote(id.fields[i].first).c_str(),
                  json_quote(id.fields[i].second).c_str());
    std::printf("}, \"model\": %s, \"model_name\": %s}\n",
                id.model ? json_quote(std::string(1, id.model)).c_str() : "null",
                id.model ? json_quote(model_full_name(id.model)).c_str() : "null");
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
  const char model = use_model(o);
  if (!model) return EXIT_USAGE;
  prepare_printer();
  const ProtectCounter& counter = protect_counter();
  const uint32_t value = read_counter_value(counter, eeprom_read);
  if (o.json) {
    std::printf("{\"model\": \"%c\", \"counter\": %lu, \"maximum\": %s, \"replace\": %s}\n", model,
                static_cast<unsigned long>(value), json_quote(counter.maximum).c_str(),
                json_quote(counter.replace).c_str());
    return 0;
  }
  std::printf("Counter Value (dec) = %lu\n", static_cast<unsigned long>(value));
  std::printf("%s\n%s\n", counter.maximum, counter.replace);
  return 0;
}

// ---- eeprom read ----

std::string value_words(const EepromField* field, uint8_t value) {
  if (!field) return "";
  std::string words = std::string(field->name) + "  " + field->words;
  if (field_is_signed(*field)) words += "  " + format("%+d", static_cast<int8_t>(value));
  return words;
}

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
  if (o.json) std::printf("[");
  for (size_t i = 0; i < addresses.size(); i++) {
    if (SvcctlStop) {
      if (o.json) std::printf("]\n");
      std::fprintf(stderr, "svcctl: interrupted after %zu of %zu bytes\n", i, addresses.size());
      return svcctl_interrupted();
    }
    const int a = addresses[i];
    const uint8_t v = read_byte(a);
    const EepromField* field = eeprom_field_at(a, model);
    if (o.json) {
      std::printf("%s{\"address\": %d, \"value\": %u, \"name\": %s", i ? ", " : "", a, v,
                  field ? json_quote(field->name).c_str() : "null");
      if (field && field_is_signed(*field)) std::printf(", \"signed\": %d", static_cast<int8_t>(v));
      std::printf("}");
    } else {
      std::printf("0x%02X 0x%02X  %s\n", a, v, value_words(field, v).c_str());
    }
    std::fflush(stdout);
    if (stdout_failed()) return 1;  // said when standard output is closed
  }
  if (o.json) std::printf("]\n");
  return 0;
}

// ---- output ----

// What -o names is the user's file, as one made by redirection would be,
// and written whole or not at all; without `replace` an existing file is
// kept.
bool write_output(const char* path, const std::string& text, bool replace, std::string* error) {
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
  if (isatty(STDERR_FILENO)) {
    constexpr int WIDTH = 32;
    const int filled = done * WIDTH / total;
    std::fprintf(stderr, "\r[%s%s] %3d/%d", std::string(filled, '#').c_str(),
                 std::string(WIDTH - filled, '.').c_str(), done, total);
    if (done == total) std::fputc('\n', stderr);
  } else if (done % 16 == 0 || done == total) {
    std::fprintf(stderr, "svcctl: read 0x%02X-0x%02X (%d of %d)\n", (done - 1) & ~15, done - 1, done, total);
  }
}

std::string dump_json(const EepromDump& d) {
  std::string text = "{\"model\": \"" + std::string(1, d.model) + "\", \"date\": " + json_quote(d.date) +
                     ", \"id\": " + json_quote(d.id) + ", \"bytes\": [";
  for (int a = 0; a < EEPROM_SIZE; a++) text += (a ? ", " : "") + std::to_string(d.bytes[a]);
  return text + "]}\n";
}

int cmd_eeprom_dump(const Options& o) {
  if (o.operands.size() != 2) return cmdline_usage_error(CLI, "eeprom dump takes no operands");
  if (o.force && !o.output) return cmdline_usage_error(CLI, "--force is for eeprom dump -o FILE");
  // Where the dump goes is settled before minutes of reading.
  std::string unusable;
  if (o.output && !dump_target_usable(o.output, o.force, &unusable)) {
    std::fprintf(stderr, "svcctl: %s\n", unusable.c_str());
    return EXIT_USAGE;
  }
  Progress = "the dump stopped after 0 of 256 bytes; no dump written";
  Identity id;
  const char model = use_model(o, &id);
  if (!model) return EXIT_USAGE;
  EepromDump dump;
  dump.model = model;
  dump.date = iso_time_now(false);
  dump.id = id.body;
  prepare_printer();
  for (int a = 0; a < EEPROM_SIZE; a++) {
    if (SvcctlStop) {
      if (isatty(STDERR_FILENO)) std::fputc('\n', stderr);
      std::fprintf(stderr, "svcctl: interrupted after %d of 256 bytes; no dump written\n", a);
      return svcctl_interrupted();
    }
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
  if (!write_output(o.output, text, o.force, &error)) {
    std::fprintf(stderr, "svcctl: %s\n", error.c_str());
    return EXIT_FAILED;
  }
  std::fprintf(stderr, "svcctl: dump of model %c written to %s\n", model, o.output);
  return 0;
}

// ---- eeprom restore ----

// Bytes that make one setting together are written as a whole before an
// interruption is taken: the destination (its byte, its settings and its
// model-number text, which a destination choice writes as one sequence), the
// counter, a head's ID.
std::string unit_of(const EepromField& field) {
  switch (field.kind) {
    case FieldKind::MARKET:
    case FieldKind::DESTINATION:
    case FieldKind::MODEL_NUMBER: return "destination";
    case FieldKind::COUNTER: return "counter";
    case FieldKind::HEAD_ID: return std::string(field.name, 5) + " head ID";
    default: return field.name;
  }
}

struct Write {
  const EepromField* field;
  uint8_t now;
  uint8_t wanted;
};

int cmd_eeprom_restore(const Options& o) {
  if (o.operands.size() != 3) return cmdline_usage_error(CLI, "eeprom restore takes one FILE");
  const std::string path = o.operands[2];
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "svcctl: %s: %s\n", path.c_str(), std::strerror(errno));
    return EXIT_USAGE;
  }
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1 << 20);)
    text.append(buffer, n);
  std::fclose(f);
  EepromDump dump;
  std::string error;
  if (!dump_parse(text, &dump, &error)) {
    std::fprintf(stderr, "svcctl: %s: %s\n", path.c_str(), error.c_str());
    return EXIT_USAGE;
  }
  Progress = "the restore stopped while comparing; nothing written";
  const char model = use_model(o);
  if (!model) return EXIT_USAGE;
  if (dump.model != model) {
    std::fprintf(stderr, "svcctl: %s is a dump of model %c (%s); this printer is model %c (%s): nothing written\n",
                 path.c_str(), dump.model, model_full_name(dump.model), model, model_full_name(model));
    return EXIT_FAILED;
  }

  // What differs, grouped by setting in the order of the field table.
  prepare_printer();
  std::vector<Write> writes;
  std::vector<std::string> units;
  for (size_t i = 0; i < EEPROM_FIELD_COUNT; i++) {
    const EepromField& field = EEPROM_FIELDS[i];
    if (&field != eeprom_field_at(field.address, model) || !field_written_by_service(field)) continue;
    if (SvcctlStop) {
      std::fprintf(stderr, "svcctl: interrupted while comparing; nothing written\n");
      return svcctl_interrupted();
    }
    const uint8_t now = read_byte(field.address);
    if (now != dump.bytes[field.address]) writes.push_back({&field, now, dump.bytes[field.address]});
  }
  std::vector<Write> ordered;
  for (const Write& w : writes) {
    const std::string unit = unit_of(*w.field);
    bool known = false;
    for (const std::string& u : units) known = known || u == unit;
    if (known) continue;
    units.push_back(unit);
    for (const Write& x : writes)
      if (unit_of(*x.field) == unit) ordered.push_back(x);
  }

  if (ordered.empty()) {
    std::printf("nothing to write: the printer holds the dump's values\n");
    return 0;
  }
  int failed = 0;
  for (size_t i = 0; i < ordered.size(); i++) {
    const Write& w = ordered[i];
    const bool unit_done = i == 0 || unit_of(*ordered[i - 1].field) != unit_of(*w.field);
    if (SvcctlStop && unit_done && !o.dry_run) {
      std::fprintf(stderr, "svcctl: interrupted after %zu of %zu writes; every setting written is whole\n", i,
                   ordered.size());
      return svcctl_interrupted();
    }
    const uint8_t params[2] = {w.field->address, w.wanted};
    const std::string words = command_words(CMD_EEPROM_WRITE, params, 2);
    if (o.dry_run) {
      std::printf("%s  (%s, now 0x%02X)\n", words.c_str(), w.field->name, w.now);
      continue;
    }
    Progress = "the restore stopped after " + std::to_string(i) + " of " + std::to_string(ordered.size()) +
               " writes, at " + words;
    eeprom_write(w.field->address, w.wanted);
    const uint8_t back = read_byte(w.field->address);
    if (back == w.wanted) {
      std::printf("%s  (%s, was 0x%02X) verified\n", words.c_str(), w.field->name, w.now);
    } else {
      failed++;
      std::printf("%s  (%s, was 0x%02X) reads back 0x%02X\n", words.c_str(), w.field->name, w.now, back);
    }
    std::fflush(stdout);
    stdout_failed();  // keeps the reason of a lost line; the restore goes on to the end
  }
  Progress.clear();
  if (o.dry_run) {
    std::printf("%zu bytes to write\n", ordered.size());
    return 0;
  }
  if (failed) {
    std::fprintf(stderr, "svcctl: %d of %zu writes did not take\n", failed, ordered.size());
    return EXIT_FAILED;
  }
  return 0;
}

// ---- report ----

// Reads service records only: no port, and no record of its own.
int cmd_report(const Options& o) {
  if (o.model || o.json || o.dry_run) return cmdline_usage_error(CLI, "report takes --html and -o FILE");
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
    std::fflush(stdout);
    return stdout_failed() ? EXIT_FAILED : 0;
  }
  if (!write_output(o.output, report, true, &error)) {
    std::fprintf(stderr, "svcctl: %s\n", error.c_str());
    return EXIT_FAILED;
  }
  return 0;
}

// ---- command line ----

bool parse(int argc, char** argv, Options* o, int* status) {
  static const option OPTS[] = {{"model", required_argument, nullptr, 'm'},
                                {"json", no_argument, nullptr, 'j'},
                                {"output", required_argument, nullptr, 'o'},
                                {"dry-run", no_argument, nullptr, 'n'},
                                {"html", no_argument, nullptr, 'H'},
                                {"force", no_argument, nullptr, 'f'},
                                {}};
  cmdline_restart();
  for (int c; (c = cmdline_next(CLI, argc, argv, "m:jo:nf", OPTS, status)) != -1;) {
    if (c == CMDLINE_EXIT) return false;
    if (c == 'j') o->json = true;
    if (c == 'n') o->dry_run = true;
    if (c == 'H') o->html = true;
    if (c == 'f') o->force = true;
    if (c == 'o') o->output = optarg;
    if (c == 'm') {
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

using Command = int (*)(const Options&);

struct CommandRow {
  const char* first;
  const char* second;  // nullptr: a command of one word
  Command run;
  bool takes_output, takes_dry_run, takes_json;
};

constexpr CommandRow COMMANDS[] = {
    {"status", nullptr, cmd_status, false, false, true},
    {"identify", nullptr, cmd_identify, false, false, true},
    {"counter", nullptr, cmd_counter, false, false, true},
    {"eeprom", "read", cmd_eeprom_read, false, false, true},
    {"eeprom", "dump", cmd_eeprom_dump, true, false, true},
    {"eeprom", "restore", cmd_eeprom_restore, false, true, false},
};

}  // namespace

const char* svcctl_progress() { return Progress.c_str(); }

int svcctl_main(int argc, char** argv, bool open_port) {
  Options o;
  int status = 0;
  if (!parse(argc, argv, &o, &status)) return status;
  if (o.operands.empty()) return cmdline_usage_error(CLI, "no command given");
  if (o.operands[0] == "report") return cmd_report(o);
  if (o.html) return cmdline_usage_error(CLI, "--html is for report");
  const CommandRow* row = nullptr;
  for (const CommandRow& r : COMMANDS) {
    if (o.operands[0] != r.first) continue;
    if (r.second && (o.operands.size() < 2 || o.operands[1] != r.second)) continue;
    row = &r;
  }
  if (!row) return cmdline_usage_error(CLI, ("unknown command: " + o.operands[0]).c_str());
  if (!row->second && o.operands.size() > 1)
    return cmdline_usage_error(CLI, (o.operands[0] + " takes no operands").c_str());
  if (o.output && !row->takes_output) return cmdline_usage_error(CLI, "-o is for eeprom dump and report");
  if (o.force && row->run != cmd_eeprom_dump) return cmdline_usage_error(CLI, "--force is for eeprom dump");
  if (o.dry_run && !row->takes_dry_run) return cmdline_usage_error(CLI, "--dry-run is for eeprom restore");
  if (o.json && !row->takes_json) return cmdline_usage_error(CLI, "--json is for the reading commands");

  if (open_port) {
    std::string error;
    if (!clock_configure_from_env(&error) || !port_open_from_env(0, &error)) {
      std::fprintf(stderr, "svcctl: %s\n", error.c_str());
      return EXIT_USAGE;
    }
  }
  std::string command;
  for (int i = 1; i < argc; i++) command += std::string(i > 1 ? " " : "") + argv[i];
  record_start("svcctl", command);
  read_lpt_base();
  SvcctlStop = 0;
  const int result = row->run(o);
  Progress.clear();  // a command that returned has said how far it got
  // The program's end (end_program) ends its record, with the status it
  // really ends with; without it, the session ends here.
  if (!open_port) record_end(result, nullptr);
  return result;
}
