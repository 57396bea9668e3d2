// vprinter trace: what the virtual printer took, in words, from its
// capture.bin or another file, once or following it (tool.h, trace.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/exit.h"
#include "vprinter/page_list.h"
#include "vprinter/render.h"
#include "vprinter/state.h"
#include "vprinter/tool.h"
#include "vprinter/trace.h"

namespace {

const char* const USAGE_TRACE =
    "usage: vprinter trace [--follow] [FILE]\n"
    "Decodes what the printer took (FILE, default the printer's capture.bin), one\n"
    "line per event with its offset: service frames by name, taken or ignored;\n"
    "text lines, line feeds, raster blocks with colour and size, form feeds; an\n"
    "event repeated in a row is one line with its count.  Every sheet put out is\n"
    "told (a form feed, the paper past the sheet's end, a program's end, eject);\n"
    "on capture.bin, with the session of each program and the page file each\n"
    "sheet went to, from printer.log.  Any other FILE is one job.\n"
    "--follow goes on as bytes arrive, until Ctrl+C.  capture.bin, and a file\n"
    "followed, must be a regular file (a FIFO is refused, not waited on).\n";

volatile sig_atomic_t TraceStop = 0;
void stop_trace(int) { TraceStop = 1; }

// printer.log as it grows: each refresh reads what was appended since the
// last, and reads it again from its start when it was replaced or cut
// short (a reset, a clean).  A log that cannot be read tells nothing more.
struct LogReader {
  const HeldDir* dir = nullptr;
  PageLog log;
  uint64_t read_to = 0;
  ino_t inode = 0;

  void refresh() {
    int fd = -1;
    size_t size = 0;
    bool exists = false;
    std::string ignored;
    if (!state_open_read(*dir, "printer.log", SIZE_MAX, &fd, &size, &exists, &ignored)) return;
    if (!exists) {  // removed: what it told is gone with it
      if (read_to > 0 || inode != 0) log.clear();
      read_to = 0;
      inode = 0;
      return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_ino != inode || size < read_to) {
      log.clear();
      read_to = 0;
      inode = st.st_ino;
    }
    static char buffer[65536];
    ssize_t n = 0;
    if (::lseek(fd, static_cast<off_t>(read_to), SEEK_SET) >= 0)
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        log.feed(buffer, static_cast<size_t>(n));
        read_to += static_cast<uint64_t>(n);
      }
    ::close(fd);
  }
};

// FILE is the printer's own capture.bin, by another name.
bool names_own_capture(const HeldDir& dir, const char* file) {
  struct stat named {}, own {};
  return ::stat(file, &named) == 0 && ::fstatat(dir.fd(), "capture.bin", &own, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == own.st_dev && named.st_ino == own.st_ino;
}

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
  const bool own_capture = optind >= argc;
  const std::string path = own_capture ? p.dir.name("capture.bin") : argv[optind];
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is decoded, for a pipe too
  // The printer's own capture goes with its log's sessions, however it is
  // named; any other file is one job.
  LogReader reader;
  reader.dir = &p.dir;
  TraceSetup setup;
  setup.model = p.config.model;
  setup.paper = paper_by_name(p.config.paper);
  setup.offsets = p.config.true_offsets;
  setup.eeprom = p.eeprom;
  if (own_capture || names_own_capture(p.dir, path.c_str())) {
    setup.log = &reader.log;
    setup.refresh = [&reader] { reader.refresh(); };
    setup.pages_dir = p.dir.name("pages");
  }
  TraceDecoder decoder(setup, [](const std::string& line) {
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
    // The printer's own capture.bin is a state file: a regular file, opened
    // without waiting, so that a FIFO in its place is refused, not waited
    // on.  A FILE named is read as it is (a pipe serves).
    int fd = -1;
    if (own_capture) {
      size_t size = 0;
      bool exists = false;
      if (state_open_read(p.dir, "capture.bin", SIZE_MAX, &fd, &size, &exists, &error) && !exists)
        error = path + ": nothing captured yet";
    } else {
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) error = path + ": " + strerror(errno);
    }
    if (fd >= 0) {
      static uint8_t buffer[65536];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        decoder.feed(buffer, static_cast<size_t>(n));
      }
      ok = n == 0;
      if (!ok) error = path + ": " + strerror(errno);
      close(fd);
      decoder.finish();
    }
  }
  if (!ok) fprintf(stderr, "vprinter: %s\n", error.c_str());
  return ok ? 0 : 1;
}
