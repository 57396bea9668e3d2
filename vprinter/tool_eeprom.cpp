// vprinter show, set and reset: the virtual printer's EEPROM, read, written
// byte by byte, and back to the factory contents (tool.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/eeprom_fields.h"
#include "model/eeprom_json.h"
#include "model/eeprom_settings.h"
#include "platform/cmdline.h"
#include "platform/format.h"
#include "platform/json.h"
#include "vprinter/page_list.h"
#include "vprinter/tool.h"

namespace {

const char* const USAGE_SHOW =
    "usage: vprinter show [--json]\n"
    "Shows the virtual printer's EEPROM: the named fields of its model, then all\n"
    "256 bytes in hexadecimal and as ASCII; and how much the pages, capture.bin\n"
    "and printer.log hold.  --json: the same as one JSON object.\n";

// The ranges given here are the ones cmd_set passes to cmdline_number; change both together.
const char* const USAGE_SET =
    "usage: vprinter set ADDRESS|NAME VALUE\n"
    "Writes VALUE into the EEPROM byte at ADDRESS, or at the field called NAME\n"
    "(the names vprinter show lists, such as gap200 or counter1).  ADDRESS is 0\n"
    "to 255, VALUE 0 to 255 or -128 to -1 (stored in two's complement); both\n"
    "decimal or 0x hex.\n"
    "Do not use it while svcprog has the printer open: the printer keeps its own copy.\n";

const char* const USAGE_RESET =
    "usage: vprinter reset [--eeprom | --all]\n"
    "--eeprom (the default): the EEPROM back to the factory contents of the model.\n"
    "--all: a fresh printer: factory EEPROM, and capture.bin, printer.log and the\n"
    "pages removed; printer.conf is kept.  Refused while a program uses the printer.\n";

// The fields of the model, of one kind, in address order.
std::vector<const EepromField*> fields_of(char model, FieldKind kind) {
  std::vector<const EepromField*> found;
  for (size_t i = 0; i < EEPROM_FIELD_COUNT; i++) {
    // An entry counts only if looking up its address for this model leads back to the same entry,
    // which drops those that do not apply to the model. The pointers refer to EEPROM_FIELDS
    // itself, and the result follows that table's order.
    const EepromField* f = eeprom_field_at(EEPROM_FIELDS[i].address, model);
    if (f == &EEPROM_FIELDS[i] && f->kind == kind) found.push_back(f);
  }
  return found;
}

// The decoded value of the setting called `name` (eeprom_settings.h).
SettingValue setting_of(const PrinterFiles& p, const char* name) {
  // A name the model does not have gives 0 and an empty text, not an error, so callers print the
  // result without checking it.
  for (const EepromSetting& s : eeprom_settings(p.config.model))
    if (s.name == name) return setting_value(s, p.eeprom);
  return {false, 0, ""};
}

// A training's offsets are named only once it has ended (training.h).
void show_training(const PrinterFiles& p) {
  if (p.config.training == PrinterConfig::Training::SEALED)
    printf("training   on: the true offsets are sealed (vprinter score ends it)\n");
  // Past this point only a revealed training is left; a sealed one has had its line without any
  // numbers, and any other state prints nothing.
  if (p.config.training != PrinterConfig::Training::REVEALED) return;
  printf("training   ended, its true offsets:");
  for (int a = 0; a < ADJUST_COUNT; ++a)
    printf("%s true_%s = %d", a ? "," : "", ADJUSTMENTS[a].name, p.config.true_offsets.value[a]);
  printf("\n");
}

void show_fields(const PrinterFiles& p, const RecordSizes& r) {
  const uint8_t* e = p.eeprom;
  const char model = p.config.model;
  printf("printer    %s (model %c), %s\n", p.config.name.c_str(), model, p.dir.path().c_str());
  if (p.config.fault != PrinterFault::NONE)
    printf("fault      %s, on every run (fault = %s in printer.conf; none clears it)\n", fault_name(p.config.fault),
           fault_name(p.config.fault));
  show_training(p);
  printf("pages      %ld (%llu bytes), %s", r.pages, static_cast<unsigned long long>(r.page_bytes),
         r.sheet ? "and a sheet in progress" : "no sheet in progress");
  if (r.sheet) printf(" (%llu bytes)", static_cast<unsigned long long>(r.sheet_bytes));
  printf("\ncapture    %llu bytes in capture.bin\nlog        %llu bytes in printer.log\n",
         static_cast<unsigned long long>(r.capture_bytes), static_cast<unsigned long long>(r.log_bytes));
  printf("destination byte 0x02     %02X\n", e[0x02]);
  printf("destination settings     ");
  // Address and value, both in hexadecimal: address 0x0A holding 5 would print as 0A:05.
  for (const EepromField* f : fields_of(model, FieldKind::DESTINATION)) printf(" %02X:%02X", f->address, e[f->address]);
  printf("\nmodel-number text 0x4A    \"%s\"\n", setting_of(p, "modelno").text.c_str());
  // The byte is read as two's complement and printed with its sign: 0x03 gives +3 and 0xFD gives
  // -3. This matches the negative values that set accepts.
  for (const EepromField* f : fields_of(model, FieldKind::ADJUSTMENT))
    printf("%-16s 0x%02X   %+d   %s\n", f->words, f->address, static_cast<int8_t>(e[f->address]), f->name);
  printf("%-25s %s\n", "black head voltage ID", setting_of(p, "black").text.c_str());
  printf("%-25s %s\n", "color head voltage ID", setting_of(p, "color").text.c_str());
  const std::vector<const EepromField*> counter = fields_of(model, FieldKind::COUNTER);
  // The first and last counter fields bound the range, which relies on fields_of keeping address
  // order and on the model having at least one such field. The number itself is decoded by the
  // setting, not put together here.
  printf("protect counter 0x%02X-0x%02X %ld\n", counter.front()->address, counter.back()->address,
         setting_of(p, "counter").number);
  // Sensor bytes are unsigned, unlike the adjustments: 0xFD prints as 253.
  for (const EepromField* f : fields_of(model, FieldKind::SENSOR))
    printf("%-25s 0x%02X %3d   %s\n", f->words, f->address, e[f->address], f->name);
}

// Expects 256 bytes, as 16 rows of 16: row 4, column A is index 4 * 16 + 10 = 74, which is address
// 0x4A.
void show_dump(const uint8_t* e) {
  // Five spaces put each column's digit above the second hex digit of its bytes, after the four
  // characters of the row label.
  printf("\n     ");
  for (int c = 0; c < 16; ++c) printf(" %X ", c);
  printf("\n");
  for (int row = 0; row < 16; ++row) {
    printf("%02X: ", row * 16);
    for (int c = 0; c < 16; ++c) printf(" %02X", e[row * 16 + c]);
    printf("  |");
    for (int c = 0; c < 16; ++c) {
      const uint8_t b = e[row * 16 + c];
      // Only 0x20 to 0x7E are printed as they are; other bytes become a dot, so control characters
      // in the EEPROM do not reach the terminal and the columns stay aligned.
      putchar(b >= 0x20 && b < 0x7F ? b : '.');
    }
    printf("|\n");
  }
}

// The words used in the JSON output; a state other than the two named counts as "none".
const char* training_name(PrinterConfig::Training training) {
  switch (training) {
    case PrinterConfig::Training::SEALED: return "sealed";
    case PrinterConfig::Training::REVEALED: return "ended";
    default: return "none";
  }
}

// The keys are svcctl's for the same things: "model", "fields" entries as
// those of svcctl eeprom read, "counter", "eeprom" as svcctl eeprom dump.
void show_json(const PrinterFiles& p, const RecordSizes& r) {
  const char model = p.config.model;
  Json fields = Json::array();
  for (size_t i = 0; i < EEPROM_FIELD_COUNT; i++) {
    // The same test as in fields_of but without the kind, so that fields of all kinds go into one
    // array.
    const EepromField* f = eeprom_field_at(EEPROM_FIELDS[i].address, model);
    if (f == &EEPROM_FIELDS[i]) fields.push_back(eeprom_field_json(*f, p.eeprom[f->address]));
  }
  // The model is made into a one-character string so that it is stored as text and not as a
  // number. Without a sheet in progress its size is an empty value, which keeps it apart from a
  // sheet of 0 bytes. The EEPROM is widened to int so that it comes out as a list of numbers.
  const Json show = {{"model", std::string(1, model)},
                     {"printer",
                      {{"name", json_text(p.config.name)},
                       {"dir", json_text(p.dir.path())},
                       {"fault", fault_name(p.config.fault)},
                       {"training", training_name(p.config.training)}}},
                     {"records",
                      {{"pages", r.pages},
                       {"pages_bytes", r.page_bytes},
                       {"sheet_in_progress_bytes", r.sheet ? Json(r.sheet_bytes) : Json()},
                       {"capture_bytes", r.capture_bytes},
                       {"log_bytes", r.log_bytes}}},
                     {"fields", fields},
                     {"model_number", setting_of(p, "modelno").text},
                     {"black_head_id", setting_of(p, "black").text},
                     {"color_head_id", setting_of(p, "color").text},
                     {"counter", setting_of(p, "counter").number},
                     {"eeprom", std::vector<int>(p.eeprom, p.eeprom + EEPROM_BYTES)}};
  fputs(json_line(show).c_str(), stdout);
}

bool is_help(const char* arg) { return !strcmp(arg, "--help") || !strcmp(arg, "-h"); }

}  // namespace

// Takes no hold, unlike set and reset, since it changes no EEPROM byte. Everything is loaded
// before the first line is printed, so a failure leaves no partial listing on stdout.
int cmd_show(int argc, char** argv) {
  static const option OPTS[] = {{"json", no_argument, nullptr, 'j'}, {}};
  bool json = false;
  int status = 0;
  if (!parse_options(USAGE_SHOW, argc, argv, "+j", OPTS, [&](int c) { json = json || c == 'j'; }, &status))
    return status;
  if (optind != argc) return usage_error("show takes no arguments", USAGE_SHOW);
  PrinterFiles p;
  if (!open_printer(&p)) return 1;
  RecordSizes records;
  std::string error;
  if (!record_sizes(p.dir, &records, &error)) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  if (json) {
    show_json(p, records);
    return 0;
  }
  show_fields(p, records);
  show_dump(p.eeprom);
  return 0;
}

int cmd_set(int argc, char** argv) {
  // Values such as -3 are operands, not options: only a first argument of
  // its own is taken for --help or --version.
  if (argc >= 2 && (is_help(argv[1]) || !strcmp(argv[1], "--version"))) {
    int status = 0;
    parse_options(USAGE_SET, argc, argv, "+", nullptr, [](int) {}, &status);
    return status;
  }
  // argc counts the command's name too, so 3 means exactly two operands.
  if (argc != 3) return usage_error("set takes an ADDRESS and a VALUE", USAGE_SET);
  long address = 0, value = 0;
  const bool numeric = cmdline_number(argv[1], 0, 255, &address);
  // The model is not known until the printer is open, so a name is accepted for now if either
  // model has it. A misspelt name is thus a usage error before the hold is even asked for.
  const bool named = eeprom_field_named(argv[1], 'A') || eeprom_field_named(argv[1], 'B');
  if (!numeric && !named)
    return usage_error("ADDRESS must be a number from 0 to 255 (or 0x00 to 0xFF), or a field name", USAGE_SET);
  if (!cmdline_number(argv[2], -128, 255, &value))
    return usage_error("VALUE must be a number from -128 to 255 (or 0x00 to 0xFF)", USAGE_SET);
  std::string error;
  StateHold hold;  // not while a program uses the printer: it would write its image back
  PrinterFiles p;
  // The hold comes before the load and lasts until the function returns, so no other holder can
  // change the EEPROM between reading the image and storing it. It also opens p.dir, which
  // open_printer then uses as it is.
  if (!state_hold_for_edit(&p.dir, &hold, &error)) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  if (!open_printer(&p)) return 1;
  if (!numeric) {
    // Looked up again for the actual model, since the earlier check also accepted names that only
    // the other model has. A numeric address skips this and may point at a byte without a named
    // field.
    const EepromField* field = eeprom_field_named(argv[1], p.config.model);
    if (!field) {
      fprintf(stderr, "vprinter: model %c has no field %s\n", p.config.model, argv[1]);
      return EXIT_USAGE;
    }
    address = field->address;
  }
  uint8_t before = p.eeprom[address];
  // The cast keeps the low eight bits, so -3 and 253 both store 0xFD. The range check has already
  // ruled out values such as 256 that would wrap to another number.
  p.eeprom[address] = static_cast<uint8_t>(value);
  // The whole image is stored, not the one byte, and the change is reported only once that has
  // succeeded.
  if (!eeprom_store(p.dir, p.eeprom, &error)) {
    fprintf(stderr, "vprinter: %s\n", error.c_str());
    return 1;
  }
  printf("0x%02lX: %02X -> %02X\n", address, before, p.eeprom[address]);
  return 0;
}

int cmd_reset(int argc, char** argv) {
  static const option OPTS[] = {{"eeprom", no_argument, nullptr, 'e'}, {"all", no_argument, nullptr, 'a'}, {}};
  // Two flags, so that giving both options can be told from giving one. After that check only all
  // matters: the EEPROM is reset in either case, which makes --eeprom the same as no option.
  bool all = false, eeprom = false;
  int status = 0;
  if (!parse_options(USAGE_RESET, argc, argv, "+", OPTS,
                     [&](int c) {
                       all = all || c == 'a';
                       eeprom = eeprom || c == 'e';
                     },
                     &status))
    return status;
  if (optind != argc) return usage_error("reset takes no arguments", USAGE_RESET);
  if (all && eeprom) return usage_error("--eeprom or --all, not both", USAGE_RESET);
  std::string error;
  StateHold hold;  // not while a program uses the printer: it would write its state back
  PrinterFiles p;
  if (!state_hold_for_edit(&p.dir, &hold, &error)) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  if (!open_printer(&p)) return 1;
  if (all) {
    // What the printer did; printer.conf (the user's settings) stays.
    static const char* const RECORDS[] = {"capture.bin", "printer.log", "page-in-progress.png",
                                          "page-in-progress.txt", "page-counter", "pages"};
    // Stops at the first name that cannot be removed: those before it are gone by then, while the
    // EEPROM has not been touched.
    for (const char* name : RECORDS) {
      if (!state_remove(p.dir, name, &error)) {  // a link is removed, never followed
        fprintf(stderr, "vprinter: %s\n", error.c_str());
        return 1;
      }
    }
  }
  // Overwrites the image that open_printer loaded; what is still needed from the load is the
  // model, which comes from the configuration and so survives --all.
  eeprom_factory(p.config.model, p.eeprom);
  if (!eeprom_store(p.dir, p.eeprom, &error)) {
    fprintf(stderr, "vprinter: %s\n", error.c_str());
    return 1;
  }
  // Both formats take the same arguments in the same order, a path and a model letter; a change to
  // one has to keep that true.
  printf(all ? "%s: a fresh model %c printer\n" : "%s: factory EEPROM of model %c\n", p.dir.path().c_str(), p.config.model);
  return 0;
}
