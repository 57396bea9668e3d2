// The sheet in the printer: the ink on each pixel of a page, kept sparse.
//
// A pixel's value is the set of inks on it (one bit each: black 1, cyan 2,
// magenta 4, yellow 8), which is also its palette index in the page's PNG.
// Each row keeps one bit plane per ink, allocated when that ink first falls
// on that row, so a sheet costs a few bytes a row plus one bit per pixel per
// ink that inked the row: an A4 sheet of one ink is at most 6.3 MB, a blank
// one 270 KB, and never a full-page bitmap of bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vprinter/png.h"

// A row of bits over the sheet's width, one word per 64 pixels, the lowest
// bit of word 0 the leftmost pixel.  Used to build a row of dots once and
// lay it on many pixel rows.
struct RowMask {
  std::vector<uint64_t> words;
  int first = 0;  // the words that may hold bits: [first, last)
  int last = 0;

  void reset(int width);            // all clear, sized for `width` pixels
  void set(int x0, int x1);         // pixels [x0, x1), already within the width
  bool empty() const { return first >= last; }
};

class Sheet {
 public:
  static constexpr int INKS = 4;

  Sheet(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  int words() const { return words_; }
  bool blank() const { return !marked_; }

  // Removes all ink.
  void clear();
  // Lays `ink` (a set of ink bits) on the pixels [x0, x1) x [y0, y1); the
  // part off the sheet is cut off.
  void fill(int x0, int x1, int y0, int y1, uint8_t ink);
  // Lays the dots of `mask` in the ink of plane `plane` on rows [y0, y1).
  void lay(const RowMask& mask, int plane, int y0, int y1);
  // Sets the inks of one row from palette indices (one byte a pixel).
  void set_row(int y, const uint8_t* indices);
  // Row `y` packed as a 4-bit PNG row, (width + 1) / 2 bytes, as a row
  // source of png.h asks for it: WHITE for a row without ink, SAME for a row
  // with the inks of the row above, both leaving `out` as it is.
  PackedRow pack_row(int y, uint8_t* out) const;
  // The inks of one pixel.
  uint8_t at(int x, int y) const;

  // Bytes the sheet holds in its rows.
  size_t bytes() const;

 private:
  uint64_t* plane(int y, int p);

  int width_;
  int height_;
  int words_;
  bool marked_ = false;
  std::vector<std::unique_ptr<uint64_t[]>> planes_;  // row * INKS + plane, null while blank
};
