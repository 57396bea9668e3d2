// The sheet in the printer: the ink on each pixel of a page, kept sparse.
//
// A pixel's value is the set of inks on it (one bit each, INK_BLACK ...
// INK_YELLOW), which is also its palette index in the page's PNG.
// Each row keeps one bit plane per ink, there once that ink has fallen on
// that row, so a sheet costs a few bytes a row plus at most one bit per pixel
// per ink that inked the row: an A4 sheet of one ink is at most 6.6 MB, a
// blank one 270 KB, and never a full-page bitmap of bytes.
//
// Rows with the same dots of an ink share one plane, copied on write: a mask
// laid on rows without that ink gives them all one plane (the row above's,
// when it holds just those dots), and a row written again gets a plane of
// its own only when rows outside the write share its plane.  So a band of
// repeated rows costs one plane whatever its height, and packing tells such
// a row the same as the one above by its planes' addresses alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vprinter/png.h"

// The inks, one bit each: a pixel's value is the set of inks on it.
constexpr uint8_t INK_BLACK = 1;
constexpr uint8_t INK_CYAN = 2;
constexpr uint8_t INK_MAGENTA = 4;
constexpr uint8_t INK_YELLOW = 8;

// A row of bits over the sheet's width, one word per 64 pixels, the lowest
// bit of word 0 the leftmost pixel.  Used to build a row of dots once and
// lay it on many pixel rows.
struct RowMask {
  std::vector<uint64_t> words;
  int first = 0;  // the words that may hold bits: [first, last); all others are 0
  int last = 0;

  void reset(int width);            // all clear, sized for `width` pixels
  void set(int x0, int x1);         // pixels [x0, x1), already within the width
  bool empty() const { return first >= last; }
};

class Sheet {
 public:
  static constexpr int INKS = 4;

  Sheet(int width, int height);
  ~Sheet();
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int words() const { return words_; }
  bool blank() const { return !marked_; }

  // Removes all ink.
  void clear();
  // Lays `ink` (a set of ink bits) on the pixels [x0, x1) x [y0, y1); the
  // part off the sheet is cut off.
  void fill(int x0, int x1, int y0, int y1, uint8_t ink);
  // Lays the dots of `mask` in the ink of plane `plane` on rows [y0, y1); its
  // words past the sheet's width are not looked at.
  void lay(const RowMask& mask, int plane, int y0, int y1);
  // Adds the inks of one row from palette indices (one byte a pixel).
  void set_row(int y, const uint8_t* indices);
  // Row `y` packed as a 4-bit PNG row, (width + 1) / 2 bytes, as a row
  // source of png.h asks for it: WHITE for a row without ink, SAME for a row
  // with the inks of the row above, both leaving `out` as it is and setting
  // *rows (when given) to the number of rows from y on that hold row y's
  // planes, which all answer the same.  With `bits` 1, for a sheet whose
  // only ink is black (inks()): a 1-bit row of (width + 7) / 8 bytes, the
  // leftmost pixel in the highest bit of the first.
  PackedRow pack_row(int y, uint8_t* out, int* rows = nullptr, int bits = 4) const;
  // The inks laid on the sheet since it was cleared, a set of ink bits (one
  // may be named whose dots all fell off the sheet).
  uint8_t inks() const;
  // The inks of one pixel.
  uint8_t at(int x, int y) const;

  // Bytes the sheet holds: its table of rows and every plane once.
  size_t bytes() const;
  // A count that moves on whenever ink is laid on the sheet or removed:
  // equal counts, the same ink.
  uint64_t changes() const { return changes_; }

 private:
  uint64_t*& row(int plane, int y) { return rows_[static_cast<size_t>(plane) * height_ + y]; }
  const uint64_t* row(int plane, int y) const {
    return rows_[static_cast<size_t>(plane) * height_ + y];
  }
  int run_end(int plane, int y, int limit) const;
  int rows_like(int y) const;
  uint64_t* new_plane(const uint64_t* words, int first, int last);
  void release(uint64_t* plane, size_t holders);
  void share(int plane, int y0, int y1, uint64_t* with);

  int width_;
  int height_;
  int words_;
  bool marked_ = false;
  uint64_t changes_ = 0;
  int top_[INKS], bottom_[INKS];  // rows outside [top_[p], bottom_[p]) hold no plane of ink p
  size_t planes_ = 0;         // planes allocated
  // Plane-major: rows_[plane * height + y], null while that row has none of
  // that ink.  A plane is words_ words after one word counting the rows that
  // hold it.
  std::vector<uint64_t*> rows_;
  RowMask scratch_;  // fill's and set_row's rows of dots
};
