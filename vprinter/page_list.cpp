// The pages of a virtual printer with their origins from printer.log (told
// in page_list.h).
#include "vprinter/page_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/format.h"
#include "vprinter/page_store.h"
#include "vprinter/state.h"

namespace {

// Turns the text of printer.log into sessions, the fates of their sheets and the origins of pages,
// and joins these with the files found in pages/. PageLog::feed gathers pieces into lines, and
// line() hands each one that parses to capture_line before keeping its own records. The two keep
// separate tables, tied to a process by its pid. list_pages reads the directory first and the log
// second, then looks up an origin for each file; record_sizes uses the same listing without
// origins.
constexpr const char* SESSION = "session of ";
constexpr const char* SESSION_END = "session end: capture.bin offset ";
constexpr const char* BEGINS_AT = ": its bytes begin at capture.bin offset ";
constexpr const char* PAGE_LOST = "render: page lost: ";
constexpr const char* PAGE_BOUND = "render: page limit reached: ";
constexpr const char* EJECT = "form feed from vprinter eject";
// A page put out, as the page store logs it, alone or behind the renderer's
// prefix.
constexpr const char* PAGE_LINES[] = {"page written: ", "render: page written: "};

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "TIME [PID] TEXT": false for any other line.
bool split_line(const std::string& line, PageOrigin* head, std::string* text) {
  // For "T [42] x", space is 1 and close is 5; the number is read from 3 and must end at 5, and
  // the text starts at 7.
  const size_t space = line.find(' ');
  if (space == std::string::npos || space == 0 || line.compare(space, 2, " [") != 0) return false;
  const size_t close = line.find("] ", space + 2);
  if (close == std::string::npos || close == space + 2) return false;
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(line.c_str() + space + 2, &end, 10);
  // The end test refuses "[42x]", errno a number too big for long.
  if (errno || end != line.c_str() + close || pid <= 0) return false;
  head->time = line.substr(0, space);
  head->pid = pid;
  *text = line.substr(close + 2);
  return true;
}

// The offset that ends `text`: false when it is not a number alone.
bool offset_at_end(const std::string& text, size_t from, uint64_t* offset) {
  // strtoull would also take leading blanks and a sign, and turn "-1" into a huge offset, so the
  // first character must be a digit.
  if (from >= text.size() || text[from] < '0' || text[from] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str() + from, &end, 10);
  if (errno || *end != '\0') return false;
  *offset = value;
  return true;
}

int64_t mtime_ms(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

}  // namespace

// ---- printer.log ----------------------------------------------------------

void PageLog::feed(const char* bytes, size_t n) {
  while (n > 0) {
    // A piece may end anywhere, even within a line; partial_ carries the beginning over to the
    // next call.
    const char* end = static_cast<const char*>(std::memchr(bytes, '\n', n));
    const size_t take = end ? static_cast<size_t>(end - bytes) : n;
    // Once a line outgrows MAX_LINE the rest of it is dropped up to its newline, and the line is
    // skipped whole rather than parsed cut short. This also bounds what partial_ holds.
    if (!overlong_ && partial_.size() + take <= MAX_LINE)
      partial_.append(bytes, take);
    else
      overlong_ = true;
    if (!end) return;
    if (!overlong_) line(partial_);
    partial_.clear();
    overlong_ = false;
    bytes += take + 1;
    n -= take + 1;
  }
}

// Takes a last line that has no newline. The state is reset, so a second call adds nothing.
void PageLog::finish() {
  if (!overlong_ && !partial_.empty()) line(partial_);
  partial_.clear();
  overlong_ = false;
}

void PageLog::clear() {
  // Read before the assignment below resets every member, so that the count goes on rising instead
  // of starting over.
  const long generation = generation_ + 1;
  *this = PageLog();
  generation_ = generation;
}

// The sessions' places in capture.bin and what became of their sheets.
void PageLog::capture_line(const PageOrigin& head, const std::string& text) {
  uint64_t offset = 0;
  if (starts_with(text, SESSION)) {
    // A session line without an offset opens nothing here, though line() still records it.
    const size_t at = text.find(BEGINS_AT);
    if (at == std::string::npos || !offset_at_end(text, at + std::strlen(BEGINS_AT), &offset)) return;
    // With reached_ at 900, a session beginning at 900 follows on, while one beginning at 0 drops
    // all sessions held.
    if (offset < reached_) {  // a new capture.bin: what came before is of the old one
      capture_sessions_.clear();
      open_.clear();
      ++generation_;
    }
    reached_ = offset;
    LogSession session;
    session.pid = head.pid;
    session.program = text.substr(std::strlen(SESSION), at - std::strlen(SESSION));
    session.begin = offset;
    // An index, since push_back may move the sessions. It is taken before the push, when the size
    // is the place the new one will get. A pid seen again points to its newer session.
    open_[head.pid] = capture_sessions_.size();
    capture_sessions_.push_back(session);
    return;
  }
  const auto open = open_.find(head.pid);
  if (open == open_.end()) return;
  LogSession& session = capture_sessions_[open->second];
  if (starts_with(text, SESSION_END)) {
    // An end before the beginning is ignored, and the session stays open.
    if (!offset_at_end(text, std::strlen(SESSION_END), &offset) || offset < session.begin) return;
    session.ended = true;
    session.end = offset;
    // Another process may have begun at a higher offset meanwhile, so reached_ must not fall back.
    reached_ = std::max(reached_, offset);
    open_.erase(open);
  } else if (text == EJECT) {
    session.ejected = true;
  } else if (starts_with(text, PAGE_LOST)) {
    session.sheets.push_back({SheetFate::LOST, text.substr(std::strlen(PAGE_LOST))});
  } else if (starts_with(text, PAGE_BOUND)) {
    session.sheets.push_back({SheetFate::PAST_BOUND, ""});
  } else {
    // Neither prefix begins with the other, so a line adds one sheet at most.
    for (const char* prefix : PAGE_LINES)
      if (starts_with(text, prefix)) session.sheets.push_back({SheetFate::WRITTEN, text.substr(std::strlen(prefix))});
  }
}

void PageLog::line(const std::string& line) {
  PageOrigin head;
  std::string text;
  if (!split_line(line, &head, &text)) return;
  capture_line(head, text);
  if (starts_with(text, SESSION)) {
    const size_t colon = text.find(": ");
    head.program = text.substr(std::strlen(SESSION), colon == std::string::npos ? std::string::npos
                                                                                 : colon - std::strlen(SESSION));
    // Kept after the session ends, so a page logged later by the same pid still gets its program.
    programs_[head.pid] = head.program;
    sessions_.push_back(head);
    return;
  }
  for (const char* prefix : PAGE_LINES) {
    if (!starts_with(text, prefix)) continue;
    const std::string path = text.substr(std::strlen(prefix));
    const auto program = programs_.find(head.pid);
    if (program != programs_.end()) head.program = program->second;
    // Keyed by bare file name; a later line for the same name replaces the earlier.
    pages_[path.substr(path.rfind('/') + 1)] = head;  // npos + 1: the whole text
    return;
  }
}

bool PageLog::page(const std::string& name, PageOrigin* origin) const {
  const auto found = pages_.find(name);
  if (found == pages_.end()) return false;
  *origin = found->second;
  return true;
}

// Gives the last session begun at or before `time`: with sessions at 10:00 and 10:05, 10:03 gives
// the first. A time before them all gives an empty origin.
PageOrigin PageLog::session_at(const std::string& time) const {
  // The log is in time order; ISO 8601 UTC times of one form order as text.
  const auto after = std::upper_bound(sessions_.begin(), sessions_.end(), time,
                                      [](const std::string& t, const PageOrigin& s) { return t < s.time; });
  return after == sessions_.begin() ? PageOrigin{} : *(after - 1);
}

// ---- the listing ----------------------------------------------------------

namespace {

// printer.log of `dir` into *log; a missing log says nothing.
bool read_log(const HeldDir& dir, PageLog* log, std::string* error) {
  bool exists = false;
  if (!state_read_pieces(
          dir, "printer.log", SIZE_MAX, [log](const char* bytes, size_t n) { log->feed(bytes, n); }, &exists,
          error))
    return false;
  log->finish();
  return true;
}

// The regular files of pages/ that are pages or the sheet in progress.
bool read_pages_dir(const HeldDir& pages, std::vector<PageEntry>* found, std::vector<int64_t>* mtimes,
                    std::string* error) {
  // closedir closes the descriptor it was given, so it gets a copy and `pages` keeps its own.
  const int fd = ::dup(pages.fd());
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (d == nullptr) {
    if (fd >= 0) ::close(fd);
    *error = pages.path() + ": cannot list: " + std::strerror(errno);
    return false;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    const long number = page_file_number(name);
    struct stat st;
    // Number 0 passes only for the sheet in progress. A link, or a file gone since readdir, is
    // skipped without failing the listing.
    if ((number == 0 && name != SHEET_PICTURE_NAME) ||
        ::fstatat(pages.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    PageEntry page;
    page.number = number;
    page.path = pages.name(name);
    page.bytes = static_cast<uint64_t>(st.st_size);
    found->push_back(page);
    // Pushed in step with `found`, so that one index serves both.
    mtimes->push_back(mtime_ms(st));
  }
  ::closedir(d);
  return true;
}

}  // namespace

bool list_pages(const HeldDir& dir, std::vector<PageEntry>* pages, std::string* error, bool origins) {
  pages->clear();
  struct stat st;
  // No pages/ yet is an empty listing, not an error.
  if (::fstatat(dir.fd(), "pages", &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return true;
  HeldDir held;
  std::vector<int64_t> mtimes;
  if (!state_open_subdir(dir, "pages", false, &held, error) || !read_pages_dir(held, pages, &mtimes, error))
    return false;
  PageLog log;
  // When the log is not read, it stays empty and pages fall back to their file times.
  if (origins && !pages->empty() && !read_log(dir, &log, error)) return false;
  // Must run before the sort, which reorders the pages but not mtimes.
  for (size_t i = 0; i < pages->size(); ++i) {
    PageEntry& page = (*pages)[i];
    const std::string name = page.path.substr(page.path.rfind('/') + 1);
    const std::string file_time = iso_time_of(mtimes[i]);
    if (page.number == 0) {
      page.origin = log.session_at(file_time);
      // The session gave its own start as the time; the file's replaces it.
      page.origin.time = file_time;
    } else if (!log.page(name, &page.origin)) {
      page.origin.time = file_time;
    }
  }
  // By number, the sheet in progress (0) last.
  std::sort(pages->begin(), pages->end(), [](const PageEntry& a, const PageEntry& b) {
    // Numbers 3, 0, 1 come out as 1, 3, 0.
    return (a.number == 0 ? LONG_MAX : a.number) < (b.number == 0 ? LONG_MAX : b.number);
  });
  return true;
}

bool record_sizes(const HeldDir& dir, RecordSizes* sizes, std::string* error) {
  *sizes = RecordSizes{};
  std::vector<PageEntry> pages;
  if (!list_pages(dir, &pages, error, false)) return false;
  for (const PageEntry& page : pages) {
    if (page.number == 0) {
      sizes->sheet = true;
      sizes->sheet_bytes = page.bytes;
    } else {
      ++sizes->pages;
      sizes->page_bytes += page.bytes;
    }
  }
  struct stat st;
  // A file that is missing or not regular leaves its size at 0 and does not fail the call.
  if (::fstatat(dir.fd(), "capture.bin", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    sizes->capture_bytes = static_cast<uint64_t>(st.st_size);
  if (::fstatat(dir.fd(), "printer.log", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    sizes->log_bytes = static_cast<uint64_t>(st.st_size);
  return true;
}
