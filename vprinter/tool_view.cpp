// vprinter view: a part of a page enlarged by whole pixels, so that one dot
// step of a check pattern is plain to see: as a PNG picture, or drawn in the
// terminal (tool.h, page_crop.h, page_cells.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/termcaps.h"
#include "platform/tty.h"
#include "vprinter/page_cells.h"
#include "vprinter/page_crop.h"
#include "vprinter/page_list.h"
#include "vprinter/tool.h"

namespace {

const char* const USAGE_VIEW =
    "usage: vprinter view [PAGE] [--zoom N] [--region auto|X,Y,W,H] [-o FILE | --terminal]\n"
    "Writes a part of a page enlarged N times by whole pixels, as a PNG picture,\n"
    "or draws it in the terminal.\n"
    "PAGE is a page's number as vprinter pages numbers them, or a picture's path;\n"
    "without it, the newest: the sheet in progress when there is one, else the\n"
    "last page put out.\n"
    "  --zoom N        each page pixel N x N (1 to 16; default 4, at which one\n"
    "                  adjustment step, 2 page pixels, is 8 pixels of the picture)\n"
    "  --region auto   the check patterns (the default): the ink, from its left\n"
    "                  edge to the end of each band of it, but for the groups of a\n"
    "                  band that repeat its first group further right\n"
    "  --region X,Y,W,H  that rectangle of the page, in page pixels (720 an inch)\n"
    "  -o, --output FILE  the picture's file (- for standard output, when it is no\n"
    "                  terminal); default: NAME-view.png in the current directory,\n"
    "                  for the page NAME.png\n"
    "  --terminal      draws the part on standard output in half blocks, two page\n"
    "                  pixels a cell, in the terminal's colours (terminfo, TERM;\n"
    "                  two shades without colours, or with NO_COLOR); without\n"
    "                  --zoom, fitted to the terminal's width: enlarged up to 4\n"
    "                  times, or scaled down, a cell then showing any ink of the\n"
    "                  page pixels it stands for.\n";

// A step of the mechanism moves a line 2 page pixels (1/360 inch at 720
// pixels an inch), and the finest series, bi-d 400 on model B, draws lines
// 4 pixels wide that one step moves by half their width on every other
// pass: at 1:1 that is 2 screen pixels, seen only by looking for it.  At 4
// times, one step is 8 screen pixels, about 2 mm on a common 96 dpi screen
// and still 1 mm on one of twice that, and a pass that stands off its
// neighbours by one step shows at a glance.
constexpr int DEFAULT_ZOOM = 4;
constexpr int MAX_ZOOM = 16;
// At most a whole A3 page is held.
constexpr long MAX_PIXELS = 128L << 20;

struct ViewOptions {
  int zoom = 0;  // 0: not given
  CropOf of = CropOf::PATTERNS;
  PageRegion region;
  const char* output = nullptr;
  bool terminal = false;
};

// A usage error of view: one line, and EXIT_USAGE.
int view_error(const std::string& message) {
  fprintf(stderr, "vprinter: %s\n", message.c_str());
  return EXIT_USAGE;
}

// "X,Y,W,H", four whole numbers, the size at least 1 x 1.
bool parse_region(const char* text, PageRegion* region) {
  long v[4];
  std::string rest = text;
  for (int i = 0; i < 4; i++) {
    const size_t comma = rest.find(',');
    if ((comma == std::string::npos) != (i == 3)) return false;
    const std::string field = rest.substr(0, comma);
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos ||
        !cmdline_number(field.c_str(), 0, INT_MAX, &v[i]))
      return false;
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
  if (v[2] < 1 || v[3] < 1) return false;
  *region = PageRegion{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
  return true;
}

// The page PAGE names (null: the newest) into *path; false with the error
// said, and *status.
bool find_page(const char* page, std::string* path, int* status) {
  if (page && std::string(page).find_first_not_of("0123456789") != std::string::npos) {
    struct stat st;
    if (stat(page, &st) != 0) {
      *status = view_error(std::string("no page ") + page + ": " + strerror(errno));
      return false;
    }
    *path = page;
    return true;
  }
  PrinterFiles p;
  if (!open_printer(&p)) return *status = 1, false;
  std::vector<PageEntry> pages;
  std::string error;
  if (!list_pages(p.dir, &pages, &error, false)) {
    fprintf(stderr, "vprinter: %s\n", error.c_str());
    return *status = 1, false;
  }
  if (!page) {
    if (pages.empty()) {
      *status = view_error("no pages in " + p.dir.name("pages"));
      return false;
    }
    *path = pages.back().path;  // the sheet in progress comes last
    return true;
  }
  long number = 0;
  cmdline_number(page, 1, LONG_MAX, &number);
  for (const PageEntry& entry : pages)
    if (entry.number == number && number != 0) return *path = entry.path, true;
  *status = view_error(std::string("no page ") + page + " in " + p.dir.name("pages"));
  return false;
}

// The file name of the default view of the page at `path`.
std::string default_output(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);  // npos + 1: the whole path
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) name.resize(name.size() - 4);
  return name + "-view.png";
}

// Whether the directory that is to hold `file` is there.
bool directory_of_exists(const std::string& file) {
  const size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_picture(const std::string& output, const std::string& png, std::string* error) {
  const auto fill = [&png](int fd, std::string* why) {
    if (write_all(fd, png.data(), png.size())) return true;
    *why = std::string("cannot write: ") + strerror(errno);
    return false;
  };
  if (output != "-") return write_file_safely(output, user_file_mode(), true, fill, error);
  if (!fill(STDOUT_FILENO, error)) return *error = "standard output: " + *error, false;
  return true;
}

// The part in the terminal's cells, under a line that says what it shows.
int draw_in_terminal(const std::string& path, const PagePart& part, int zoom) {
  std::string error;
  const bool colour = termcaps_load(getenv("TERM"), &error) && termcaps_colour_mode() != ColourMode::NONE;
  int columns = 0, rows = 0;
  if (!tty_size(&columns, &rows)) {
    long from_env = 0;
    const char* env = getenv("COLUMNS");
    columns = env && cmdline_number(env, 1, INT_MAX, &from_env) ? static_cast<int>(from_env) : 80;
  }
  const CellScale scale = zoom ? CellScale{zoom, 1} : page_cells_fit(part.box.width, columns, DEFAULT_ZOOM);
  const PageRegion& b = part.box;
  printf("%s %d,%d,%d,%d", path.substr(path.rfind('/') + 1).c_str(), b.x, b.y, b.width, b.height);
  if (scale.shrink > 1)
    printf(", scaled down 1:%d to fit: a cell shows any ink of %d x %d pixels\n", scale.shrink, scale.shrink,
           2 * scale.shrink);
  else if (scale.zoom > 1)
    printf(", enlarged %d times: a pixel is %d x %d half cells\n", scale.zoom, scale.zoom, scale.zoom);
  else
    printf(", at 1:1: a cell is 1 x 2 pixels\n");
  fputs(page_cells(part, scale, colour).c_str(), stdout);
  return stdout_failed() ? 1 : 0;
}

}  // namespace

int cmd_view(int argc, char** argv) {
  static const option OPTS[] = {{"zoom", required_argument, nullptr, 'z'},
                                {"region", required_argument, nullptr, 'r'},
                                {"output", required_argument, nullptr, 'o'},
                                {"terminal", no_argument, nullptr, 't'},
                                {}};
  ViewOptions o;
  std::string bad;  // the first bad option's complaint
  int status = 0;
  if (!parse_options(USAGE_VIEW, argc, argv, "o:", OPTS,
                     [&](int c) {
                       long zoom = 0;
                       if (c == 'z' && cmdline_number(optarg, 1, MAX_ZOOM, &zoom)) o.zoom = static_cast<int>(zoom);
                       else if (c == 'z' && bad.empty()) bad = "--zoom is a number from 1 to " + std::to_string(MAX_ZOOM);
                       if (c == 'r' && std::strcmp(optarg, "auto") == 0) o.of = CropOf::PATTERNS;
                       else if (c == 'r' && parse_region(optarg, &o.region)) o.of = CropOf::REGION;
                       else if (c == 'r' && bad.empty())
                         bad = std::string("--region is auto or X,Y,W,H in page pixels, not '") + optarg + "'";
                       if (c == 'o') o.output = optarg;
                       if (c == 't') o.terminal = true;
                     },
                     &status))
    return status;
  if (!bad.empty()) return view_error(bad);
  if (argc - optind > 1) return view_error("view takes at most one PAGE");
  const char* page = optind < argc ? argv[optind] : nullptr;
  if (o.terminal && o.output) return view_error("--terminal draws on standard output: -o is for a picture");
  if (o.output && std::strcmp(o.output, "-") == 0 && isatty(STDOUT_FILENO))
    return view_error("standard output is a terminal: a picture is not written there (-o FILE)");
  if (o.output && std::strcmp(o.output, "-") != 0 && !directory_of_exists(o.output))
    return view_error(std::string(o.output) + ": no such directory");

  std::string path;
  if (!find_page(page, &path, &status)) return status;
  PagePart part;
  std::string error;
  switch (page_read_part(path, o.of, o.region, MAX_PIXELS, &part, &error)) {
    case PartRead::READ: break;
    case PartRead::OUTSIDE: return view_error(error);
    case PartRead::FAILED: return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  }
  if (part.box.width == 0) return fprintf(stderr, "vprinter: %s: a blank page, nothing to view\n", path.c_str()), 1;

  if (o.terminal) return draw_in_terminal(path, part, o.zoom);
  const int zoom = o.zoom ? o.zoom : DEFAULT_ZOOM;
  std::string png;
  if (!page_part_png(part, zoom, &png, &error)) return fprintf(stderr, "vprinter: %s: %s\n", path.c_str(), error.c_str()), 1;
  const std::string output = o.output ? o.output : default_output(path);
  if (!write_picture(output, png, &error)) return fprintf(stderr, "vprinter: %s\n", error.c_str()), 1;
  FILE* say = output == "-" ? stderr : stdout;
  fprintf(say, "view written: %s (%s, the region %d,%d,%d,%d enlarged %d times)\n", output.c_str(), path.c_str(),
          part.box.x, part.box.y, part.box.width, part.box.height, zoom);
  return 0;
}
