// Where the virtual printer's sheets go: the pages put out, numbered, as PNG
// pictures, and the sheet still in the printer, kept between processes.
//
// Files, in the pages directory and the state directory:
//   pages/page-NNNN.png           a sheet put out, numbered from 1 (0001 ...,
//                                 more digits past 9999); an existing page is
//                                 never replaced
//   pages/sheet-in-progress.png   the sheet still in the printer, as far as
//                                 it has printed: kept whenever ink was laid
//                                 on it since it was last kept, removed once
//                                 that sheet is put out
//   STATE/page-in-progress.txt    the head and paper position and the print
//                                 settings, "KEY VALUE" lines: with the
//                                 picture above, what the next process takes
//                                 up (after a hand-over of the port, or a
//                                 process that was killed)
//   STATE/page-counter            the number of the next page, so that a new
//                                 page never reads the whole directory (it is
//                                 read once when the file is missing); kept
//                                 at every wait, not after every page
// page-in-progress.txt is taken up only when it is a small regular file
// whose every line is a known key, once, with a value within its range, on
// the printer's own paper; otherwise nothing of it is.  Every file is
// written through write_file_safely (platform/files.h).
//
// A page or the sheet in progress that cannot be kept is a loss: logged
// ("page lost: ...") and kept, the first since the last report, for the
// renderer's finish and save to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/held_dir.h"
#include "vprinter/png.h"
#include "vprinter/sheet.h"

// One number of the sheet in progress as page-in-progress.txt keeps it:
// "KEY VALUE", within [low, high].  Written from *value, taken up into it.
struct SheetValue {
  const char* key;
  long low;
  long high;
  int* value;
};

class PageStore {
 public:
  // Pages in `pages_dir` (created 0700 when the first is put out), the
  // count in `counter_file` ("" keeps it in memory), at most `max_pages`
  // pictures written (-1: no bound), losses to `log` (may be empty).  With
  // `home`, the printer's state directory held open (and outliving the
  // store), the pages directory is its pages/, the count its page-counter,
  // and every file of both, and the sheet in progress kept there, is
  // reached relative to the handle.
  PageStore(std::string pages_dir, std::string counter_file, long max_pages,
            std::function<void(const std::string&)> log, const HeldDir* home = nullptr);
  // A store that keeps nothing: each sheet put out is counted (COUNTED),
  // no file is read or written, no sheet in progress kept or taken up.
  // vprinter trace runs the renderer on it, so that the sheets it tells
  // are the ones the printer puts out.
  static PageStore counting();

  // The sheet put out: WRITTEN as the next page, its path in *path; LOST
  // when it could not be written (logged); UNWRITTEN past `max_pages`
  // sheets (a little print data, a form feed per byte, would fill a disk;
  // the first such sheet says so in the log, once); COUNTED by a counting
  // store.  Either way the kept sheet in progress, if any, is removed: that
  // sheet is out.
  enum class Out { WRITTEN, LOST, UNWRITTEN, COUNTED };
  Out put_out(const Sheet& sheet, std::string* path);
  // Sheets put out past `max_pages`, not written.
  long pages_not_written() const { return not_written_; }

  // The last pictures put out, in order: at most 2 * KEPT_PAGES, so that a
  // long run keeps no growing list.
  static constexpr size_t KEPT_PAGES = 256;
  const std::vector<std::string>& pages() const { return pages_; }
  long pages_put_out() const { return pages_put_out_; }

  // The sheet in progress kept in `dir`: its picture (when it has ink and
  // the ink is not kept as it is) and its `values` on `paper`.  UNCHANGED
  // when nothing changed since the last keep or take_up, and nothing is
  // written; LOST when anything could not be kept (logged).
  enum class Kept { UNCHANGED, KEPT, LOST };
  Kept keep(const std::string& dir, const Sheet& sheet, const char* paper,
            const std::vector<SheetValue>& values);
  // Takes up the sheet in progress kept in `dir`: its values into `values`,
  // and its picture into `sheet` when the value `marked_key` says it had
  // ink.  NOTHING when none is kept, or the file cannot be read (logged):
  // nothing changes.  REFUSED when the kept sheet is refused (logged):
  // `values` stay as they were, `sheet` is blank when its picture was the
  // fault, and the caller starts the sheet afresh.
  enum class Taken { NOTHING, TAKEN, REFUSED };
  Taken take_up(const std::string& dir, Sheet* sheet, const char* paper, const char* marked_key,
                const std::vector<SheetValue>& values);

  // Pages are put out whole under their names at once, and made durable
  // together: the pages put out since the last call synced, then their
  // directory, and the page counter kept, at every wait of the program and
  // at its end (as the capture is), and after every MAX_UNSYNCED pages.  A
  // page that cannot be synced is a loss.  A counter left behind by a kill
  // only makes the next page try the next numbers.
  void make_durable();
  static constexpr size_t MAX_UNSYNCED = 256;

  // The first loss since the last report: false with it in *error (when
  // given), and forgotten.
  bool report_lost(std::string* error);

 private:
  bool open_pages(bool create, std::string* error);
  const HeldDir* held(const std::string& dir, HeldDir* opened) const;
  bool write_page(const Sheet& sheet, std::string* path, std::string* error);
  int next_page_number();
  void forget_kept_sheet();
  void lost(const std::string& what);

  bool counting_ = false;  // keeps nothing (counting())
  std::string pages_dir_;
  std::string counter_file_;
  const HeldDir* home_;
  HeldDir pages_held_;  // pages_dir_, once opened
  long max_pages_;
  std::function<void(const std::string&)> log_;
  int next_page_ = 0;  // 0 until known
  std::vector<std::string> unsynced_;  // pages put out since the last make_durable
  bool counter_due_ = false;           // next_page_ not yet kept in the counter
  std::vector<std::string> pages_;
  long pages_put_out_ = 0;
  long sheets_out_ = 0;   // sheets put out, written or not
  long not_written_ = 0;  // of them, past max_pages_

  // The sheet in progress as last kept or taken up.
  bool picture_kept_ = false;   // pages/sheet-in-progress.png is this sheet
  uint64_t kept_changes_ = 0;   // the sheet's changes() when its picture was kept
  std::string kept_values_;     // page-in-progress.txt as written or read
  std::string resumed_from_;    // state dir whose kept sheet this one continues
  std::string legacy_picture_;  // a picture of an older version taken up
  std::string lost_;            // the first loss not yet reported
};

// The pages directory's names: the number of the page file called `name`
// (page-0007.png: 7), 0 for any other name; the sheet in progress's picture.
int page_file_number(const std::string& name);
constexpr const char* SHEET_PICTURE_NAME = "sheet-in-progress.png";

// The sheet as a PNG picture into the open file `fd`, its inks mixed
// subtractively on white.
bool write_sheet_png(int fd, const Sheet& sheet, std::string* why,
                     const PngCompression& how = PAGE_COMPRESSION);
