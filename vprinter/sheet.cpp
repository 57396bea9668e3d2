// The sparse sheet: bit planes per row and ink, packed into PNG rows in a
// tight loop (eight pixels per table look-up and plane).
#include "vprinter/sheet.h"

#include <algorithm>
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
      planes_(static_cast<size_t>(height_) * INKS) {}

void Sheet::clear() {
  if (!marked_) return;
  for (auto& p : planes_) p.reset();
  marked_ = false;
}

uint64_t* Sheet::plane(int y, int p) {
  auto& row = planes_[static_cast<size_t>(y) * INKS + p];
  if (!row) {
    row.reset(new uint64_t[words_]());
    marked_ = true;
  }
  return row.get();
}

void Sheet::fill(int x0, int x1, int y0, int y1, uint8_t ink) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width_);
  y1 = std::min(y1, height_);
  if (x0 >= x1 || y0 >= y1) return;
  for (int p = 0; p < INKS; ++p) {
    if (!(ink & (1 << p))) continue;
    for (int y = y0; y < y1; ++y) set_bits(plane(y, p), x0, x1);
  }
}

void Sheet::lay(const RowMask& mask, int p, int y0, int y1) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, height_);
  if (mask.empty() || y0 >= y1) return;
  const uint64_t* src = mask.words.data();
  for (int y = y0; y < y1; ++y) {
    uint64_t* row = plane(y, p);
    for (int w = mask.first; w < mask.last; ++w) row[w] |= src[w];
  }
}

void Sheet::set_row(int y, const uint8_t* indices) {
  if (y < 0 || y >= height_) return;
  for (int x = 0; x < width_; ++x) {
    const uint8_t ink = indices[x];
    for (int p = 0; p < INKS; ++p)
      if (ink & (1 << p)) plane(y, p)[x >> 6] |= uint64_t{1} << (x & 63);
  }
}

PackedRow Sheet::pack_row(int y, uint8_t* out) const {
  const size_t out_bytes = (static_cast<size_t>(width_) + 1) / 2;
  const uint64_t* p[INKS];
  bool any = false;
  for (int i = 0; i < INKS; ++i) {
    p[i] = planes_[static_cast<size_t>(y) * INKS + i].get();
    any = any || p[i];
  }
  if (!any) return PackedRow::WHITE;
  // The same planes as the row above: comparing them is cheaper than packing.
  if (y > 0) {
    bool same = true;
    for (int i = 0; same && i < INKS; ++i) {
      const uint64_t* up = planes_[static_cast<size_t>(y - 1) * INKS + i].get();
      same = (!up && !p[i]) ||
             (up && p[i] && memcmp(up, p[i], static_cast<size_t>(words_) * sizeof(uint64_t)) == 0);
    }
    if (same) return PackedRow::SAME;
  }
  // Each 64-pixel word of the four planes gives 32 bytes of the row; the
  // last word may give fewer, and its pixels past the width are clear.
  for (int w = 0; w < words_; ++w) {
    const uint64_t k = p[0] ? p[0][w] : 0;
    const uint64_t c = p[1] ? p[1][w] : 0;
    const uint64_t m = p[2] ? p[2][w] : 0;
    const uint64_t yl = p[3] ? p[3][w] : 0;
    uint8_t group[32];
    for (int b = 0; b < 8; ++b) {
      const int s = b * 8;
      const uint32_t v = SPREAD.spread[(k >> s) & 0xFF] | SPREAD.spread[(c >> s) & 0xFF] << 1 |
                         SPREAD.spread[(m >> s) & 0xFF] << 2 | SPREAD.spread[(yl >> s) & 0xFF] << 3;
      group[b * 4] = static_cast<uint8_t>(v);
      group[b * 4 + 1] = static_cast<uint8_t>(v >> 8);
      group[b * 4 + 2] = static_cast<uint8_t>(v >> 16);
      group[b * 4 + 3] = static_cast<uint8_t>(v >> 24);
    }
    const size_t at = static_cast<size_t>(w) * 32;
    memcpy(out + at, group, std::min<size_t>(32, out_bytes - at));
  }
  return PackedRow::FILLED;
}

uint8_t Sheet::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  uint8_t ink = 0;
  for (int i = 0; i < INKS; ++i) {
    const uint64_t* row = planes_[static_cast<size_t>(y) * INKS + i].get();
    if (row && (row[x >> 6] >> (x & 63) & 1)) ink |= static_cast<uint8_t>(1 << i);
  }
  return ink;
}

size_t Sheet::bytes() const {
  size_t n = planes_.size() * sizeof(planes_[0]);
  for (const auto& p : planes_)
    if (p) n += static_cast<size_t>(words_) * sizeof(uint64_t);
  return n;
}
