// Reading printed pages as a technician reads the paper, for the tests of
// the renderer and of the whole printing path (header only).
#pragma once

#include <cstdint>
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

// Bands of consecutive rows that carry ink, top to bottom: [first, last].
inline std::vector<std::pair<int, int>> bands(const RgbImage& image) {
  std::vector<std::pair<int, int>> out;
  bool in = false;
  for (int y = 0; y < image.height; ++y) {
    bool row = !edges(image, y).empty();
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
// different widths, as in the uni-d pattern, share their centres).
inline bool lines_up(const RgbImage& image, std::pair<int, int> band) {
  std::vector<int> first = centres(image, band.first);
  for (int y = band.first + 1; y <= band.second; ++y)
    if (centres(image, y) != first) return false;
  return true;
}
