// A part of a page in half blocks (told in page_cells.h).
#include "vprinter/page_cells.h"

#include <algorithm>
#include <climits>

#include "platform/termcaps.h"

namespace {

constexpr const char* UPPER_HALF = "\u2580";
constexpr const char* LOWER_HALF = "\u2584";
constexpr const char* FULL_BLOCK = "\u2588";
// Negative, so it can't collide with a palette index, which sample() reads from a uint8_t.
constexpr int PAPER = -1;
constexpr int PC_WHITE = 15;

// The PC palette's colours as a colour screen shows them, by PC number.
constexpr PngColour PC_RGB[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},  {170, 0, 0},     {170, 0, 170},
    {170, 85, 0},    {170, 170, 170}, {85, 85, 85},    {85, 85, 255},  {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};

// The PC colour nearest to `c`.
int pc_colour(const PngColour& c) {
  int best = 0;
  long best_distance = LONG_MAX;
  for (int i = 0; i < 16; i++) {
    const long dr = c.r - PC_RGB[i].r, dg = c.g - PC_RGB[i].g, db = c.b - PC_RGB[i].b;
    const long distance = dr * dr + dg * dg + db * db;
    // The strict comparison lets the lower PC number win a tie. Grey 128,128,128 is 5292 from
    // entry 7 and 5547 from entry 8, so it becomes 7.
    if (distance < best_distance) best = i, best_distance = distance;
  }
  return best;
}

// What half cell (hx, hy) shows: the palette index of the first ink among
// its page pixels, or PAPER (also below the part's last row).
int sample(const PagePart& part, const CellScale& s, int hx, int hy) {
  const int w = part.box.width, h = part.box.height;
  // The start rounds down and the end rounds up, so the range holds at least one pixel before
  // clipping. With shrink 3, hx 2 covers pixels 6 to 8; with zoom 3, hx 4 covers pixel 1 alone.
  const long x0 = static_cast<long>(hx) * s.shrink / s.zoom, y0 = static_cast<long>(hy) * s.shrink / s.zoom;
  const long x1 = std::min<long>(w, (static_cast<long>(hx + 1) * s.shrink + s.zoom - 1) / s.zoom);
  const long y1 = std::min<long>(h, (static_cast<long>(hy + 1) * s.shrink + s.zoom - 1) / s.zoom);
  for (long y = y0; y < y1; y++)
    for (long x = x0; x < x1; x++) {
      const uint8_t index = part.pixels[static_cast<size_t>(y) * w + x];
      if (!page_paper(part, index)) return index;
    }
  return PAPER;
}

}  // namespace

CellScale page_cells_fit(int width, int columns, int max_zoom) {
  CellScale scale;
  columns = std::max(1, columns);
  if (width <= columns) {
    // Width 30 in 80 columns gives zoom 2, if max_zoom allows it. The inner max keeps a zero width
    // from dividing by zero.
    scale.zoom = std::clamp(columns / std::max(1, width), 1, std::max(1, max_zoom));
    return scale;
  }
  // Rounded up so the result never exceeds the columns: width 100 in 80 gives shrink 2 and 50
  // cells.
  scale.shrink = (width + columns - 1) / columns;
  return scale;
}

std::string page_cells(const PagePart& part, const CellScale& scale, bool colour) {
  const CellScale s{std::max(1, scale.zoom), std::max(1, scale.shrink)};
  const long columns = (static_cast<long>(part.box.width) * s.zoom + s.shrink - 1) / s.shrink;
  const long halves = (static_cast<long>(part.box.height) * s.zoom + s.shrink - 1) / s.shrink;
  int pc[16];
  for (int i = 0; i < 16; i++) pc[i] = i < part.colours ? pc_colour(part.palette[i]) : 0;
  // PAPER must be tested before the mask, since -1 & 15 would pick entry 15. The mask keeps larger
  // indices inside pc.
  const auto pc_of = [&pc](int index) { return index == PAPER ? PC_WHITE : pc[index & 15]; };

  std::string out;
  // An odd number of halves still gets a full row; its lower half lies past the part and samples
  // as PAPER.
  for (long row = 0; row < (halves + 1) / 2; row++) {
    // Forgotten at each row, because termcaps_plain() ended the line before and its last look no
    // longer holds.
    Look now;
    bool known = false;
    for (long x = 0; x < columns; x++) {
      const int upper = sample(part, s, static_cast<int>(x), static_cast<int>(2 * row));
      const int lower = sample(part, s, static_cast<int>(x), static_cast<int>(2 * row + 1));
      if (!colour) {
        out += upper == PAPER ? (lower == PAPER ? " " : LOWER_HALF) : (lower == PAPER ? UPPER_HALF : FULL_BLOCK);
        continue;
      }
      const Look look = termcaps_look(pc_of(upper), pc_of(lower), false);
      out += termcaps_change(now, known, look);
      now = look;
      known = true;
      out += UPPER_HALF;
    }
    if (colour) out += termcaps_plain();
    out += '\n';
  }
  return out;
}
