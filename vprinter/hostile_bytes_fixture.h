// Print data built to make the renderer work as hard as it can per byte,
// for its tests (which check what comes out) and its benchmark (which checks
// the time per kilobyte).  Each input is about `bytes` long (header only: it
// is no part of the printer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/pattern_bytes_fixture.h"

namespace hostile_bytes {

using pattern_bytes::Bytes;
using pattern_bytes::put;

// ESC . mode h v 1 0 0 with its own dot width and row height (units).
inline void raster_block(Bytes& b, int mode, int h, int v) {
  put(b, {0x1B, 0x2E, mode, h, v, 0x01, 0x00, 0x00});
}

// The longest raster data command: 0x3F and 31 bytes of PackBits, 15 runs
// of 128 bytes of `value` and a no-op, 15360 dots.
inline void widest_row(Bytes& b, uint8_t value) {
  b.push_back(0x3F);
  for (int i = 0; i < 15; ++i) put(b, {0x81, value});
  b.push_back(0x80);
}

// A row as wide as PackBits allows, of alternating dots one pixel wide, then
// the paper moved 31 rows at a time: every move repeats the row 31 times.
inline Bytes replay(size_t bytes, int row_height) {
  Bytes b;
  raster_block(b, 3, 5, row_height);
  widest_row(b, 0xAA);
  while (b.size() < bytes) b.push_back(0x7F);
  return b;
}

// A new widest row after every one-row move: each data command is drawn,
// and kept for repeating, in full.
inline Bytes new_rows(size_t bytes) {
  Bytes b;
  raster_block(b, 3, 1, 1);
  while (b.size() < bytes) {
    widest_row(b, 0xAA);
    b.push_back(0x61);
  }
  return b;
}

// A move to the far right, then the widest raster data of the widest dots
// without a line advance: the head runs far beyond any sheet, and past a
// 32-bit position after about 18 KB.  Then one dot at the margin.
inline Bytes head_overflow(size_t bytes) {
  Bytes b;
  raster_block(b, 2, 255, 5);
  put(b, {0x52, 0xFF, 0xFF});
  while (b.size() + 8 < bytes) widest_row(b, 0xFF);
  put(b, {0x52, 0x00, 0x00, 0x22, 0x00, 0x80});
  return b;
}

// Text that never returns the carriage: glyphs far off the right edge.
inline Bytes text_off_sheet(size_t bytes) { return Bytes(bytes, 'W'); }

// Commands cut short or garbled, from a fixed seed: raster blocks ended by
// ESC, PackBits runs cut off, length fields past the data, stray bytes.
inline Bytes truncated(size_t bytes) {
  Bytes b;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  while (b.size() < bytes) {
    switch (next() % 6) {
      case 0: raster_block(b, 3, next() | 1, next() | 1); break;
      case 1: put(b, {0x20 + next() % 32, 0x81}); break;                  // a run without its byte
      case 2: put(b, {0x1B, 0x28, 0x55, 0xFF, 0x00}); break;              // a length past the data
      case 3: put(b, {0x60 + next() % 32, 0x52, next()}); break;          // a move cut short
      case 4: put(b, {0x1B, 0x2E, 0x03}); break;                          // a block header cut short
      default: b.push_back(next()); break;
    }
  }
  return b;
}

// Paper movement only: line feeds of the widest ESC 3 spacing, with one
// character a line, so that a sheet is put out every few bytes.
inline Bytes sheets(size_t bytes) {
  Bytes b;
  put(b, {0x1B, 0x33, 0xFF});
  while (b.size() < bytes) put(b, {'x', 0x0A});
  return b;
}

struct Case {
  const char* name;
  Bytes (*make)(size_t bytes);
};

inline Bytes replay_tall(size_t n) { return replay(n, 255); }
inline Bytes replay_short(size_t n) { return replay(n, 1); }

// The hostile inputs that print no more than a few sheets per kilobyte.
inline const Case CASES[] = {
    {"replay_short_rows", replay_short}, {"replay_tall_rows", replay_tall},
    {"new_rows", new_rows},              {"head_overflow", head_overflow},
    {"text_off_sheet", text_off_sheet},  {"truncated", truncated},
};

}  // namespace hostile_bytes
