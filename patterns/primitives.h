// The building blocks of every check pattern: the two paths that carry
// pattern bytes to the printer, and the small commands of its control
// language from which the patterns are drawn.
//
// The printer stream is the DOS printer device (prn_printf / prn_write of
// platform/port.h); the byte path is lpt_put_byte (link/forward.h).  Both end
// on the same port, so the printer receives the bytes of the two in exactly
// the order the program produces them, and the patterns mix them freely.
// No primitive looks at a result.
#pragma once

// Setup and framing, on the printer stream.

// ESC @, ESC + 1, ESC ( G 1 0 1, ESC ( U 1 0 unit, ESC U unidirectional,
// ESC ( e 2 0 0 dot_size: the printer initialised for raster graphics.
void pattern_setup(int unit, int unidirectional, int dot_size);
// ESC . mode density density 1 0 0: opens a raster block.  The density is
// the unit of the setup before it.
void raster_begin(int mode, int density);
// 0x61 `count` times: one raster row down per byte, through the stream.
void advance_rows_stream(int count);

// Commands inside a raster block, on the byte path.

// The printer's colour numbers, for select_colour: the black head, and the
// magenta and cyan inks of the color head.
constexpr int BLACK = 0;
constexpr int MAGENTA = 1;
constexpr int CYAN = 2;

void raster_end();                  // 0xE3: closes the raster block
void select_colour(int colour);     // 0x80 + colour
void advance_rows(int n);           // 0x60 + n: n raster rows down
void move_x(int x);                 // 0x52, x low, x high: horizontal position
// One transfer (0x22) holding one PackBits run of exactly `count` bytes of
// `value`; a count of 1 is sent as a literal so that the transfer always
// carries two bytes.  A count of 0 or less sends nothing; a count above 128,
// more than one run can hold, is sent as several transfers.
void fill_run(int count, int value);
// 0x22, 256 - n, 0x00: a repeat run of n + 1 blank bytes (not n); the
// spacing of the gap, bi-d and uni-d patterns is built on that extra byte.
void blank_run(int n);
// `count` times a byte with only its leftmost dot set, then `gap` blank bytes.
void dot_rule(int count, int gap);
// `count` times the literal 00 00 08: one dot in every three bytes.
void dot_group_24(int count);
// `count` times the literal 00 00 00 00 08: one dot in every five bytes.
void dot_group_40(int count);

// Text and line ends.

// A pattern's label: `text` on the printer stream, then "\n" as a write of
// its own.
void pattern_label(const char* format, ...) __attribute__((format(printf, 1, 2)));
// After a raster block: 0x0D 0x0A on the byte path, then ESC @ on the
// stream, which leaves the printer at its defaults for what comes next.
void pattern_close();
