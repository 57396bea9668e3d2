// vprinter clean: the printer's records removed, the pages put out,
// capture.bin and printer.log, without the reset's new EEPROM (tool.h).
//
// What the printer is and has learnt stays: eeprom.bin, printer.conf and
// page-counter (pages go on being numbered after the last one), and the
// sheet still in the printer with its settings (vprinter eject puts it out
// first).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vprinter/page_list.h"
#include "vprinter/tool.h"

namespace {

const char* const USAGE_CLEAN =
    "usage: vprinter clean [--pages] [--capture] [--log]\n"
    "Removes the pages put out (pages/page-NNNN.png), capture.bin or printer.log;\n"
    "none named: all three.  The EEPROM, printer.conf, the page counter and the\n"
    "sheet in progress stay.  Refused while a program uses the printer.\n";

// The pages put out, removed from pages/; their count and bytes in *sizes.
bool remove_pages(const HeldDir& dir, RecordSizes* sizes, std::string* error) {
  std::vector<PageEntry> pages;
  if (!list_pages(dir, &pages, error, false)) return false;
  if (pages.empty()) return true;
  HeldDir held;
  if (!state_open_subdir(dir, "pages", false, &held, error)) return false;
  for (const PageEntry& page : pages) {
    if (page.number == 0) continue;
    const std::string name = page.path.substr(page.path.rfind('/') + 1);
    if (::unlinkat(held.fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
      *error = page.path + ": cannot remove: " + std::strerror(errno);
      return false;
    }
    ++sizes->pages;
    sizes->page_bytes += page.bytes;
  }
  return true;
}

}  // namespace

int cmd_clean(int argc, char** argv) {
  static const option OPTS[] = {{"pages", no_argument, nullptr, 'p'},
                                {"capture", no_argument, nullptr, 'c'},
                                {"log", no_argument, nullptr, 'l'},
                                {}};
  bool pages = false, capture = false, log = false;
  int status = 0;
  if (!parse_options(USAGE_CLEAN, argc, argv, "+", OPTS,
                     [&](int c) {
                       pages = pages || c == 'p';
                       capture = capture || c == 'c';
                       log = log || c == 'l';
                     },
                     &status))
    return status;
  if (optind != argc) return usage_error("clean takes no arguments", USAGE_CLEAN);
  if (!pages && !capture && !log) pages = capture = log = true;
  std::string error;
  StateHold hold;  // not while a program uses the printer: it appends to them
  PrinterFiles p;
  if (!state_hold_for_edit(&p.dir, &hold, &error)) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  if (!open_printer(&p)) return 1;
  RecordSizes before;
  if (!record_sizes(p.dir, &before, &error)) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  RecordSizes removed;
  bool ok = !pages || remove_pages(p.dir, &removed, &error);
  ok = ok && (!capture || state_remove(p.dir, "capture.bin", &error));
  ok = ok && (!log || state_remove(p.dir, "printer.log", &error));
  if (!ok) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  std::string said;
  if (pages)
    said += ", " + std::to_string(removed.pages) + " pages (" + std::to_string(removed.page_bytes) + " bytes)";
  if (capture) said += ", capture.bin (" + std::to_string(before.capture_bytes) + " bytes)";
  if (log) said += ", printer.log (" + std::to_string(before.log_bytes) + " bytes)";
  printf("%s: removed %s\n", p.dir.path().c_str(), said.c_str() + 2);
  return 0;
}
