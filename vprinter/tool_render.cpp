// vprinter render: a file of print data printed to pages, as the virtual
// printer with its mechanism would print it (tool.h, render.h).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/exit.h"
#include "vprinter/language.h"
#include "vprinter/render.h"
#include "vprinter/service_unit.h"  // apply_adjustment_frame
#include "vprinter/tool.h"

namespace {

const char* const USAGE_RENDER =
    "usage: vprinter render [--paper A4|A3|B4] FILE [OUTDIR]\n"
    "Prints the print data in FILE to PNG pages in OUTDIR (default: the printer's\n"
    "pages/), on the paper of printer.conf unless --paper names another.  The\n"
    "mechanism is the printer's: its true offsets and the adjustment values in its\n"
    "EEPROM, changed by the adjustment frames in FILE as the printer would change\n"
    "them (on a copy: eeprom.bin is left alone); other service frames are skipped.\n";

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
    if (apply_adjustment_frame(frame, length, model, eeprom)) ++applied;
  }
  void id_request() override {}
  void unknown_command(const std::string&) override { ++unknown; }
};

}  // namespace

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
    parser.feed_all(block, static_cast<size_t>(n));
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
