// The screen interpreter on any text: the ANSI stream and direct output in
// any mix (a printer's reply or a file name reaches the screen through
// them).  The cursor stays on the 80 x 25 screen and every colour stays in
// its palette.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/terminal.h"

namespace {

void check_cursor(const ScreenModel& m) {
  FUZZ_CHECK(m.col >= 1 && m.col <= SCREEN_COLS);
  FUZZ_CHECK(m.row >= 1 && m.row <= SCREEN_ROWS);
}

void check_screen(const ScreenModel& m) {
  check_cursor(m);
  FUZZ_CHECK(m.ansi.fg < 8 && m.ansi.bg < 8);
  FUZZ_CHECK(m.direct_fg < 16 && m.direct_bg < 16);
  for (const auto& row : m.cells)
    for (const Cell& c : row) {
      FUZZ_CHECK(c.fg < 16 && c.bg < 16);
      FUZZ_CHECK(c.ansi_fg < 8 && c.ansi_bg < 8);
    }
}

}  // namespace

// The input is a series of operations: a byte choosing the operation, a
// length byte, and that many bytes of text (or the operation's arguments).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  screen_reset();
  size_t i = 0;
  while (i + 2 <= size) {
    const uint8_t op = data[i] % 4;
    size_t n = data[i + 1];
    i += 2;
    if (n > size - i) n = size - i;
    const std::string_view text(reinterpret_cast<const char*>(data + i), n);
    switch (op) {
      case 0: ansi_write(text); break;
      case 1: direct_write(text); break;
      case 2:
        if (n >= 1) direct_set_colours(data[i] & 15, data[i] >> 4);
        break;
      case 3:
        if (n >= 2) cursor_goto(1 + data[i] % SCREEN_COLS, 1 + data[i + 1] % SCREEN_ROWS);
        break;
    }
    i += n;
    check_cursor(screen_model());
    int col = 0, row = 0;
    cursor_where(&col, &row);
    FUZZ_CHECK(col == screen_model().col && row == screen_model().row);
  }
  // What is left is one more piece of the ANSI stream: an escape sequence cut
  // off by the end of the input stays pending without harm.
  ansi_write(std::string_view(reinterpret_cast<const char*>(data + i), size - i));
  check_screen(screen_model());
  return 0;
}
