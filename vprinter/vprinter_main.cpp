// vprinter: the virtual printer's command-line tool.
//
//   vprinter show [--json]            the EEPROM, field by field, and a hex dump
//   vprinter set ADDRESS|NAME VALUE   writes one EEPROM byte
//   vprinter render FILE [OUTDIR]     prints a file of print data to pages
//   vprinter trace [--follow] [FILE]  what the printer took, in words
//   vprinter reset [--eeprom | --all] factory EEPROM, or a fresh state
//
// It works on the printer's state directory (SVC_PRINTER_DIR, see state.h)
// through the same state code as the device, so its reads and writes are
// locked and atomic like the printer's own.  Exit status 0 on success, 1 when
// a file cannot be read or written (or the printer is in use), 2 for a usage
// error.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "model/eeprom_fields.h"
#include "platform/cmdline.h"
#include "platform/exit.h"
#include "platform/format.h"
#include "vprinter/config.h"
#include "vprinter/language.h"
#include "vprinter/printer.h"
#include "vprinter/render.h"
#include "vprinter/state.h"
#include "vprinter/trace.h"

namespace {

constexpr int EXIT_USAGE = 2;

const char* const USAGE_MAIN =
    "usage: vprinter show [--json]\n"
    "       vprinter set ADDRESS|NAME VALUE\n"
    "       vprinter render [--paper A4|A3|B4] FILE [OUTDIR]\n"
    "       vprinter trace [--follow] [FILE]\n"
    "       vprinter reset [--eeprom | --all]\n"
    "       vprinter COMMAND --help\n"
    "The virtual printer lives in SVC_PRINTER_DIR (default ~/.local/state/svcprog/printer).\n";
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
const char* const USAGE_RENDER =
    "usage: vprinter render [--paper A4|A3|B4] FILE [OUTDIR]\n"
    "Prints the print data in FILE to PNG pages in OUTDIR (default: the printer's\n"
    "pages/), on the paper of printer.conf unless --paper names another.  The\n"
    "mechanism is the printer's: its true offsets and the adjustment values in its\n"
    "EEPROM, changed by the adjustment frames in FILE as the printer would change\n"
    "them (on a copy: eeprom.bin is left alone); other service frames are skipped.\n";
const char* const USAGE_TRACE =
    "usage: vprinter trace [--follow] [FILE]\n"
    "Decodes what the printer took (FILE, default the printer's capture.bin), one\n"
    "line per event with its offset: service frames by name, taken or ignored;\n"
    "text lines, line feeds, raster blocks with colour and size, form feeds and\n"
    "the page each put out.  --follow goes on as bytes arrive, until Ctrl+C.\n";
const char* const USAGE_RESET =
    "usage: vprinter reset [--eeprom | --all]\n"
    "--eeprom (the default): the EEPROM back to the factory contents of the model.\n"
    "--all: a fresh printer: factory EEPROM, and capture.bin, printer.log and the\n"
    "pages removed; printer.conf is kept.  Refused while a program uses the printer.\n";

int usage_error(const char* message, const char* usage) {
  if (message) fprintf(stderr, "vprinter: %s\n", message);
  fputs(usage, stderr);
  return EXIT_USAGE;
}

// Parses the options of a command with the shared parser; false when the
// program is to end now with *status (after --help, --version or an error).
// argv[0] is the command's name; operands are left from optind on.
bool parse_options(const char* usage, int argc, char** argv, const char* shorts, const option* longs,
                   const std::function<void(int)>& take, int* status) {
  const CommandLine cli = {"vprinter", usage, usage};
  cmdline_restart();
  for (int c; (c = cmdline_next(cli, argc, argv, shorts, longs, status)) != -1;) {
    if (c == CMDLINE_EXIT) return false;
    take(c);
  }
  return true;
}

// The printer's state directory (held open), its model and its EEPROM.
struct PrinterFiles {
  HeldDir dir;
  PrinterConfig config;
  uint8_t eeprom[EEPROM_BYTES];
};

// Reads the printer's settings and EEPROM, in the directory a hold opened
// (state_hold_for_edit) or else in printer_state_dir().
bool open_printer(PrinterFiles* p) {
  std::string error;
  bool ok = p->dir.is_open();
  if (!ok) {
    const std::string path = printer_state_dir(&error);
    ok = !path.empty() && state_open_dir(path, &p->dir, &error);
  }
  if (!ok || !config_load(p->dir, &p->config, &error) ||
      !eeprom_load(p->dir, p->config.model, p->eeprom, &error)) {
    fprintf(stderr, "vprinter: %s\n", error.c_str());
    return false;
  }
  return true;
}

// ---- show ----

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

// ---- set ----

bool is_help(const char* arg) { return !strcmp(arg, "--help") || !strcmp(arg, "-h"); }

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

// ---- reset ----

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

// ---- trace ----

volatile sig_atomic_t TraceStop = 0;
void stop_trace(int) { TraceStop = 1; }

int cmd_trace(int argc, char** argv) {
  static const option OPTS[] = {{"follow", no_argument, nullptr, 'f'}, {}};
  bool follow = false;
  int status = 0;
  if (!parse_options(USAGE_TRACE, argc, argv, "+f", OPTS, [&](int c) { follow = follow || c == 'f'; }, &status))
    return status;
  if (argc - optind > 1) return usage_error("trace takes at most one FILE", USAGE_TRACE);
  PrinterFiles p;
  if (!open_printer(&p)) return 1;
  const std::string path = optind < argc ? argv[optind] : p.dir.name("capture.bin");
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is decoded, for a pipe too
  TraceDecoder decoder(p.config.model, [](const std::string& line) {
    printf("%s\n", line.c_str());
    stdout_failed();  // keeps the reason of a lost line; a follow stops at it
  });
  std::string error;
  bool ok = false;
  if (follow) {
    signal(SIGINT, stop_trace);
    signal(SIGTERM, stop_trace);
    ok = trace_follow(path, &decoder, [] { return !TraceStop && !stdout_failed(); }, [] { usleep(200 * 1000); }, &error);
  } else {
    FILE* f = fopen(path.c_str(), "rb");
    if (f) {
      uint8_t buffer[65536];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) decoder.feed(buffer, n);
      ok = !ferror(f);
      fclose(f);
      decoder.flush();
    }
    if (!ok) error = path + ": " + strerror(errno);
  }
  if (!ok) fprintf(stderr, "vprinter: %s\n", error.c_str());
  return ok ? 0 : 1;
}

// ---- render ----

// Service traffic in a file of print data: the adjustment frames the printer
// takes change the scratch EEPROM the patterns after them print with, as
// they did when the data were printed; the rest has no printer to act on.
struct RenderSink : LanguageSink {
  char model = 'B';
  uint8_t* eeprom = nullptr;  // the scratch copy
  long frames = 0;
  long applied = 0;
  long unknown = 0;
  void service_frame(const uint8_t* frame, size_t length) override {
    ++frames;
    if (frame_refusal(frame, length, model)) return;
    const int address = adjustment_address(frame[7], frame[10]);
    if (address < 0) return;
    eeprom[address] = frame[11];
    ++applied;
  }
  void id_request() override {}
  void unknown_command(const std::string&) override { ++unknown; }
};

int cmd_render(int argc, char** argv) {
  static const option OPTS[] = {{"paper", required_argument, nullptr, 'p'}, {}};
  const Paper* paper = nullptr;
  bool bad_paper = false;
  int status = 0;
  if (!parse_options(USAGE_RENDER, argc, argv, "+", OPTS,
                     [&](int c) {
                       if (c != 'p') return;
                       paper = paper_by_name(optarg);
                       bad_paper = !paper;
                     },
                     &status))
    return status;
  if (bad_paper) return usage_error("--paper is one of A4, A3, B4", USAGE_RENDER);
  argc -= optind;
  argv += optind;
  if (argc < 1 || argc > 2) return usage_error("render takes a FILE and an optional OUTDIR", USAGE_RENDER);
  // The data are read as they are printed, a block at a time, so any amount
  // (a pipe, a device) prints in bounded memory.
  FILE* data = fopen(argv[0], "rb");
  if (!data) {
    fprintf(stderr, "vprinter: %s: %s\n", argv[0], strerror(errno));
    return 1;
  }
  PrinterFiles p;
  if (!open_printer(&p)) return fclose(data), 1;

  RenderSetup setup;
  setup.pages_dir = argc == 2 ? argv[1] : p.dir.name("pages");
  setup.paper = paper ? paper : paper_by_name(p.config.paper);
  setup.offsets = p.config.true_offsets;
  setup.eeprom = p.eeprom;
  setup.max_pages = p.config.max_pages;
  bool lost = false;
  setup.log = [&lost](const std::string& line) {
    if (line.rfind("page lost", 0) == 0) lost = true;
    if (line.rfind("page written", 0) != 0) fprintf(stderr, "vprinter: %s\n", line.c_str());
  };
  setup.on_page = [](const std::string& page) { printf("%s\n", page.c_str()); };
  PageRenderer engine(setup);
  RenderSink sink;
  sink.model = p.config.model;
  sink.eeprom = p.eeprom;  // a copy read for the render: eeprom.bin is left alone
  LanguageParser parser(&sink);
  parser.set_engine(&engine);
  static uint8_t block[1 << 16];
  ssize_t n;
  // read(2), not fread: on a pipe, what has come is printed before more comes.
  while ((n = read(fileno(data), block, sizeof block)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (ssize_t i = 0; i < n; ++i) parser.feed(block[i]);
    fflush(stdout);  // the pages of this block named as they come
    stdout_failed();  // a name lost keeps its reason; the pages are rendered all the same
  }
  const bool read_error = n < 0;
  const int read_errno = errno;
  fclose(data);
  if (!engine.finish(nullptr)) lost = true;
  if (read_error) {
    fprintf(stderr, "vprinter: %s: %s\n", argv[0], strerror(read_errno));
    lost = true;
  }
  if (sink.frames)
    fprintf(stderr, "vprinter: %ld service frames, %ld adjustments of them applied\n", sink.frames, sink.applied);
  if (sink.unknown) fprintf(stderr, "vprinter: %ld unknown commands skipped\n", sink.unknown);
  if (engine.pages_put_out() == 0 && !lost) fprintf(stderr, "vprinter: nothing printed\n");
  return lost ? 1 : 0;
}

}  // namespace

// The whole tool but the check of its standard output (the fuzz target
// runs it many times in one process).
int vprinter_tool_main(int argc, char** argv) {
  static const CommandLine CLI = {"vprinter", USAGE_MAIN, USAGE_MAIN};
  int status = 0;
  for (int c; (c = cmdline_next(CLI, argc, argv, "+", nullptr, &status)) != -1;)
    if (c == CMDLINE_EXIT) return status;
  if (optind >= argc) return usage_error(nullptr, USAGE_MAIN);
  const std::string command = argv[optind];
  if (command == "help") return fputs(USAGE_MAIN, stdout), 0;
  struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
  };
  static const Command COMMANDS[] = {{"show", cmd_show},   {"set", cmd_set},     {"render", cmd_render},
                                     {"trace", cmd_trace}, {"reset", cmd_reset}};
  for (const Command& c : COMMANDS)
    if (command == c.name) return c.run(argc - optind, argv + optind);
  return usage_error(("unknown command '" + command + "'").c_str(), USAGE_MAIN);
}

#ifndef VPRINTER_TOOL_NO_MAIN
int main(int argc, char** argv) { return close_stdout(vprinter_tool_main(argc, argv)); }
#endif
