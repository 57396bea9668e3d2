// The check patterns' print data as bytes, built from their documented
// commands, for the tests of the patterns, the renderer and its benchmark
// (header only: it is no part of the printer, nor of the host).
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace pattern_bytes {

using Bytes = std::vector<uint8_t>;

// Values arrive as int so that computed ones such as 0x80 + colour need no cast at the call; only
// the low eight bits of each are kept.
inline void put(Bytes& b, std::initializer_list<int> bytes) {
  for (int v : bytes) b.push_back(static_cast<uint8_t>(v));
}
inline void put_text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Unit, direction and dot size each go out as one byte, so they must fit in 0 to 255.
inline void pattern_setup(Bytes& b, int unit, int unidirectional, int dot_size) {
  put(b, {0x1B, 0x40, 0x1B, 0x2B, 0x01, 0x1B, 0x28, 0x47, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x55,
          0x01, 0x00, unit, 0x1B, 0x55, unidirectional, 0x1B, 0x28, 0x65, 0x02, 0x00, 0x00,
          dot_size});
}
inline void raster_begin(Bytes& b, int mode, int density) {
  put(b, {0x1B, 0x2E, mode, density, density, 0x01, 0x00, 0x00});
}
// The count goes out as 257 - count in one byte: a gap of 9 gives 248 (0xF8). A count of zero or
// less writes nothing, and one above 256 would wrap onto the byte of a shorter run.
inline void fill_run(Bytes& b, int count, int value) {
  if (count == 1) put(b, {0x22, 0x00, value});
  else if (count > 1) put(b, {0x22, (257 - count) & 0xFF, value});
}
// The count byte is 256 - n, one less than fill_run would write for n: 120 gives 136, the same
// bytes as fill_run(b, 121, 0x00).
inline void blank_run(Bytes& b, int n) { put(b, {0x22, (256 - n) & 0xFF, 0x00}); }
inline void dot_rule(Bytes& b, int count, int gap) {
  for (int i = 0; i < count; ++i) {
    fill_run(b, 1, 0x80);
    fill_run(b, gap, 0x00);
  }
}
inline void dot_group_24(Bytes& b, int count) {
  for (int i = 0; i < count; ++i) put(b, {0x24, 0x02, 0x00, 0x00, 0x08});
}
inline void dot_group_40(Bytes& b, int count) {
  for (int i = 0; i < count; ++i) put(b, {0x26, 0x04, 0x00, 0x00, 0x00, 0x00, 0x08});
}
// A null speed selects the formats with only a %d; otherwise the format must take a %s and then a
// %d. Text beyond 79 characters is cut.
inline void label(Bytes& b, const char* format, const char* speed, int value) {
  char text[80];
  if (speed) snprintf(text, sizeof text, format, speed, value);
  else snprintf(text, sizeof text, format, value);
  put_text(b, text);
  put(b, {0x0A});
}
inline void pattern_end(Bytes& b) { put(b, {0x0D, 0x0A, 0x1B, 0x40}); }

inline void gap_block(Bytes& b, int colour, int speed) {
  pattern_setup(b, 5, 1, 2);
  put(b, {0x1B, 0x28, 0x73, 0x01, 0x00, speed});
  raster_begin(b, 3, 5);
  // Colour 0 gives 0x80 and colour 1 gives 0x81.
  put(b, {0x80 + colour});
  dot_rule(b, 16, 9);
  blank_run(b, 120);
  dot_rule(b, 16, 9);
  blank_run(b, 120);
  dot_rule(b, 16, 9);
  for (int i = 0; i < 20; ++i) put(b, {0x62});
  put(b, {0xE3});
}
inline Bytes gap_pattern(int speed_cps, int value) {
  Bytes b;
  // Any speed other than 200 takes the second branch, here and in the label.
  int speed = speed_cps == 200 ? 0 : 2;
  label(b, speed_cps == 200 ? "   LQ Mode GAP Pattern : Data = %d"
                            : "   SLQ Mode GAP Pattern : Data = %d", nullptr, value);
  gap_block(b, 0, speed);
  gap_block(b, 1, speed);
  gap_block(b, 0, speed);
  pattern_end(b);
  return b;
}
inline Bytes gap_200_pattern(int value) { return gap_pattern(200, value); }
inline Bytes gap_100_pattern(int value) { return gap_pattern(100, value); }

inline Bytes bid_fast_pattern(int value) {
  Bytes b;
  label(b, "   %s Bi-d Check Pattern : Data = %d", "400CPS", value);
  pattern_setup(b, 20, 0, 0);
  raster_begin(b, 3, 20);
  put(b, {0x80});
  dot_group_24(b, 10);
  blank_run(b, 45);
  dot_group_24(b, 10);
  blank_run(b, 45);
  dot_group_24(b, 10);
  // The count comes first: 189 single bytes of 0x61.
  b.insert(b.end(), 189, 0x61);
  put(b, {0xE3});
  pattern_end(b);
  return b;
}

inline Bytes bid_200_pattern(int value) {
  Bytes b;
  label(b, "   %s Bi-d Check Pattern : Data = %d", "200CPS", value);
  pattern_setup(b, 10, 0, 0);
  raster_begin(b, 3, 10);
  put(b, {0x80});
  dot_group_40(b, 10);
  blank_run(b, 105);
  dot_group_40(b, 10);
  blank_run(b, 105);
  dot_group_40(b, 10);
  b.insert(b.end(), 381, 0x61);
  put(b, {0xE3});
  pattern_end(b);
  return b;
}

// Unlike pattern_setup, this sends no 0x1B 0x40, so the three blocks of unid_pattern follow each
// other without it.
inline void unid_block(Bytes& b, int unit) {
  put(b, {0x1B, 0x33, 0x1E, 0x1B, 0x28, 0x47, 0x01, 0x00, 0x01, 0x1B, 0x55, 0x01, 0x1B, 0x28,
          0x55, 0x01, 0x00, unit});
  raster_begin(b, 3, unit);
  put(b, {0x80});
  // Gap and blank change with the unit so that both blocks span the same width: a dot and its gap
  // take 4 columns at unit 10 and 2 at unit 20, 40 either way, and the blanks 118 and 59 columns,
  // 1180 either way.
  int gap = unit == 10 ? 3 : 1, blank = unit == 10 ? 117 : 58;
  dot_rule(b, 10, gap);
  blank_run(b, blank);
  dot_rule(b, 10, gap);
  blank_run(b, blank);
  dot_rule(b, 10, gap);
  b.insert(b.end(), unit == 10 ? 127 : 60, 0x61);
  put(b, {0xE3});
}
inline Bytes unid_pattern(int value) {
  Bytes b;
  label(b, "    Uni-d Check Pattern : Data = %d", nullptr, value);
  unid_block(b, 20);
  unid_block(b, 10);
  unid_block(b, 20);
  pattern_end(b);
  return b;
}

}  // namespace pattern_bytes
