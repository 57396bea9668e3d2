// The pattern primitives: each writes the exact bytes of one command of the
// printer's control language, setup and framing on the printer stream,
// raster commands on the byte path.  The stream's formatted writes rely on
// prn_printf sending every byte it formats: a "%c" of 0 is one 0x00 byte.
// ESC is written "\033".
#include "patterns/primitives.h"

#include <cstdarg>
#include <cstdint>
#include <string>

#include "link/forward.h"
#include "platform/format.h"
#include "platform/port.h"

namespace {

// Transfer commands inside a raster block: 0x20 + the number of data bytes.
constexpr int TRANSFER_2 = 0x22;
constexpr int TRANSFER_4 = 0x24;
constexpr int TRANSFER_6 = 0x26;
constexpr int MOVE_X = 0x52;
constexpr int ADVANCE = 0x60;
constexpr int COLOUR = 0x80;
constexpr int RASTER_END = 0xE3;
constexpr int ADVANCE_ONE = ADVANCE + 1;

// The longest run one PackBits count byte can describe.
constexpr int PACKBITS_MAX_RUN = 128;

// A byte with only its leftmost dot set.
constexpr int LEFT_DOT = 0x80;

// The dot groups: a transfer holding one PackBits literal whose last byte
// carries the single dot.
constexpr int DOT_GROUP_24[] = {TRANSFER_4, 0x02, 0x00, 0x00, 0x08};
constexpr int DOT_GROUP_40[] = {TRANSFER_6, 0x04, 0x00, 0x00, 0x00, 0x00, 0x08};

void put(int byte) { lpt_put_byte(static_cast<uint16_t>(byte & 0xFF)); }

}  // namespace

void pattern_setup(int unit, int unidirectional, int dot_size) {
  prn_printf("\033@");
  prn_printf("\033+%c", 1);
  prn_printf("\033(G");
  prn_printf("%c%c%c", 1, 0, 1);
  prn_printf("\033(U");
  prn_printf("%c%c%c", 1, 0, unit);
  prn_printf("\033U%c", unidirectional);
  prn_printf("\033(e");
  prn_printf("%c%c%c%c", 2, 0, 0, dot_size);
}

void raster_begin(int mode, int density) {
  prn_printf("\033.%c", mode);
  prn_printf("%c%c%c%c%c", density, density, 1, 0, 0);
}

void advance_rows_stream(int count) {
  for (int i = 0; i < count; i++) prn_printf("%c", ADVANCE_ONE);
}

void raster_end() { put(RASTER_END); }

void select_colour(int colour) { put(COLOUR + colour); }

void advance_rows(int n) { put(ADVANCE + n); }

void move_x(int x) {
  put(MOVE_X);
  put(x % 256);
  put(x / 256);
}

void fill_run(int count, int value) {
  for (; count > 0; count -= PACKBITS_MAX_RUN) {
    const int run = count < PACKBITS_MAX_RUN ? count : PACKBITS_MAX_RUN;
    put(TRANSFER_2);
    put(run == 1 ? 0 : 257 - run);  // literal of one byte, or repeat 1 - run
    put(value);
  }
}

void blank_run(int n) {
  put(TRANSFER_2);
  put(256 - n);
  put(0x00);
}

void dot_rule(int count, int gap) {
  for (int i = 0; i < count; i++) {
    fill_run(1, LEFT_DOT);
    fill_run(gap, 0x00);
  }
}

void dot_group_24(int count) {
  for (int i = 0; i < count; i++)
    for (int b : DOT_GROUP_24) put(b);
}

void dot_group_40(int count) {
  for (int i = 0; i < count; i++)
    for (int b : DOT_GROUP_40) put(b);
}

void pattern_label(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  prn_write(text.data(), text.size());
  prn_write("\n", 1);
}

void pattern_close() {
  put(0x0D);
  put(0x0A);
  prn_printf("\033@");
}
