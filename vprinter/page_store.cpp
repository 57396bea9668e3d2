// Page storage: numbering and writing the pages, keeping and taking up the
// sheet in progress.  The files and their rules are told in page_store.h.
#include "vprinter/page_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "vprinter/png.h"
#include "vprinter/state.h"

namespace fs = std::filesystem;

namespace {

constexpr int MAX_PAGE_NUMBER = 99999999;
constexpr size_t MAX_STATE_BYTES = 4096;
constexpr const char* PICTURE_NAME = SHEET_PICTURE_NAME;
constexpr const char* VALUES_NAME = "page-in-progress.txt";
constexpr const char* COUNTER_NAME = "page-counter";

std::string page_name(int number) {
  char name[32];
  snprintf(name, sizeof name, "page-%04d.png", number);
  return name;
}

// The number after the highest page-NNNN.png already in `dir`.
int scan_page_numbers(const std::string& dir) {
  int highest = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    highest = std::max(highest, page_file_number(entry.path().filename().string()));
  return highest + 1;
}

// A small text file of ours (state_read_file): false when it is missing or
// cannot be taken.
bool read_small_file(const std::string& path, size_t limit, std::string* text) {
  bool exists = false;
  std::string ignored;
  return state_read_file(path, limit, text, &exists, &ignored) && exists;
}

// A whole number within [low, high], nothing else.
bool parse_int(const std::string& text, long low, long high, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text.c_str(), &end, 10);
  if (errno || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

std::string saved_values(const std::string& dir) { return dir + "/page-in-progress.txt"; }
// Where versions before the picture moved to pages/ kept it.
std::string legacy_picture(const std::string& dir) { return dir + "/page-in-progress.png"; }

// page-in-progress.txt: the paper, then the values in their order.
std::string values_text(const char* paper, const std::vector<SheetValue>& values) {
  std::string text = std::string("paper ") + paper + "\n";
  for (const SheetValue& v : values) text += std::string(v.key) + " " + std::to_string(*v.value) + "\n";
  return text;
}

// Every key once at most, every value within its range, the printer's own
// paper; anything else refuses the whole file.  The values are taken into
// `taken` (as many as `values`, starting as their current values).
bool parse_values(const std::string& text, const char* paper, const std::vector<SheetValue>& values,
                  std::vector<int>* taken, std::string* why) {
  std::vector<bool> seen(values.size(), false);
  std::string file_paper;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "paper") {
      file_paper = value;
      continue;
    }
    size_t i = 0;
    while (i < values.size() && key != values[i].key) ++i;
    if (i == values.size()) {
      *why = "unknown line '" + line.substr(0, 40) + "'";
      return false;
    }
    const SheetValue& v = values[i];
    if (seen[i] || !parse_int(value, v.low, v.high, &(*taken)[i])) {
      *why = "bad value of " + key + " (" + std::to_string(v.low) + " to " +
             std::to_string(v.high) + ")";
      return false;
    }
    seen[i] = true;
  }
  if (file_paper != paper) {
    *why = "it is on " + (file_paper.empty() ? std::string("unknown") : file_paper) +
           " paper, the printer has " + paper;
    return false;
  }
  return true;
}

// Subtractive mixing on white: each colour ink takes away one primary; black
// covers everything.
void build_palette(PngColour palette[16]) {
  for (int ink = 0; ink < 16; ++ink) {
    PngColour c{255, 255, 255};
    if (ink & INK_CYAN) c.r = 0;
    if (ink & INK_MAGENTA) c.g = 0;
    if (ink & INK_YELLOW) c.b = 0;
    if (ink & INK_BLACK) c = {0, 0, 0};
    palette[ink] = c;
  }
}

}  // namespace

int page_file_number(const std::string& name) {
  int n = 0;
  char tail = 0;
  if (sscanf(name.c_str(), "page-%d.pn%c", &n, &tail) == 2 && tail == 'g' && n > 0 && n < MAX_PAGE_NUMBER &&
      name == page_name(n))
    return n;
  return 0;
}

bool write_sheet_png(int fd, const Sheet& sheet, std::string* why, const PngCompression& how) {
  PngColour palette[16];
  build_palette(palette);
  // A sheet of black alone (text, most patterns) needs one bit a pixel: a
  // quarter of the data to compress, the same palette indices.
  const int bits = (sheet.inks() & ~INK_BLACK) == 0 ? 1 : 4;
  return png_write_packed(
      fd, sheet.width(), sheet.height(), palette,
      [&sheet, bits](int y, uint8_t* row, int* rows) { return sheet.pack_row(y, row, rows, bits); },
      why, how, bits);
}

PageStore::PageStore(std::string pages_dir, std::string counter_file, long max_pages,
                     std::function<void(const std::string&)> log, const HeldDir* home)
    : pages_dir_(home ? home->name("pages") : std::move(pages_dir)),
      counter_file_(home ? home->name(COUNTER_NAME) : std::move(counter_file)),
      home_(home),
      max_pages_(max_pages),
      log_(std::move(log)) {}

PageStore PageStore::counting() {
  PageStore store("", "", -1, nullptr);
  store.counting_ = true;
  return store;
}

// The pages directory held open: pages/ of the printer's directory, or the
// directory named.
bool PageStore::open_pages(bool create, std::string* error) {
  if (pages_held_.is_open()) return true;
  if (home_) return state_open_subdir(*home_, "pages", create, &pages_held_, error);
  return create ? state_open_dir(pages_dir_, &pages_held_, error) : pages_held_.open(pages_dir_, error);
}

// The state directory `dir` held: the printer's own handle when it is that
// one, else opened now into *opened; nullptr when it cannot be.
const HeldDir* PageStore::held(const std::string& dir, HeldDir* opened) const {
  if (home_ && dir == home_->path()) return home_;
  std::string ignored;
  return opened->open(dir, &ignored) ? opened : nullptr;
}

// ---- pages ----------------------------------------------------------------

int PageStore::next_page_number() {
  std::string text;
  int n = 0;
  bool exists = false;
  std::string ignored;
  const bool read = home_ ? state_read_file(*home_, COUNTER_NAME, 64, &text, &exists, &ignored) && exists
                          : !counter_file_.empty() && read_small_file(counter_file_, 64, &text);
  if (read && !text.empty() &&
      text.back() == '\n' && parse_int(text.substr(0, text.size() - 1), 1, MAX_PAGE_NUMBER, &n))
    return n;
  if (counter_file_.empty() && next_page_ > 0) return next_page_;
  return scan_page_numbers(pages_dir_);
}

// Writes the sheet as the next page; an existing page is never replaced,
// whatever the counter says.
bool PageStore::write_page(const Sheet& sheet, std::string* path, std::string* error) {
  auto fill = [&sheet](int fd, std::string* why) { return write_sheet_png(fd, sheet, why); };
  int n = next_page_number();
  for (int tries = 0;; ++tries) {
    *path = pages_held_.name(page_name(n));
    errno = 0;
    if (write_file_safely(pages_held_, page_name(n), 0644, false, fill, error, Durable::LATER)) break;
    if (errno != EEXIST || n >= MAX_PAGE_NUMBER) return false;
    // The counter is behind the directory (a page kept by other means):
    // once past a few, read the directory.
    n = tries == 8 ? std::max(n + 1, scan_page_numbers(pages_dir_)) : n + 1;
  }
  next_page_ = n + 1;
  unsynced_.push_back(page_name(n));
  counter_due_ = true;
  if (unsynced_.size() >= MAX_UNSYNCED) make_durable();
  return true;
}

void PageStore::make_durable() {
  std::string error;
  if (!unsynced_.empty() && !sync_files(pages_held_, unsynced_, &error)) lost("page lost: " + error);
  unsynced_.clear();
  if (!counter_due_ || counter_file_.empty()) return;
  counter_due_ = false;
  std::string ignored;  // a counter not kept costs one read of the directory later
  const std::string count = std::to_string(next_page_) + "\n";
  if (home_)
    state_write_file(*home_, COUNTER_NAME, count, &ignored);
  else
    state_write_file(counter_file_, count, &ignored);
}

PageStore::Out PageStore::put_out(const Sheet& sheet, std::string* path) {
  if (counting_) {
    ++sheets_out_;
    return Out::COUNTED;
  }
  Out out = Out::UNWRITTEN;
  std::string error;
  if (max_pages_ >= 0 && sheets_out_ >= max_pages_) {
    if (not_written_++ == 0 && log_)
      log_("page limit reached: " + std::to_string(max_pages_) +
           " pages put out in this session (max_pages in printer.conf); the sheets after them "
           "are not written");
  } else if (open_pages(true, &error) && write_page(sheet, path, &error)) {
    if (pages_.size() >= 2 * KEPT_PAGES) pages_.erase(pages_.begin(), pages_.begin() + KEPT_PAGES);
    pages_.push_back(*path);
    ++pages_put_out_;
    if (log_) log_("page written: " + *path);
    out = Out::WRITTEN;
  } else {
    lost("page lost: " + error);
    out = Out::LOST;
  }
  ++sheets_out_;
  forget_kept_sheet();
  return out;
}

// The sheet once kept is out: its files go.
void PageStore::forget_kept_sheet() {
  std::error_code ec;
  HeldDir opened;
  if (!resumed_from_.empty()) {
    if (const HeldDir* dir = held(resumed_from_, &opened)) ::unlinkat(dir->fd(), VALUES_NAME, 0);
    resumed_from_.clear();
  }
  if (!legacy_picture_.empty()) {
    fs::remove(legacy_picture_, ec);
    legacy_picture_.clear();
  }
  std::string ignored;
  if (picture_kept_ && open_pages(false, &ignored)) ::unlinkat(pages_held_.fd(), PICTURE_NAME, 0);
  picture_kept_ = false;
}

// ---- the sheet in progress ------------------------------------------------

PageStore::Kept PageStore::keep(const std::string& dir, const Sheet& sheet, const char* paper,
                                const std::vector<SheetValue>& values) {
  if (counting_) return Kept::UNCHANGED;
  const std::string text = values_text(paper, values);
  const bool picture_due = !sheet.blank() && (!picture_kept_ || sheet.changes() != kept_changes_);
  const bool picture_stale = sheet.blank() && picture_kept_;
  if (text == kept_values_ && !picture_due && !picture_stale) return Kept::UNCHANGED;
  std::error_code ec;
  std::string error;
  const std::string picture = pages_dir_ + "/" + PICTURE_NAME;
  bool kept = true;
  if (picture_due) {
    kept = open_pages(true, &error) &&
           write_file_safely(
               pages_held_, PICTURE_NAME, 0644, true,
               [&sheet](int fd, std::string* why) { return write_sheet_png(fd, sheet, why); },
               &error);
    if (!kept) lost("sheet in progress lost: " + error);
    picture_kept_ = kept;
    kept_changes_ = sheet.changes();
  } else if (picture_stale) {
    if (open_pages(false, &error)) ::unlinkat(pages_held_.fd(), PICTURE_NAME, 0);
    picture_kept_ = false;
  }
  HeldDir opened;
  const HeldDir* state = held(dir, &opened);
  if (state ? state_write_file(*state, VALUES_NAME, text, &error)
            : state_write_file(saved_values(dir), text, &error)) {
    kept_values_ = text;
  } else {
    lost("sheet in progress not saved: " + error);
    kept = false;
  }
  resumed_from_ = sheet.blank() ? "" : dir;
  return kept ? Kept::KEPT : Kept::LOST;
}

PageStore::Taken PageStore::take_up(const std::string& dir, Sheet* sheet, const char* paper,
                                          const char* marked_key,
                                          const std::vector<SheetValue>& values) {
  if (counting_) return Taken::NOTHING;
  std::string text;
  bool exists = false;
  std::string refused;
  HeldDir opened;
  const HeldDir* state = held(dir, &opened);
  if (!(state ? state_read_file(*state, VALUES_NAME, MAX_STATE_BYTES, &text, &exists, &refused)
              : state_read_file(saved_values(dir), MAX_STATE_BYTES, &text, &exists, &refused))) {
    if (log_) log_("page in progress not taken up: " + refused);
    return Taken::NOTHING;
  }
  if (!exists) return Taken::NOTHING;
  std::vector<int> taken;
  for (const SheetValue& v : values) taken.push_back(*v.value);
  std::string why;
  if (!parse_values(text, paper, values, &taken, &why)) {
    if (log_) log_("page in progress not taken up: " + saved_values(dir) + ": " + why);
    return Taken::REFUSED;
  }
  bool marked = false;
  for (size_t i = 0; i < values.size(); ++i)
    if (std::string(values[i].key) == marked_key) marked = taken[i] != 0;
  if (marked) {
    const std::string picture = pages_dir_ + "/" + PICTURE_NAME;
    const std::string source = fs::exists(picture) ? picture : legacy_picture(dir);
    std::string error;
    const bool ok = png_read_rows(
        source, [&](int w, int h) { return w == sheet->width() && h == sheet->height(); },
        [&](int y, const uint8_t* indices) { sheet->set_row(y, indices); }, &error);
    if (!ok || sheet->blank()) {
      sheet->clear();
      if (log_) log_("page in progress not taken up: " + (ok ? source + ": no ink" : error));
      return Taken::REFUSED;
    }
    resumed_from_ = dir;
    picture_kept_ = source == picture;
    kept_changes_ = sheet->changes();
    if (source != picture) legacy_picture_ = source;
  }
  for (size_t i = 0; i < values.size(); ++i) *values[i].value = taken[i];
  kept_values_ = values_text(paper, values);
  return Taken::TAKEN;
}

// ---- losses ---------------------------------------------------------------

void PageStore::lost(const std::string& what) {
  if (log_) log_(what);
  if (lost_.empty()) lost_ = what;
}

bool PageStore::report_lost(std::string* error) {
  if (lost_.empty()) return true;
  if (error) *error = lost_;
  lost_.clear();
  return false;
}
