// Reading printed pages as a technician reads the paper, for the tests of
// the renderer and of the whole printing path (header only).
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "vprinter/png.h"

inline bool inked(const RgbImage& image, int x, int y) {
  const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
  return !(p[0] == 255 && p[1] == 255 && p[2] == 255);
}

// Left edges of the ink runs along one row of pixels.
inline std::vector<int> edges(const RgbImage& image, int y) {
  std::vector<int> out;
  for (int x = 0; x < image.width; ++x)
    if (inked(image, x, y) && (x == 0 || !inked(image, x - 1, y))) out.push_back(x);
  return out;
}

// The bytes of one row of pixels.  The tests are built without
// optimisation, so whole rows are compared with memcmp, not pixel by pixel:
// a sheet has thousands of rows of thousands of pixels.
inline const uint8_t* row_bytes(const RgbImage& image, int y) {
  return &image.rgb[static_cast<size_t>(y) * image.width * 3];
}

inline bool same_rows(const RgbImage& image, int y1, int y2) {
  return std::memcmp(row_bytes(image, y1), row_bytes(image, y2), static_cast<size_t>(image.width) * 3) == 0;
}

// Bands of consecutive rows that carry ink, top to bottom: [first, last].
inline std::vector<std::pair<int, int>> bands(const RgbImage& image) {
  std::vector<std::pair<int, int>> out;
  const std::vector<uint8_t> white(static_cast<size_t>(image.width) * 3, 255);
  bool in = false;
  for (int y = 0; y < image.height; ++y) {
    bool row = std::memcmp(row_bytes(image, y), white.data(), white.size()) != 0;
    if (row && !in) out.push_back({y, y});
    if (row) out.back().second = y;
    in = row;
  }
  return out;
}

// The ink runs along one row of pixels: [first, last] each.
inline std::vector<std::pair<int, int>> runs(const RgbImage& image, int y) {
  std::vector<std::pair<int, int>> out;
  for (int x = 0; x < image.width; ++x) {
    if (!inked(image, x, y)) continue;
    if (x == 0 || !inked(image, x - 1, y)) out.push_back({x, x});
    out.back().second = x;
  }
  return out;
}

// Twice the centre of each ink run along one row.
inline std::vector<int> centres(const RgbImage& image, int y) {
  std::vector<int> out;
  for (auto [first, last] : runs(image, y)) out.push_back(first + last);
  return out;
}

// A drawing lines up when every one of its rows has its lines centred in the
// same places: no block, ink or pass stands off the others (lines of
// different widths, as in the uni-d pattern, share their centres).  A row
// the same as the one above it has the same centres.
inline bool lines_up(const RgbImage& image, std::pair<int, int> band) {
  std::vector<int> first = centres(image, band.first);
  for (int y = band.first + 1; y <= band.second; ++y)
    if (!same_rows(image, y, y - 1) && centres(image, y) != first) return false;
  return true;
}
