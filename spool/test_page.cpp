// The test page, drawn in raster mode 2 at 1/360 inch: every distance below
// is in those dots.  A raster row is put together from moves (0x52) and
// PackBits runs (0x20 + n), and 0x61 moves to the next row.
#include "spool/test_page.h"

#include <algorithm>
#include <string>

const SpoolPage SPOOL_PAGES[4] = {
    {"pln2.spl", "Vireon TINTA 7410", "A4 Plain Paper", 210, 297, 32},
    {"pln3.spl", "Vireon TINTA 9600", "A4 Plain Paper", 210, 297, 48},
    {"pht2b4.spl", "Vireon TINTA 7410", "B4 Photo Quality Ink Jet Paper", 257, 364, 32},
    {"pht3a3.spl", "Vireon TINTA 9600", "A3 Photo Quality Ink Jet Paper", 297, 420, 48},
};

namespace {

constexpr int DPI = 360;
constexpr int UNIT = 3600 / DPI;  // ESC ( U: the unit in 1/3600 inch
constexpr int MARGINS_DOTS = DPI / 4;  // both side margins together

// Colour numbers of 0x80 + c, in the order the page shows them.
constexpr uint8_t BLACK = 0, CYAN = 2, MAGENTA = 1, YELLOW = 4;
constexpr uint8_t INKS[4] = {BLACK, CYAN, MAGENTA, YELLOW};

// A mixed bar is printed once for each ink in it.
struct Bar {
  uint8_t inks[2];
  int count;
};
constexpr Bar BARS[7] = {
    {{BLACK}, 1}, {{CYAN}, 1}, {{MAGENTA}, 1}, {{YELLOW}, 1},
    {{MAGENTA, YELLOW}, 2}, {{CYAN, YELLOW}, 2}, {{CYAN, MAGENTA}, 2},
};

class Page {
 public:
  std::vector<uint8_t> bytes;

  void put(uint8_t b) { bytes.push_back(b); }
  void put(const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
  void line(const std::string& text) {
    put(text);
    put(0x0D);
    put(0x0A);
  }

  // ESC @, graphics mode, the unit, printing in one direction.
// GCC 12 at -O2 sees the vector's growth, inlined here, write into a region
// of size 0 (a false -Wstringop-overflow of libstdc++ 12).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
  void setup() {
    put("\x1B@");
    put({'\x1B', '(', 'G', '\x01', '\x00', '\x01'});
    put({'\x1B', '(', 'U', '\x01', '\x00', static_cast<char>(UNIT)});
    put({'\x1B', 'U', '\x01'});
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  void raster_begin() {
    put({'\x1B', '.', '\x02', static_cast<char>(UNIT), static_cast<char>(UNIT), '\x01', '\x00',
         '\x00'});
  }
  void raster_end() { put(0xE3); }
  void colour(uint8_t c) { put(static_cast<uint8_t>(0x80 + c)); }
  void move_x(int x) {
    put(0x52);
    put(static_cast<uint8_t>(x & 0xFF));
    put(static_cast<uint8_t>(x >> 8));
  }
  // `count` bytes of `value`, as PackBits repeat runs of at most 128.
  void fill(int count, uint8_t value) {
    while (count > 0) {
      const int run = std::min(count, 128);
      put(0x22);
      put(static_cast<uint8_t>(run == 1 ? 0 : 257 - run));
      put(value);
      count -= run;
    }
  }
  void rows(int n) {
    for (; n > 0; n -= std::min(n, 31)) put(static_cast<uint8_t>(0x60 + std::min(n, 31)));
  }

 private:
  void put(std::initializer_list<char> sequence) {
    for (char c : sequence) put(static_cast<uint8_t>(c));
  }
};

int dots_across(const SpoolPage& page) { return page.width_mm * DPI * 10 / 254 - MARGINS_DOTS; }

// Each nozzle of each colour prints a short dash; the dashes step right in
// eight columns, so a missing nozzle shows as a gap in its staircase.
void nozzle_check(Page& p, const SpoolPage& page) {
  const int group = dots_across(page) / 4;
  for (int n = 0; n < page.nozzles; n++) {
    for (int c = 0; c < 4; c++) {
      p.colour(INKS[c]);
      p.move_x(c * group + (n % 8) * (group / 9));
      p.fill(3, 0xFF);
    }
    p.rows(1);
  }
}

// Solid bars side by side, the full height of `height` rows.
void colour_bars(Page& p, const SpoolPage& page, int height) {
  const int bar_bytes = dots_across(page) / 8 / 7 - 2;
  for (int row = 0; row < height; row++) {
    for (int b = 0; b < 7; b++) {
      for (int i = 0; i < BARS[b].count; i++) {
        p.colour(BARS[b].inks[i]);
        p.move_x(b * (bar_bytes + 2) * 8);
        p.fill(bar_bytes, 0xFF);
      }
    }
    p.rows(1);
  }
}

}  // namespace

std::vector<uint8_t> build_test_page(const SpoolPage& page) {
  Page p;
  p.setup();
  p.line(std::string("ORMEK ") + page.model + "  test pattern");
  p.line(page.paper);
  p.line("");
  p.line("Nozzle check: black, cyan, magenta, yellow");

  p.raster_begin();
  nozzle_check(p, page);
  p.raster_end();
  p.line("");
  p.line("");
  p.line("Colour bars: K C M Y R G B");

  p.raster_begin();
  colour_bars(p, page, page.height_mm * DPI * 10 / 254 / 12);
  p.raster_end();
  p.line("");
  p.line(std::string(page.model) + " / " + page.paper + " / end of test pattern");
  p.put(0x0C);
  p.put("\x1B@");
  return p.bytes;
}
