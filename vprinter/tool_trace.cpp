// vprinter trace: what the virtual printer took, in words, from its
// capture.bin or another file, once or following it (tool.h, trace.h).
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/exit.h"
#include "vprinter/tool.h"
#include "vprinter/trace.h"

namespace {

const char* const USAGE_TRACE =
    "usage: vprinter trace [--follow] [FILE]\n"
    "Decodes what the printer took (FILE, default the printer's capture.bin), one\n"
    "line per event with its offset: service frames by name, taken or ignored;\n"
    "text lines, line feeds, raster blocks with colour and size, form feeds and\n"
    "the page each put out.  --follow goes on as bytes arrive, until Ctrl+C.\n";

volatile sig_atomic_t TraceStop = 0;
void stop_trace(int) { TraceStop = 1; }

}  // namespace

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
