// vprinter pages: the pages the printer has put out, with when and by what
// program each was written, the sheet in progress last (tool.h,
// page_list.h).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/json.h"
#include "vprinter/page_list.h"
#include "vprinter/tool.h"

namespace {

const char* const USAGE_PAGES =
    "usage: vprinter pages [--json]\n"
    "Lists the pages in the printer's pages/ by number: when each was written, the\n"
    "program that printed it (from printer.log; - when the log does not say), its\n"
    "size in bytes and its file.  The sheet still in the printer comes last, marked\n"
    "\"in progress\".  --json: the same as one JSON object.\n";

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
