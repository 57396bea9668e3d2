// vprinter pages and eject: the pages the printer has put out, with when
// and by what program each was written, the sheet in progress last; and
// that sheet put out (tool.h, page_list.h).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/json.h"
#include "vprinter/page_list.h"
#include "vprinter/printer.h"
#include "vprinter/render.h"
#include "vprinter/tool.h"

namespace {

const char* const USAGE_PAGES =
    "usage: vprinter pages [--json]\n"
    "Lists the pages in the printer's pages/ by number: when each was written, the\n"
    "program that printed it (from printer.log; - when the log does not say), its\n"
    "size in bytes and its file.  The sheet still in the printer comes last, marked\n"
    "\"in progress\".  --json: the same as one JSON object.\n";

const char* const USAGE_EJECT =
    "usage: vprinter eject\n"
    "Puts out the sheet still in the printer (pages/sheet-in-progress.png) as the\n"
    "next page, as a form feed would, and names it.  Refused while a program uses\n"
    "the printer.\n";

// The program's name as printed: "-" when the log does not say.
std::string program_of(const PageEntry& page) {
  return page.origin.program.empty() ? "-" : page.origin.program;
}

void print_pages(const std::vector<PageEntry>& pages) {
  size_t width = 7;  // "program"
  for (const PageEntry& page : pages) width = std::max(width, program_of(page).size());
  printf("%5s  %-24s  %-*s  %10s  %s\n", "page", "time", static_cast<int>(width), "program", "bytes", "file");
  for (const PageEntry& page : pages) {
    const std::string number = page.number ? std::to_string(page.number) : "-";
    printf("%5s  %-24s  %-*s  %10llu  %s%s\n", number.c_str(), page.origin.time.c_str(), static_cast<int>(width),
           program_of(page).c_str(), static_cast<unsigned long long>(page.bytes), page.path.c_str(),
           page.number ? "" : " (in progress)");
  }
}

// "printer" as in vprinter show; each page with the same words as the text.
void print_json(const HeldDir& dir, const std::vector<PageEntry>& pages) {
  Json list = Json::array();
  for (const PageEntry& page : pages) {
    const PageOrigin& o = page.origin;
    list.push_back({{"number", page.number ? Json(page.number) : Json()},
                    {"in_progress", page.number == 0},
                    {"time", o.time},
                    {"program", o.program.empty() ? Json() : Json(json_text(o.program))},
                    {"pid", o.pid ? Json(o.pid) : Json()},
                    {"bytes", page.bytes},
                    {"path", json_text(page.path)}});
  }
  fputs(json_line({{"printer", {{"dir", json_text(dir.path())}}}, {"pages", list}}).c_str(), stdout);
}

}  // namespace

int cmd_pages(int argc, char** argv) {
  static const option OPTS[] = {{"json", no_argument, nullptr, 'j'}, {}};
  bool json = false;
  int status = 0;
  if (!parse_options(USAGE_PAGES, argc, argv, "+j", OPTS, [&](int c) { json = json || c == 'j'; }, &status))
    return status;
  if (optind != argc) return usage_error("pages takes no arguments", USAGE_PAGES);
  PrinterFiles p;
  if (!open_printer(&p)) return 1;
  std::vector<PageEntry> pages;
  std::string error;
  if (!list_pages(p.dir, &pages, &error)) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  if (json)
    print_json(p.dir, pages);
  else if (pages.empty())
    printf("no pages in %s\n", p.dir.name("pages").c_str());
  else
    print_pages(pages);
  return 0;
}

// The printer is opened as a program's session would open it (and logged as
// one, "session of vprinter"), so the sheet taken up, the page numbered and
// the sheet afterwards are the printer's own doing; only the form feed comes
// from here.
int cmd_eject(int argc, char** argv) {
  int status = 0;
  if (!parse_options(USAGE_EJECT, argc, argv, "+", nullptr, [](int) {}, &status)) return status;
  if (optind != argc) return usage_error("eject takes no arguments", USAGE_EJECT);
  std::string error;
  const std::string dir = printer_state_dir(&error);
  // No pause: refused at once while another program has the printer.
  std::unique_ptr<Printer> printer = dir.empty() ? nullptr : Printer::open(dir, clock_now_us, &error);
  if (!printer) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  std::vector<std::string> written;
  std::unique_ptr<PageRenderer> engine =
      page_renderer_for(*printer, [&written](const std::string& page) { written.push_back(page); });
  printer->attach_engine(engine.get());
  printer->log("form feed from vprinter eject");
  engine->form_feed();
  if (!printer->close(&error)) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  for (const std::string& page : written) printf("page written: %s\n", page.c_str());
  if (written.empty()) printf("no sheet in progress in %s: nothing put out\n", dir.c_str());
  return 0;
}
