// The sparse sheet: bit planes per row and ink, shared by rows of the same
// dots and copied on write, packed into PNG rows in a tight loop (eight
// pixels per table look-up and plane).
#include "vprinter/sheet.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr uint64_t ALL = ~uint64_t{0};

// Bits [b0, b1) of one word, 0 <= b0 < b1 <= 64.
uint64_t bits(int b0, int b1) {
  const uint64_t high = b1 == 64 ? ALL : (uint64_t{1} << b1) - 1;
  return high & ~((uint64_t{1} << b0) - 1);
}

// Sets pixels [x0, x1) of a row of words.
void set_bits(uint64_t* row, int x0, int x1) {
  if (x0 >= x1) return;
  const int w0 = x0 >> 6, w1 = (x1 - 1) >> 6;
  if (w0 == w1) {
    row[w0] |= bits(x0 & 63, ((x1 - 1) & 63) + 1);
    return;
  }
  row[w0] |= bits(x0 & 63, 64);
  for (int w = w0 + 1; w < w1; ++w) row[w] = ALL;
  row[w1] |= bits(0, ((x1 - 1) & 63) + 1);
}

// For eight pixels of one plane (a byte, lowest bit leftmost), the four
// bytes of a 4-bit row they become with that plane's bit at 1: the left
// pixel of each pair in the high nibble.  Built once.
struct SpreadTable {
  uint32_t spread[256];
  SpreadTable() {
    for (int b = 0; b < 256; ++b) {
      uint32_t v = 0;
      for (int p = 0; p < 8; ++p)
        if (b & (1 << p)) v |= uint32_t{1} << ((p / 2) * 8 + (p % 2 == 0 ? 4 : 0));
      spread[b] = v;
    }
  }
};
const SpreadTable SPREAD;

// For eight pixels of one plane (a byte, lowest bit leftmost), the byte of
// a 1-bit row they become: the leftmost pixel in the highest bit.
struct ReverseTable {
  uint8_t reversed[256];
  ReverseTable() {
    for (int b = 0; b < 256; ++b) {
      uint8_t v = 0;
      for (int p = 0; p < 8; ++p)
        if (b & (1 << p)) v |= static_cast<uint8_t>(0x80 >> p);
      reversed[b] = v;
    }
  }
};
const ReverseTable REVERSE;

// A row's black plane (null: no black) as `out_bytes` bytes of a 1-bit row.
void pack_black_bits(const uint64_t* plane, uint8_t* out, size_t out_bytes) {
  if (!plane) {
    memset(out, 0, out_bytes);
    return;
  }
  for (size_t at = 0; at < out_bytes; ++at)
    out[at] = REVERSE.reversed[(plane[at / 8] >> ((at % 8) * 8)) & 0xFF];
}

// Stores `v` as four bytes, lowest first.
void put_le32(uint8_t* at, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(at, &v, 4);
  } else {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// Whether `plane` (of `words` words) holds the dots of words [first, last)
// of `dots` and no others.
bool holds_just(const uint64_t* plane, int words, const uint64_t* dots, int first, int last) {
  auto clear = [](const uint64_t* from, const uint64_t* to) {
    return std::all_of(from, to, [](uint64_t w) { return w == 0; });
  };
  return clear(plane, plane + first) && clear(plane + last, plane + words) &&
         memcmp(plane + first, dots + first, static_cast<size_t>(last - first) * sizeof(uint64_t)) == 0;
}

// Whether `plane` holds every dot of words [first, last) of `dots`.
bool holds_all(const uint64_t* plane, const uint64_t* dots, int first, int last) {
  for (int w = first; w < last; ++w)
    if ((plane[w] & dots[w]) != dots[w]) return false;
  return true;
}

}  // namespace

void RowMask::reset(int width) {
  const size_t n = (static_cast<size_t>(std::max(width, 0)) + 63) / 64;
  if (words.size() != n) words.assign(n, 0);
  else if (first < last) std::fill(words.begin() + first, words.begin() + last, 0);
  first = static_cast<int>(n);
  last = 0;
}

void RowMask::set(int x0, int x1) {
  if (x0 >= x1) return;
  set_bits(words.data(), x0, x1);
  first = std::min(first, x0 >> 6);
  last = std::max(last, ((x1 - 1) >> 6) + 1);
}

Sheet::Sheet(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      words_((width_ + 63) / 64),
      rows_(static_cast<size_t>(height_) * INKS, nullptr) {
  std::fill(top_, top_ + INKS, height_);
  std::fill(bottom_, bottom_ + INKS, 0);
}

Sheet::~Sheet() { clear(); }

// A plane is one word counting its holders and then words_ words: here
// words [first, last) of `words`, the others clear; no holder yet.
uint64_t* Sheet::new_plane(const uint64_t* words, int first, int last) {
  uint64_t* plane = new uint64_t[static_cast<size_t>(words_) + 1] + 1;
  plane[-1] = 0;
  std::fill(plane, plane + first, 0);
  std::copy(words + first, words + last, plane + first);
  std::fill(plane + last, plane + words_, 0);
  ++planes_;
  return plane;
}

// `holders` rows let go of `plane`; the last one frees it.
void Sheet::release(uint64_t* plane, size_t holders) {
  plane[-1] -= holders;
  if (plane[-1] != 0) return;
  delete[] (plane - 1);
  --planes_;
}

// Rows [y0, y1) of ink `p` take `plane` (whatever they held let go of).
void Sheet::share(int p, int y0, int y1, uint64_t* plane) {
  std::fill(&row(p, y0), &row(p, y0) + (y1 - y0), plane);
  plane[-1] += static_cast<uint64_t>(y1 - y0);
}

void Sheet::clear() {
  if (!marked_) return;
  for (int p = 0; p < INKS; ++p) {
    for (int y = top_[p]; y < bottom_[p];) {
      uint64_t* plane = row(p, y);
      const int end = run_end(p, y, bottom_[p]);
      if (plane) {
        release(plane, static_cast<size_t>(end - y));
        std::fill(&row(p, y), &row(p, y) + (end - y), nullptr);
      }
      y = end;
    }
    top_[p] = height_;
    bottom_[p] = 0;
  }
  marked_ = false;
  ++changes_;
}

// The end of the run of rows from y (below `limit`) that hold row y's plane;
// rows without ink p outside [top_[p], bottom_[p]) are not looked at.
int Sheet::run_end(int p, int y, int limit) const {
  const uint64_t* plane = row(p, y);
  if (!plane && y >= bottom_[p]) return limit;
  int end = !plane ? std::max(y + 1, top_[p]) : y + 1;
  while (end < limit && row(p, end) == plane) ++end;
  return std::min(end, limit);
}

void Sheet::fill(int x0, int x1, int y0, int y1, uint8_t ink) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_);
  if (x0 >= x1) return;
  scratch_.reset(width_);
  scratch_.set(x0, x1);
  for (int p = 0; p < INKS; ++p)
    if (ink & (1 << p)) lay(scratch_, p, y0, y1);
}

void Sheet::lay(const RowMask& mask, int p, int y0, int y1) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, height_);
  if (mask.empty() || y0 >= y1) return;
  // The mask's words on the sheet; all others are clear.
  const uint64_t* dots = mask.words.data();
  const int first = std::min(mask.first, words_), last = std::min(mask.last, words_);
  uint64_t* fresh = nullptr;  // a plane of just the mask's dots, once there is one
  for (int y = y0; y < y1;) {
    uint64_t* plane = row(p, y);
    const int end = run_end(p, y, y1);
    const size_t n = static_cast<size_t>(end - y);
    if (!plane) {
      if (!fresh) {
        uint64_t* above = y > 0 ? row(p, y - 1) : nullptr;
        fresh = above && holds_just(above, words_, dots, first, last) ? above
                                                                   : new_plane(dots, first, last);
      }
      share(p, y, end, fresh);
    } else if (!holds_all(plane, dots, first, last)) {
      // Rows outside [y, end) that hold this plane keep it as it is.
      if (plane[-1] != n) {
        uint64_t* own = new_plane(plane, 0, words_);
        release(plane, n);
        share(p, y, end, own);
        plane = own;
      }
      for (int w = first; w < last; ++w) plane[w] |= dots[w];
    }
    y = end;
  }
  marked_ = true;
  ++changes_;
  top_[p] = std::min(top_[p], y0);
  bottom_[p] = std::max(bottom_[p], y1);
}

void Sheet::set_row(int y, const uint8_t* indices) {
  if (y < 0 || y >= height_) return;
  // The inks are looked for only between the row's first and last inked
  // pixels, found once for them all: most rows of a page are white, and
  // lay nothing.
  int begin = 0, end = width_;
  while (begin < end && indices[begin] == 0) ++begin;
  while (end > begin && indices[end - 1] == 0) --end;
  if (begin == end) return;
  for (int p = 0; p < INKS; ++p) {
    const uint8_t ink = static_cast<uint8_t>(1 << p);
    scratch_.reset(width_);
    for (int x = begin; x < end;) {
      if (!(indices[x] & ink)) {
        ++x;
        continue;
      }
      int run = x + 1;
      while (run < end && (indices[run] & ink)) ++run;
      scratch_.set(x, run);
      x = run;
    }
    lay(scratch_, p, y, y + 1);
  }
}

// The rows from y on (at least y) that hold row y's planes, every ink.
int Sheet::rows_like(int y) const {
  int end = height_;
  for (int p = 0; p < INKS && end > y + 1; ++p) end = run_end(p, y, end);
  return end - y;
}

uint8_t Sheet::inks() const {
  uint8_t inks = 0;
  for (int p = 0; p < INKS; ++p)
    if (top_[p] < bottom_[p]) inks |= static_cast<uint8_t>(1 << p);
  return inks;
}

PackedRow Sheet::pack_row(int y, uint8_t* out, int* rows, int bits) const {
  const size_t out_bytes = bits == 1 ? (static_cast<size_t>(width_) + 7) / 8
                                     : (static_cast<size_t>(width_) + 1) / 2;
  const uint64_t* p[INKS];
  bool any = false;
  for (int i = 0; i < INKS; ++i) {
    p[i] = row(i, y);
    any = any || p[i];
  }
  if (!any) {
    if (rows) *rows = rows_like(y);
    return PackedRow::WHITE;
  }
  // The inks of the row above: the same planes, told at once (the rows of a
  // band share them), or planes of the same dots, which comparing tells
  // cheaper than packing.
  if (y > 0) {
    bool same = true;
    for (int i = 0; same && i < INKS; ++i) {
      const uint64_t* up = row(i, y - 1);
      same = up == p[i] ||
             (up && p[i] && memcmp(up, p[i], static_cast<size_t>(words_) * sizeof(uint64_t)) == 0);
    }
    if (same) {
      if (rows) *rows = rows_like(y);
      return PackedRow::SAME;
    }
  }
  if (bits == 1) {
    pack_black_bits(p[0], out, out_bytes);
    return PackedRow::FILLED;
  }
  // Only the inks the row has are looked at, and only their words with dots.
  const uint64_t* inked[INKS];
  int inks[INKS];
  int n = 0;
  for (int i = 0; i < INKS; ++i)
    if (p[i]) {
      inked[n] = p[i];
      inks[n++] = i;
    }
  // Each 64-pixel word of the planes gives 32 bytes of the row; the last
  // word may give fewer, and its pixels past the width are clear.
  for (int w = 0; w < words_; ++w) {
    uint32_t v[8] = {};
    for (int i = 0; i < n; ++i) {
      const uint64_t dots = inked[i][w];
      if (!dots) continue;
      for (int b = 0; b < 8; ++b) v[b] |= SPREAD.spread[(dots >> (b * 8)) & 0xFF] << inks[i];
    }
    uint8_t group[32];
    for (int b = 0; b < 8; ++b) put_le32(group + b * 4, v[b]);
    const size_t at = static_cast<size_t>(w) * 32;
    if (at + 32 <= out_bytes) memcpy(out + at, group, 32);  // a fixed size, inlined
    else memcpy(out + at, group, out_bytes - at);
  }
  return PackedRow::FILLED;
}

uint8_t Sheet::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  uint8_t ink = 0;
  for (int i = 0; i < INKS; ++i) {
    const uint64_t* plane = row(i, y);
    if (plane && (plane[x >> 6] >> (x & 63) & 1)) ink |= static_cast<uint8_t>(1 << i);
  }
  return ink;
}

size_t Sheet::bytes() const {
  return rows_.size() * sizeof(rows_[0]) +
         planes_ * (static_cast<size_t>(words_) + 1) * sizeof(uint64_t);
}
