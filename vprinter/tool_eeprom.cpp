// vprinter show, set and reset: the virtual printer's EEPROM, read, written
// byte by byte, and back to the factory contents (tool.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/eeprom_fields.h"
#include "platform/cmdline.h"
#include "platform/format.h"
#include "vprinter/tool.h"

namespace {

const char* const USAGE_SHOW =
    "usage: vprinter show [--json]\n"
    "Shows the virtual printer's EEPROM: the named fields of its model, then all\n"
    "256 bytes in hexadecimal and as ASCII.  --json: the same as one JSON object.\n";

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
    const EepromField* f = eeprom_field_at(EEPROM_FIELDS[i].address, model);
    if (f == &EEPROM_FIELDS[i] && f->kind == kind) found.push_back(f);
  }
  return found;
}

uint8_t field_byte(const PrinterFiles& p, const char* name) {
  const EepromField* f = eeprom_field_named(name, p.config.model);
  return f ? p.eeprom[f->address] : 0;
}

// A head's ID as the service program shows it: "%02d%d%02d".
std::string head_id(const PrinterFiles& p, const char* head) {
  const std::string h = head;
  return format("%02d%d%02d", field_byte(p, (h + "1").c_str()), field_byte(p, (h + "2").c_str()),
                field_byte(p, (h + "3").c_str()));
}

std::string model_number(const PrinterFiles& p) {
  std::string text;
  for (const EepromField* f : fields_of(p.config.model, FieldKind::MODEL_NUMBER)) {
    const uint8_t c = p.eeprom[f->address];
    text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  }
  return text;
}

uint32_t protect_counter(const PrinterFiles& p) {
  uint32_t value = 0;
  for (const EepromField* f : fields_of(p.config.model, FieldKind::COUNTER)) value = value << 8 | p.eeprom[f->address];
  return value;
}

void show_fields(const PrinterFiles& p) {
  const uint8_t* e = p.eeprom;
  const char model = p.config.model;
  printf("printer    %s (model %c), %s\n", p.config.name.c_str(), model, p.dir.path().c_str());
  if (p.config.fault != PrinterFault::NONE)
    printf("fault      %s, on every run (fault = %s in printer.conf; none clears it)\n", fault_name(p.config.fault),
           fault_name(p.config.fault));
  printf("destination byte 0x02     %02X\n", e[0x02]);
  printf("destination settings     ");
  for (const EepromField* f : fields_of(model, FieldKind::DESTINATION)) printf(" %02X:%02X", f->address, e[f->address]);
  printf("\nmodel-number text 0x4A    \"%s\"\n", model_number(p).c_str());
  for (const EepromField* f : fields_of(model, FieldKind::ADJUSTMENT))
    printf("%-16s 0x%02X   %+d   %s\n", f->words, f->address, static_cast<int8_t>(e[f->address]), f->name);
  printf("%-25s %s\n", "black head voltage ID", head_id(p, "black").c_str());
  printf("%-25s %s\n", "color head voltage ID", head_id(p, "color").c_str());
  const std::vector<const EepromField*> counter = fields_of(model, FieldKind::COUNTER);
  printf("protect counter 0x%02X-0x%02X %u\n", counter.front()->address, counter.back()->address,
         protect_counter(p));
  for (const EepromField* f : fields_of(model, FieldKind::SENSOR))
    printf("%-25s 0x%02X %3d   %s\n", f->words, f->address, e[f->address], f->name);
}

void show_dump(const uint8_t* e) {
  printf("\n     ");
  for (int c = 0; c < 16; ++c) printf(" %X ", c);
  printf("\n");
  for (int row = 0; row < 16; ++row) {
    printf("%02X: ", row * 16);
    for (int c = 0; c < 16; ++c) printf(" %02X", e[row * 16 + c]);
    printf("  |");
    for (int c = 0; c < 16; ++c) {
      const uint8_t b = e[row * 16 + c];
      putchar(b >= 0x20 && b < 0x7F ? b : '.');
    }
    printf("|\n");
  }
}

void show_json(const PrinterFiles& p) {
  const char model = p.config.model;
  printf("{\"printer\": {\"name\": %s, \"model\": \"%c\", \"dir\": %s},\n", json_quote(p.config.name).c_str(),
         model, json_quote(p.dir.path()).c_str());
  printf(" \"fields\": [");
  bool first = true;
  for (size_t i = 0; i < EEPROM_FIELD_COUNT; i++) {
    const EepromField* f = eeprom_field_at(EEPROM_FIELDS[i].address, model);
    if (f != &EEPROM_FIELDS[i]) continue;
    printf("%s\n  {\"address\": %d, \"name\": %s, \"words\": %s, \"value\": %u", first ? "" : ",", f->address,
           json_quote(f->name).c_str(), json_quote(f->words).c_str(), p.eeprom[f->address]);
    if (field_is_signed(*f)) printf(", \"signed\": %d", static_cast<int8_t>(p.eeprom[f->address]));
    printf("}");
    first = false;
  }
  printf("],\n \"model_number\": %s, \"black_head_id\": \"%s\", \"color_head_id\": \"%s\", "
         "\"protect_counter\": %u,\n \"eeprom\": [",
         json_quote(model_number(p)).c_str(), head_id(p, "black").c_str(), head_id(p, "color").c_str(),
         protect_counter(p));
  for (size_t a = 0; a < EEPROM_BYTES; a++) printf("%s%u", a ? ", " : "", p.eeprom[a]);
  printf("]}\n");
}

bool is_help(const char* arg) { return !strcmp(arg, "--help") || !strcmp(arg, "-h"); }

}  // namespace

int cmd_show(int argc, char** argv) {
  static const option OPTS[] = {{"json", no_argument, nullptr, 'j'}, {}};
  bool json = false;
  int status = 0;
  if (!parse_options(USAGE_SHOW, argc, argv, "+j", OPTS, [&](int c) { json = json || c == 'j'; }, &status))
    return status;
  if (optind != argc) return usage_error("show takes no arguments", USAGE_SHOW);
  PrinterFiles p;
  if (!open_printer(&p)) return 1;
  if (json) {
    show_json(p);
    return 0;
  }
  show_fields(p);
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
  if (argc != 3) return usage_error("set takes an ADDRESS and a VALUE", USAGE_SET);
  long address = 0, value = 0;
  const bool numeric = cmdline_number(argv[1], 0, 255, &address);
  const bool named = eeprom_field_named(argv[1], 'A') || eeprom_field_named(argv[1], 'B');
  if (!numeric && !named)
    return usage_error("ADDRESS must be a number from 0 to 255 (or 0x00 to 0xFF), or a field name", USAGE_SET);
  if (!cmdline_number(argv[2], -128, 255, &value))
    return usage_error("VALUE must be a number from -128 to 255 (or 0x00 to 0xFF)", USAGE_SET);
  std::string error;
  StateHold hold;  // not while a program uses the printer: it would write its image back
  PrinterFiles p;
  if (!state_hold_for_edit(&p.dir, &hold, &error)) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  if (!open_printer(&p)) return 1;
  if (!numeric) {
    const EepromField* field = eeprom_field_named(argv[1], p.config.model);
    if (!field) {
      fprintf(stderr, "vprinter: model %c has no field %s\n", p.config.model, argv[1]);
      return EXIT_USAGE;
    }
    address = field->address;
  }
  uint8_t before = p.eeprom[address];
  p.eeprom[address] = static_cast<uint8_t>(value);
  if (!eeprom_store(p.dir, p.eeprom, &error)) {
    fprintf(stderr, "vprinter: %s\n", error.c_str());
    return 1;
  }
  printf("0x%02lX: %02X -> %02X\n", address, before, p.eeprom[address]);
  return 0;
}

int cmd_reset(int argc, char** argv) {
  static const option OPTS[] = {{"eeprom", no_argument, nullptr, 'e'}, {"all", no_argument, nullptr, 'a'}, {}};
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
    for (const char* name : RECORDS) {
      if (!state_remove(p.dir, name, &error)) {  // a link is removed, never followed
        fprintf(stderr, "vprinter: %s\n", error.c_str());
        return 1;
      }
    }
  }
  eeprom_factory(p.config.model, p.eeprom);
  if (!eeprom_store(p.dir, p.eeprom, &error)) {
    fprintf(stderr, "vprinter: %s\n", error.c_str());
    return 1;
  }
  printf(all ? "%s: a fresh model %c printer\n" : "%s: factory EEPROM of model %c\n", p.dir.path().c_str(), p.config.model);
  return 0;
}
