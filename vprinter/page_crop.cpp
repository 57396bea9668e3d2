// The crop: one pass for the inked box, one to keep its rows, and the
// enlargement written row by row (a page row stands for zoom rows of the
// picture, so each after the first is told as the same as the one above).
#include "vprinter/page_crop.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vprinter/png.h"

bool page_crop(const std::string& path, int max_width, int min_zoom, int max_zoom, long max_pixels,
               PageCrop* crop, std::string* error) {
  *crop = PageCrop{};
  PngColour palette[16] = {};
  int colours = 0;
  if (!png_read_palette(path, palette, &colours, error)) return false;
  bool ink[256] = {};
  for (int i = 0; i < 256; i++)
    ink[i] = i >= colours || palette[i].r != 255 || palette[i].g != 255 || palette[i].b != 255;

  // The inked box.
  int width = 0;
  int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
  const auto size = [&](int w, int) {
    width = w;
    return true;
  };
  const auto find = [&](int y, const uint8_t* row) {
    int first = 0;
    while (first < width && !ink[row[first]]) first++;
    if (first == width) return;
    int last = width - 1;
    while (!ink[row[last]]) last--;
    if (y0 < 0) y0 = y;
    y1 = y;
    x0 = x0 < 0 ? first : std::min(x0, first);
    x1 = std::max(x1, last);
  };
  if (!png_read_rows(path, size, find, error)) return false;
  if (y0 < 0) return true;
  const int w = x1 - x0 + 1;
  const int h = y1 - y0 + 1;
  if (static_cast<long>(w) * h > max_pixels) {
    *error = path + ": the inked part is too large to crop (" + std::to_string(w) + " x " + std::to_string(h) +
             " pixels)";
    return false;
  }

  // Its rows, and which of them are all of colour 0 (a row of the picture
  // that is told as white).
  std::vector<uint8_t> box(static_cast<size_t>(w) * h);
  std::vector<bool> zero(h, true);
  bool wide_palette = false;
  const auto keep = [&](int y, const uint8_t* row) {
    if (y < y0 || y > y1) return;
    uint8_t* out = box.data() + static_cast<size_t>(y - y0) * w;
    std::copy(row + x0, row + x0 + w, out);
    for (int x = 0; x < w; x++) {
      if (out[x] != 0) zero[y - y0] = false;
      if (out[x] > 15) wide_palette = true;
    }
  };
  if (!png_read_rows(path, size, keep, error)) return false;
  if (wide_palette) {
    *error = path + ": a page has at most 16 colours";
    return false;
  }

  const int least = std::max(1, min_zoom);
  const int zoom = std::clamp(max_width / w, least, std::max(least, max_zoom));
  crop->x = x0;
  crop->y = y0;
  crop->width = w;
  crop->height = h;
  crop->zoom = zoom;
  const int out_width = w * zoom;
  const auto rows = [&](int y, uint8_t* packed, int* vouched) {
    const int src = y / zoom;
    const int left = zoom - y % zoom;  // rows of the picture this page row still gives
    if (zero[src]) {
      if (vouched) *vouched = left;
      return PackedRow::WHITE;
    }
    if (y % zoom != 0) {
      if (vouched) *vouched = left;
      return PackedRow::SAME;
    }
    const uint8_t* row = box.data() + static_cast<size_t>(src) * w;
    for (int x = 0; x < out_width; x += 2) {
      const uint8_t left_pixel = row[x / zoom] & 0x0F;
      const uint8_t right_pixel = x + 1 < out_width ? row[(x + 1) / zoom] & 0x0F : 0;
      packed[x / 2] = static_cast<uint8_t>(left_pixel << 4 | right_pixel);
    }
    return PackedRow::FILLED;
  };
  if (!png_encode_packed(&crop->png, out_width, h * zoom, palette, rows, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}
