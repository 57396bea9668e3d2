// vprinter: the virtual printer's command-line tool.
//
//   vprinter show                   the EEPROM, field by field, and a hex dump
//   vprinter set ADDRESS VALUE      writes one EEPROM byte
//   vprinter render FILE [OUTDIR]   prints a file of print data to pages
//
// It works on the printer's state directory (SVC_PRINTER_DIR, see state.h)
// through the same state code as the device, so its reads and writes are
// locked and atomic like the printer's own.  Exit status 0 on success, 1 when
// a file cannot be read or written, 2 for a usage error.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vprinter/config.h"
#include "vprinter/language.h"
#include "vprinter/render.h"
#include "vprinter/state.h"

namespace {

constexpr int EXIT_USAGE = 2;

const char* const USAGE_MAIN =
    "usage: vprinter show\n"
    "       vprinter set ADDRESS VALUE\n"
    "       vprinter render [--paper A4|A3|B4] FILE [OUTDIR]\n"
    "       vprinter COMMAND --help\n"
    "The virtual printer lives in SVC_PRINTER_DIR (default ~/.local/state/svcprog/printer).\n";
const char* const USAGE_SHOW =
    "usage: vprinter show\n"
    "Shows the virtual printer's EEPROM: the named fields, then all 256 bytes.\n";
const char* const USAGE_SET =
    "usage: vprinter set ADDRESS VALUE\n"
    "Writes VALUE into the EEPROM byte at ADDRESS.  ADDRESS is 0 to 255, VALUE\n"
    "0 to 255 or -128 to -1 (stored in two's complement); both decimal or 0x hex.\n"
    "Do not use it while svcprog has the printer open: the printer keeps its own copy.\n";
const char* const USAGE_RENDER =
    "usage: vprinter render [--paper A4|A3|B4] FILE [OUTDIR]\n"
    "Prints the print data in FILE to PNG pages in OUTDIR (default: the printer's\n"
    "pages/), on the paper of printer.conf unless --paper names another.  The\n"
    "mechanism is the printer's: its true offsets and the adjustment values in its\n"
    "EEPROM; service frames in FILE are skipped.\n";

int usage_error(const char* message, const char* usage) {
  if (message) fprintf(stderr, "vprinter: %s\n", message);
  fputs(usage, stderr);
  return EXIT_USAGE;
}

bool wants_help(int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) return true;
  return false;
}

// A whole number in decimal or 0x hex, with an optional sign, within
// [low, high].  A leading 0 is not octal here.
bool parse_number(const char* text, long low, long high, long* value) {
  const char* digits = text + (text[0] == '+' || text[0] == '-');
  const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  const unsigned char first = hex ? digits[2] : digits[0];
  // strtol would also take blanks, a second sign or a bare "0x".
  if (!(hex ? isxdigit(first) : isdigit(first))) return false;
  errno = 0;
  char* end = nullptr;
  const long v = strtol(text, &end, hex ? 16 : 10);
  if (errno || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

// The printer's state directory, its model and its EEPROM.
struct PrinterFiles {
  std::string dir;
  PrinterConfig config;
  uint8_t eeprom[EEPROM_BYTES];
};

bool open_printer(PrinterFiles* p) {
  std::string error;
  p->dir = printer_state_dir(&error);
  if (p->dir.empty() || !state_make_dirs(p->dir, &error) ||
      !config_load(p->dir + "/printer.conf", &p->config, &error) ||
      !eeprom_load(p->dir, p->config.model, p->eeprom, &error)) {
    fprintf(stderr, "vprinter: %s\n", error.c_str());
    return false;
  }
  return true;
}

// ---- show ----

struct Named {
  uint8_t address;
  const char* name;
};

const uint8_t DESTINATION_SETTINGS[] = {0x03, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2A,
                                        0x2B, 0x3F, 0x42, 0x43, 0x46, 0x47, 0x4F};
const Named SIGNED_VALUES[] = {
    {0x06, "bi-d 400 CPS"}, {0x05, "bi-d 200 CPS"}, {0x07, "uni-d"},
    {0x1D, "gap 200 CPS"},  {0x1C, "gap 100 CPS"},
};
struct HeadId {
  const char* name;
  uint8_t first_pair, middle, last_pair;
};
const HeadId HEAD_IDS[] = {{"black head voltage ID", 8, 12, 10},
                           {"color head voltage ID", 9, 13, 11}};
const Named SENSORS[] = {
    {0x8C, "ASF minimum"},         {0x8D, "ASF maximum"},
    {0x8E, "ASF A4 from left"},    {0x8F, "ASF A4 from right"},
    {0x92, "paper still full"},    {0x93, "out of paper"},
    {0x94, "CR-PWS first"},        {0x95, "CR-PWS second"},
};

void show_fields(const PrinterFiles& p) {
  const uint8_t* e = p.eeprom;
  printf("printer    %s (model %c), %s\n", p.config.name.c_str(), p.config.model, p.dir.c_str());
  printf("destination byte 0x02     %02X\n", e[0x02]);
  printf("destination settings     ");
  for (uint8_t a : DESTINATION_SETTINGS) printf(" %02X:%02X", a, e[a]);
  printf("\nmodel-number text 0x4A    \"");
  for (int a = 0x4A; a <= 0x4E; ++a) putchar(e[a] >= 0x20 && e[a] < 0x7F ? e[a] : '.');
  printf("\"\n");
  for (const Named& v : SIGNED_VALUES)
    printf("%-16s 0x%02X   %+d\n", v.name, v.address, static_cast<int8_t>(e[v.address]));
  for (const HeadId& h : HEAD_IDS)
    printf("%-25s %02d%d%02d\n", h.name, e[h.first_pair], e[h.middle], e[h.last_pair]);
  if (p.config.model == 'A')
    printf("protect counter 0x6C-0x6D %u\n", 256u * e[0x6C] + e[0x6D]);
  else
    printf("protect counter 0x89-0x8B %u\n", 65536u * e[0x89] + 256u * e[0x8A] + e[0x8B]);
  for (const Named& s : SENSORS)
    printf("sensor %-18s 0x%02X %3d\n", s.name, s.address, e[s.address]);
}

void show_dump(const uint8_t* e) {
  printf("\n     ");
  for (int c = 0; c < 16; ++c) printf(" %X ", c);
  printf("\n");
  for (int row = 0; row < 16; ++row) {
    printf("%02X: ", row * 16);
    for (int c = 0; c < 16; ++c) printf(" %02X", e[row * 16 + c]);
    printf("\n");
  }
}

int cmd_show(int argc, char** argv) {
  if (wants_help(argc, argv)) return fputs(USAGE_SHOW, stdout), 0;
  if (argc != 0) return usage_error("show takes no arguments", USAGE_SHOW);
  PrinterFiles p;
  if (!open_printer(&p)) return 1;
  show_fields(p);
  show_dump(p.eeprom);
  return 0;
}

// ---- set ----

int cmd_set(int argc, char** argv) {
  if (wants_help(argc, argv)) return fputs(USAGE_SET, stdout), 0;
  if (argc != 2) return usage_error("set takes an ADDRESS and a VALUE", USAGE_SET);
  long address = 0, value = 0;
  if (!parse_number(argv[0], 0, 255, &address))
    return usage_error("ADDRESS must be a number from 0 to 255 (or 0x00 to 0xFF)", USAGE_SET);
  if (!parse_number(argv[1], -128, 255, &value))
    return usage_error("VALUE must be a number from -128 to 255 (or 0x00 to 0xFF)", USAGE_SET);
  std::string error;
  StateHold hold;  // not while a program uses the printer: it would write its image back
  if (!state_hold_for_edit(&hold, &error)) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  PrinterFiles p;
  if (!open_printer(&p)) return 1;
  uint8_t before = p.eeprom[address];
  p.eeprom[address] = static_cast<uint8_t>(value);
  if (!eeprom_store(p.dir, p.eeprom, &error)) {
    fprintf(stderr, "vprinter: %s\n", error.c_str());
    return 1;
  }
  printf("0x%02lX: %02X -> %02X\n", address, before, p.eeprom[address]);
  return 0;
}

// ---- render ----

// Service traffic in a file of print data has no printer to act on.
struct RenderSink : LanguageSink {
  long frames = 0;
  long unknown = 0;
  void service_frame(const uint8_t*, size_t) override { ++frames; }
  void id_request() override {}
  void unknown_command(const std::string&) override { ++unknown; }
};

bool read_whole(const char* path, std::vector<uint8_t>* bytes) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

int cmd_render(int argc, char** argv) {
  if (wants_help(argc, argv)) return fputs(USAGE_RENDER, stdout), 0;
  const Paper* paper = nullptr;
  if (argc >= 1 && !strcmp(argv[0], "--paper")) {
    paper = argc >= 2 ? paper_by_name(argv[1]) : nullptr;
    if (!paper) return usage_error("--paper is one of A4, A3, B4", USAGE_RENDER);
    argc -= 2;
    argv += 2;
  }
  if (argc < 1 || argc > 2) return usage_error("render takes a FILE and an optional OUTDIR", USAGE_RENDER);
  if (argv[0][0] == '-') return usage_error("unknown option", USAGE_RENDER);
  std::vector<uint8_t> data;
  if (!read_whole(argv[0], &data)) {
    fprintf(stderr, "vprinter: %s: %s\n", argv[0], strerror(errno));
    return 1;
  }
  PrinterFiles p;
  if (!open_printer(&p)) return 1;

  RenderSetup setup;
  setup.pages_dir = argc == 2 ? argv[1] : p.dir + "/pages";
  setup.paper = paper ? paper : paper_by_name(p.config.paper);
  setup.offsets = p.config.true_offsets;
  setup.eeprom = p.eeprom;
  bool lost = false;
  setup.log = [&lost](const std::string& line) {
    if (line.rfind("page lost", 0) == 0) lost = true;
    if (line.rfind("page written", 0) != 0) fprintf(stderr, "vprinter: %s\n", line.c_str());
  };
  PageRenderer engine(setup);
  RenderSink sink;
  LanguageParser parser(&sink);
  parser.set_engine(&engine);
  for (uint8_t byte : data) parser.feed(byte);
  if (!engine.finish(nullptr)) lost = true;

  for (const std::string& page : engine.pages()) printf("%s\n", page.c_str());
  if (sink.frames) fprintf(stderr, "vprinter: %ld service frames skipped\n", sink.frames);
  if (sink.unknown) fprintf(stderr, "vprinter: %ld unknown commands skipped\n", sink.unknown);
  if (engine.pages().empty() && !lost) fprintf(stderr, "vprinter: nothing printed\n");
  return lost ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error(nullptr, USAGE_MAIN);
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") return fputs(USAGE_MAIN, stdout), 0;
  if (command == "show") return cmd_show(argc - 2, argv + 2);
  if (command == "set") return cmd_set(argc - 2, argv + 2);
  if (command == "render") return cmd_render(argc - 2, argv + 2);
  return usage_error(("unknown command '" + command + "'").c_str(), USAGE_MAIN);
}
