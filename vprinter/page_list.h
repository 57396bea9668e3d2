// The pages a virtual printer has put out, as a technician asks for them
// (vprinter pages): the pictures in its pages/ directory, each with when it
// was written and by which program.
//
// No store of its own: the pictures are the files, and their history is
// printer.log's.  A page put out logs "page written: PATH" (behind the
// renderer's "render: ") with the TIME [PID] head of every line, and each
// program's session opens with "session of PROGRAM"; the PID of a page line
// names the program of the last session that PID opened before it, so a pid
// used again by a later session is not mistaken for an earlier one.  Pages
// are matched by their file name, so a state directory moved or renamed
// keeps its history.  A page the log does not name (the log cleaned, or a
// render into pages/ by hand) has its file's time and no program.
//
// The sheet in progress (pages/sheet-in-progress.png) comes last, number 0:
// its time is the file's (when it was last kept), its program that of the
// last session begun by then.
//
// The same reading of the log tells vprinter trace where each session's
// bytes lie in capture.bin ("its bytes begin at capture.bin offset N",
// "session end: capture.bin offset N") and what became of each sheet the
// session put out: written, lost, or past the page bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/held_dir.h"

// When and by what a page was written; empty when the log does not say.
struct PageOrigin {
  std::string time;     // ISO 8601 UTC, as in printer.log
  std::string program;  // the session's program
  long pid = 0;
};

struct PageEntry {
  long number = 0;  // 0: the sheet in progress
  std::string path;  // DIR/pages/NAME
  uint64_t bytes = 0;
  PageOrigin origin;
};

// What became of a sheet a session put out, as printer.log tells it.
struct SheetFate {
  enum Kind { WRITTEN, LOST, PAST_BOUND };
  Kind kind = WRITTEN;
  std::string text;  // WRITTEN: the page's path; LOST: why
};

// A program's session as printer.log tells it: where its bytes lie in
// capture.bin and the sheets it put out, in order.  A session that was
// handed over to another program, or killed, has no end.
struct LogSession {
  long pid = 0;
  std::string program;
  uint64_t begin = 0;  // the capture.bin offset of its first byte
  bool ended = false;
  uint64_t end = 0;      // when ended: the offset after its last byte
  bool ejected = false;  // vprinter eject: a form feed at its start, not in capture.bin
  // Once the page bound is reached (PAST_BOUND, logged once), no further
  // sheet of the session is written.
  std::vector<SheetFate> sheets;
};

// printer.log, read line by line: what it says of the pages and sessions.
class PageLog {
 public:
  // Bytes of the log in order, in pieces of any size.  A line longer than
  // MAX_LINE is not taken (no line of the printer's is).
  void feed(const char* bytes, size_t n);
  // The last line, when the log does not end in a line end.
  void finish();

  // What the log says of the page file called `name`: its last "page
  // written" line.  false when none.
  bool page(const std::string& name, PageOrigin* origin) const;
  // The last session begun at or before `time` (ISO 8601 UTC); empty when
  // none.
  PageOrigin session_at(const std::string& time) const;

  // The sessions of the capture.bin the log now goes with, in the order of
  // the log: a session that begins before the one before it ended (the
  // capture removed or reset since) starts them afresh.
  const std::vector<LogSession>& capture_sessions() const { return capture_sessions_; }
  // Counts each time capture_sessions() started afresh or clear() was
  // called: a reader's place in them is then gone.
  long generation() const { return generation_; }
  // Forgets everything read (a log that was replaced, to be read again).
  void clear();

  static constexpr size_t MAX_LINE = 64 * 1024;

 private:
  void line(const std::string& text);
  void capture_line(const PageOrigin& head, const std::string& text);

  std::string partial_;
  bool overlong_ = false;
  std::map<long, std::string> programs_;  // by pid: the program of its last session
  std::map<std::string, PageOrigin> pages_;  // by file name
  std::vector<PageOrigin> sessions_;  // in the order of the log
  std::vector<LogSession> capture_sessions_;
  std::map<long, size_t> open_;  // by pid: its session not yet ended, in capture_sessions_
  uint64_t reached_ = 0;         // the furthest offset the sessions name
  long generation_ = 0;
};

// The pages of the printer held in `dir`, by number, the sheet in progress
// last; printer.log read for their origins.  Only regular files count.
// false with the reason in *error when pages/ or printer.log is there but
// cannot be read.
// Without `origins`, printer.log is not read and every origin is empty.
bool list_pages(const HeldDir& dir, std::vector<PageEntry>* pages, std::string* error, bool origins = true);

// How much the printer's records hold: the pages put out, the sheet in
// progress, capture.bin and printer.log (what vprinter show tells and
// vprinter clean removes).
struct RecordSizes {
  long pages = 0;
  uint64_t page_bytes = 0;
  bool sheet = false;  // a sheet in progress with a picture
  uint64_t sheet_bytes = 0;
  uint64_t capture_bytes = 0;
  uint64_t log_bytes = 0;
};
bool record_sizes(const HeldDir& dir, RecordSizes* sizes, std::string* error);
