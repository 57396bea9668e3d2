// The crop: a pass for where to cut (the inked box; the patterns' box
// takes a second, for the repeats), one to keep the rows of the part, and
// the enlargement written row by row (a page row stands for zoom rows of the picture, so each after the
// first is told as the same as the one above).
#include "vprinter/page_crop.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "vprinter/png.h"

bool page_paper(const PagePart& part, uint8_t index) {
  if (index >= part.colours) return false;
  const PngColour& c = part.palette[index];
  return c.r == 255 && c.g == 255 && c.b == 255;
}

std::vector<InkGroup> page_ink_groups(const std::vector<bool>& inked) {
  std::vector<InkGroup> groups;
  int paper = PATTERN_GROUP_GAP;  // columns of paper since the last ink
  for (int x = 0; x < static_cast<int>(inked.size()); x++) {
    if (!inked[x]) {
      paper++;
      continue;
    }
    if (paper >= PATTERN_GROUP_GAP) groups.push_back({x, x, false});
    groups.back().last = x;
    paper = 0;
  }
  return groups;
}

PageRegion page_patterns_region(const std::vector<InkBand>& bands) {
  PageRegion box;
  int left = -1, right = -1;
  for (const InkBand& band : bands) {
    if (band.groups.empty()) continue;
    left = left < 0 ? band.groups.front().first : std::min(left, band.groups.front().first);
    for (const InkGroup& g : band.groups)
      if (!g.repeat) right = std::max(right, g.last);
  }
  if (left < 0) return box;
  // Every group that begins inside the box is taken whole, which may reach
  // into groups of other bands.
  for (bool widened = true; widened;) {
    widened = false;
    for (const InkBand& band : bands)
      for (const InkGroup& g : band.groups)
        if (g.first <= right && g.last > right) right = g.last, widened = true;
  }
  box.x = left;
  box.width = right - left + 1;
  box.y = bands.front().top;
  box.height = bands.back().bottom - box.y + 1;
  return box;
}

namespace {

// Pass two of PATTERNS: which groups repeat their band's first, pixel for
// pixel (a group of another width cannot).
bool mark_repeats(const std::string& path, std::vector<InkBand>* bands, std::string* error) {
  for (InkBand& band : *bands) {
    const InkGroup& first = band.groups.front();
    for (size_t k = 1; k < band.groups.size(); k++)
      band.groups[k].repeat = band.groups[k].last - band.groups[k].first == first.last - first.first;
  }
  size_t b = 0;  // the band of the row, or the next one below it
  const auto compare = [&](int y, const uint8_t* row) {
    while (b < bands->size() && (*bands)[b].bottom < y) b++;
    if (b == bands->size() || y < (*bands)[b].top) return;
    std::vector<InkGroup>& groups = (*bands)[b].groups;
    for (size_t k = 1; k < groups.size(); k++)
      if (groups[k].repeat)
        groups[k].repeat = std::equal(row + groups[0].first, row + groups[0].last + 1, row + groups[k].first);
  };
  return png_read_rows(path, [](int, int) { return true; }, compare, error);
}

// Pass one: the box to cut for INK and PATTERNS.
bool find_box(const std::string& path, const PagePart& part, CropOf of, PageRegion* box, int* page_width,
              int* page_height, std::string* error) {
  int width = 0;
  int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
  std::vector<InkBand> bands;  // PATTERNS
  std::vector<bool> columns;   // of the band last begun: which carry ink
  const auto size = [&](int w, int h) {
    width = *page_width = w;
    *page_height = h;
    return true;
  };
  const auto find = [&](int y, const uint8_t* row) {
    int first = 0;
    while (first < width && page_paper(part, row[first])) first++;
    if (first == width) return;
    int last = width - 1;
    while (page_paper(part, row[last])) last--;
    if (y0 < 0) y0 = y;
    y1 = y;
    x0 = x0 < 0 ? first : std::min(x0, first);
    x1 = std::max(x1, last);
    if (of != CropOf::PATTERNS) return;
    if (bands.empty() || bands.back().bottom != y - 1) {
      if (!bands.empty()) bands.back().groups = page_ink_groups(columns);
      bands.push_back({y, y, {}});
      columns.assign(width, false);
    }
    bands.back().bottom = y;
    for (int x = first; x <= last; x++)
      if (!page_paper(part, row[x])) columns[x] = true;
  };
  if (!png_read_rows(path, size, find, error)) return false;
  *box = PageRegion{};
  if (y0 < 0) return true;
  if (of == CropOf::PATTERNS) {
    bands.back().groups = page_ink_groups(columns);
    if (!mark_repeats(path, &bands, error)) return false;
    *box = page_patterns_region(bands);
    return true;
  }
  *box = PageRegion{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  return true;
}

}  // namespace

PartRead page_read_part(const std::string& path, CropOf of, const PageRegion& region, long max_pixels,
                        PagePart* part, std::string* error) {
  *part = PagePart{};
  if (!png_read_palette(path, part->palette, &part->colours, error)) return PartRead::FAILED;
  PageRegion box = region;
  if (of != CropOf::REGION &&
      !find_box(path, *part, of, &box, &part->page_width, &part->page_height, error))
    return PartRead::FAILED;
  part->box = box;
  if (of != CropOf::REGION && box.width == 0) return PartRead::READ;

  // Its rows, once the page is known to hold the region and the region is
  // not too large to hold.
  enum { FITS, OUTSIDE, TOO_LARGE } fit = FITS;
  const auto size = [&](int w, int h) {
    part->page_width = w;
    part->page_height = h;
    if (box.width <= 0 || box.height <= 0 || box.x < 0 || box.y < 0 || box.x > w - box.width ||
        box.y > h - box.height)
      fit = OUTSIDE;
    else if (static_cast<long>(box.width) * box.height > max_pixels)
      fit = TOO_LARGE;
    else
      part->pixels.resize(static_cast<size_t>(box.width) * box.height);
    return fit == FITS;
  };
  bool wide_palette = false;
  const auto keep = [&](int y, const uint8_t* row) {
    if (y < box.y || y >= box.y + box.height) return;
    uint8_t* out = part->pixels.data() + static_cast<size_t>(y - box.y) * box.width;
    std::copy(row + box.x, row + box.x + box.width, out);
    for (int x = 0; x < box.width; x++)
      if (out[x] > 15) wide_palette = true;
  };
  if (!png_read_rows(path, size, keep, error)) {
    const std::string page = " (" + std::to_string(part->page_width) + " x " + std::to_string(part->page_height) + ")";
    const std::string xywh = std::to_string(box.x) + "," + std::to_string(box.y) + "," +
                             std::to_string(box.width) + "," + std::to_string(box.height);
    if (fit == OUTSIDE) *error = path + ": the region " + xywh + " does not lie within the page" + page;
    if (fit == TOO_LARGE) *error = path + ": the part " + xywh + " is too large to crop";
    return fit == OUTSIDE ? PartRead::OUTSIDE : PartRead::FAILED;
  }
  if (wide_palette) {
    *error = path + ": a page has at most 16 colours";
    return PartRead::FAILED;
  }
  return PartRead::READ;
}

bool page_part_png(const PagePart& part, int zoom, std::string* png, std::string* error) {
  zoom = std::max(1, zoom);
  const int w = part.box.width;
  const int h = part.box.height;
  // Which rows are all of colour 0 (a row of the picture that is told as
  // white).
  std::vector<bool> zero(h, true);
  for (int y = 0; y < h; y++) {
    const uint8_t* row = part.pixels.data() + static_cast<size_t>(y) * w;
    zero[y] = std::all_of(row, row + w, [](uint8_t i) { return i == 0; });
  }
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
    const uint8_t* row = part.pixels.data() + static_cast<size_t>(src) * w;
    for (int x = 0; x < out_width; x += 2) {
      const uint8_t left_pixel = row[x / zoom] & 0x0F;
      const uint8_t right_pixel = x + 1 < out_width ? row[(x + 1) / zoom] & 0x0F : 0;
      packed[x / 2] = static_cast<uint8_t>(left_pixel << 4 | right_pixel);
    }
    return PackedRow::FILLED;
  };
  return png_encode_packed(png, out_width, h * zoom, part.palette, rows, error);
}

bool page_crop(const std::string& path, int max_width, int min_zoom, int max_zoom, long max_pixels,
               PageCrop* crop, std::string* error) {
  *crop = PageCrop{};
  PagePart part;
  if (page_read_part(path, CropOf::INK, PageRegion{}, max_pixels, &part, error) != PartRead::READ) return false;
  if (part.box.width == 0) return true;
  const int least = std::max(1, min_zoom);
  const int zoom = std::clamp(max_width / part.box.width, least, std::max(least, max_zoom));
  crop->x = part.box.x;
  crop->y = part.box.y;
  crop->width = part.box.width;
  crop->height = part.box.height;
  crop->zoom = zoom;
  if (!page_part_png(part, zoom, &crop->png, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}
