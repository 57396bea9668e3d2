// Tests of the sheet: rows of the same dots share one plane, a row written
// afterwards changes alone, and whatever is laid, filled and set in any
// order reads back and packs as a plain byte-per-pixel picture of the same
// operations would.
#include "vprinter/sheet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t POINTER = sizeof(uint64_t*);

// What one plane of a sheet of `width` pixels costs, its count included.
size_t plane_bytes(int width) { return ((static_cast<size_t>(width) + 63) / 64 + 1) * 8; }
size_t table_bytes(const Sheet& sheet) {
  return static_cast<size_t>(sheet.height()) * Sheet::INKS * POINTER;
}

RowMask mask_of(int width, std::initializer_list<std::pair<int, int>> runs) {
  RowMask m;
  m.reset(width);
  for (auto [x0, x1] : runs) m.set(x0, x1);
  return m;
}

// The sheet's rows as palette indices, one byte a pixel.
std::vector<uint8_t> row_of(const Sheet& sheet, int y) {
  std::vector<uint8_t> r(static_cast<size_t>(sheet.width()));
  for (int x = 0; x < sheet.width(); ++x) r[static_cast<size_t>(x)] = sheet.at(x, y);
  return r;
}

// A replay as the renderer does it: one row of dots laid band after band
// down the sheet, and again on bands it already covers.
TEST(Sheet, AReplayedRowCostsOnePlaneWhateverItsHeight) {
  Sheet sheet(5952, 8418);
  const RowMask dots = mask_of(5952, {{0, 1}, {2, 3}, {100, 3000}, {5950, 5952}});
  int end = 100;
  for (; end + 51 <= 8100; end += 51) sheet.lay(dots, 0, end, end + 51);
  for (int y = 100; y + 51 <= end; y += 102) sheet.lay(dots, 0, y, y + 51);
  EXPECT_EQ(sheet.bytes(), table_bytes(sheet) + plane_bytes(5952));
  // More dots on the whole band, then on a part of it: one plane for each
  // set of rows that hold the same dots.
  sheet.lay(mask_of(5952, {{4000, 4001}}), 0, 100, end);
  EXPECT_EQ(sheet.bytes(), table_bytes(sheet) + plane_bytes(5952));
  sheet.lay(mask_of(5952, {{4002, 4003}}), 0, 200, 300);
  EXPECT_EQ(sheet.bytes(), table_bytes(sheet) + 2 * plane_bytes(5952));
  EXPECT_EQ(sheet.at(4002, 250), 1);
  EXPECT_EQ(sheet.at(4002, 300), 0);
  EXPECT_EQ(sheet.at(4000, 300), 1);
  // The same dots in another ink are another plane, and nothing more.
  sheet.lay(dots, 3, 0, 8418);
  EXPECT_EQ(sheet.bytes(), table_bytes(sheet) + 3 * plane_bytes(5952));
  sheet.clear();
  EXPECT_TRUE(sheet.blank());
  EXPECT_EQ(sheet.bytes(), table_bytes(sheet));
}

// Rows [10, 1010) share one plane; each way of writing one of them again
// changes that row alone, and the rows around it still pack as repeats.
TEST(Sheet, ARowWrittenInASharedRangeChangesAlone) {
  constexpr int W = 200, H = 1100, Y = 500;
  const RowMask band = mask_of(W, {{3, 9}, {64, 130}});
  struct Case {
    const char* name;
    void (*write)(Sheet& sheet);
    std::vector<std::pair<int, uint8_t>> changed;  // (x, inks) on row Y
  };
  const Case cases[] = {
      {"fill", [](Sheet& s) { s.fill(150, 152, Y, Y + 1, 1 | 4); }, {{150, 5}, {151, 5}}},
      {"lay", [](Sheet& s) { s.lay(mask_of(W, {{10, 11}}), 0, Y, Y + 1); }, {{10, 1}}},
      {"set_row",
       [](Sheet& s) {
         std::vector<uint8_t> indices(W, 0);
         indices[0] = 8;
         indices[199] = 3;
         s.set_row(Y, indices.data());
       },
       {{0, 8}, {199, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet sheet(W, H);
    sheet.lay(band, 0, 10, 1010);
    ASSERT_EQ(sheet.bytes(), table_bytes(sheet) + plane_bytes(W));
    const std::vector<uint8_t> before = row_of(sheet, Y);
    c.write(sheet);
    std::vector<uint8_t> expected = before;
    for (auto [x, ink] : c.changed) expected[static_cast<size_t>(x)] = ink;
    EXPECT_EQ(row_of(sheet, Y), expected);
    for (int y : {10, Y - 1, Y + 1, 1009}) EXPECT_EQ(row_of(sheet, y), before) << "row " << y;
    EXPECT_EQ(sheet.at(3, 9), 0);
    EXPECT_EQ(sheet.at(3, 1010), 0);

    std::vector<uint8_t> out((W + 1) / 2);
    // And so they say for runs of rows.
    int rows = 0;
    EXPECT_EQ(sheet.pack_row(0, out.data(), &rows), PackedRow::WHITE);
    EXPECT_EQ(rows, 10);
    EXPECT_EQ(sheet.pack_row(11, out.data(), &rows), PackedRow::SAME);
    EXPECT_EQ(rows, Y - 11);
    EXPECT_EQ(sheet.pack_row(Y + 2, out.data(), &rows), PackedRow::SAME);
    EXPECT_EQ(rows, 1010 - (Y + 2));
    EXPECT_EQ(sheet.pack_row(1010, out.data(), &rows), PackedRow::WHITE);
    EXPECT_EQ(rows, H - 1010);
    EXPECT_EQ(sheet.pack_row(9, out.data()), PackedRow::WHITE);
    EXPECT_EQ(sheet.pack_row(10, out.data()), PackedRow::FILLED);
    for (int y : {11, Y - 1, Y + 2, 1009})
      EXPECT_EQ(sheet.pack_row(y, out.data()), PackedRow::SAME) << "row " << y;
    EXPECT_EQ(sheet.pack_row(Y, out.data()), PackedRow::FILLED);
    EXPECT_EQ(sheet.pack_row(Y + 1, out.data()), PackedRow::FILLED);
    EXPECT_EQ(sheet.pack_row(1010, out.data()), PackedRow::WHITE);
  }
}

// Rows that hold the same dots in planes of their own still pack as
// repeats: the sheet compares the dots when the planes differ.
TEST(Sheet, RowsOfTheSameDotsInPlanesOfTheirOwnPackAsRepeats) {
  Sheet sheet(100, 10);
  sheet.fill(5, 6, 2, 3, 2);
  sheet.fill(7, 8, 3, 4, 2);  // the row above holds other dots: a plane of its own
  sheet.fill(5, 6, 3, 4, 2);
  sheet.fill(7, 8, 2, 3, 2);
  std::vector<uint8_t> out(50);
  EXPECT_EQ(sheet.pack_row(2, out.data()), PackedRow::FILLED);
  EXPECT_EQ(sheet.pack_row(3, out.data()), PackedRow::SAME);
  EXPECT_EQ(sheet.bytes(), table_bytes(sheet) + 2 * plane_bytes(100));
}

// The model every operation is checked against: one byte of inks a pixel.
struct Picture {
  int width, height;
  std::vector<uint8_t> inks;

  uint8_t* row(int y) { return inks.data() + static_cast<size_t>(y) * width; }
  void fill(int x0, int x1, int y0, int y1, uint8_t ink) {
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) row(y)[x] |= ink;
  }
};

// Every pixel of the sheet as in the model, and every row packed as png.h
// asks for it: WHITE for a row without ink, SAME for one with the inks of
// the row above, otherwise all its bytes filled.  And never more planes
// than rows and inks with ink.
void expect_as_picture(const Sheet& sheet, Picture& pic) {
  const size_t row_bytes = (static_cast<size_t>(pic.width) + 1) / 2;
  size_t inked_planes = 0;
  for (int y = 0; y < pic.height; ++y) {
    const uint8_t* want = pic.row(y);
    uint8_t inks = 0;
    for (int x = 0; x < pic.width; ++x) {
      ASSERT_EQ(sheet.at(x, y), want[x]) << "pixel " << x << ", " << y;
      inks |= want[x];
    }
    for (int p = 0; p < Sheet::INKS; ++p) inked_planes += (inks >> p) & 1;
    std::vector<uint8_t> out(row_bytes, 0xEE);
    int rows = 0;
    const PackedRow got = sheet.pack_row(y, out.data(), &rows);
    const bool same = y > 0 && std::equal(want, want + pic.width, pic.row(y - 1));
    if (!inks || same) {
      ASSERT_EQ(got, inks ? PackedRow::SAME : PackedRow::WHITE) << "row " << y;
      // The rows it says are as row y are, on the sheet.
      ASSERT_GE(rows, 1) << "row " << y;
      ASSERT_LE(y + rows, pic.height) << "row " << y;
      for (int r = y + 1; r < y + rows; ++r)
        ASSERT_TRUE(std::equal(want, want + pic.width, pic.row(r))) << "rows " << y << " to " << r;
    } else {
      ASSERT_EQ(got, PackedRow::FILLED) << "row " << y;
      for (int x = 0; x < pic.width; ++x)
        ASSERT_EQ(out[static_cast<size_t>(x / 2)] >> (x % 2 ? 0 : 4) & 0x0F, want[x]) << x << ", " << y;
      if (pic.width % 2) {
        ASSERT_EQ(out[row_bytes - 1] & 0x0F, 0) << "row " << y;
      }
    }
  }
  EXPECT_LE(sheet.bytes(), table_bytes(sheet) + inked_planes * plane_bytes(pic.width));
  // inks() names every ink on the sheet, so a sheet it calls black alone is.
  uint8_t all = 0;
  for (uint8_t ink : pic.inks) all |= ink;
  ASSERT_EQ(all & ~sheet.inks(), 0);
  if (sheet.inks() & ~INK_BLACK) return;
  // Black alone also packs one bit a pixel, leftmost highest, the bits past
  // the width clear.
  const size_t bit_bytes = (static_cast<size_t>(pic.width) + 7) / 8;
  for (int y = 0; y < pic.height; ++y) {
    std::vector<uint8_t> out(bit_bytes, 0xEE);
    if (sheet.pack_row(y, out.data(), nullptr, 1) != PackedRow::FILLED) continue;
    for (int x = 0; x < static_cast<int>(bit_bytes) * 8; ++x)
      ASSERT_EQ(out[static_cast<size_t>(x / 8)] >> (7 - x % 8) & 1, x < pic.width ? pic.row(y)[x] : 0)
          << x << ", " << y;
  }
}

// Random fills, lays over random ranges of one mask again and again (as a
// replay lays it) and now and then of a new one, set_row and clear, on a
// sheet whose width is no multiple of 64: after each, the sheet reads and
// packs as the model: in any inks, and in black alone.
TEST(Sheet, AnyOrderOfWritesReadsAndPacksAsABytePerPixelPicture) {
  constexpr int W = 141, H = 48;
  std::mt19937 rng(2024);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 60; ++round) {
    const bool black_alone = round % 2 == 1;
    const uint8_t inks = black_alone ? INK_BLACK : 15;
    Sheet sheet(W, H);
    Picture pic{W, H, std::vector<uint8_t>(static_cast<size_t>(W) * H, 0)};
    RowMask mask;
    std::vector<uint8_t> dots(W, 0);  // the mask's pixels
    auto new_mask = [&] {
      mask.reset(W);
      std::fill(dots.begin(), dots.end(), 0);
      for (int runs = 1 + pick(3); runs > 0; --runs) {
        const int x0 = pick(W), x1 = std::min(W, x0 + 1 + pick(70));
        mask.set(x0, x1);
        std::fill(dots.begin() + x0, dots.begin() + x1, 1);
      }
    };
    new_mask();
    for (int op = 0; op < 40; ++op) {
      const int y0 = pick(H + 10) - 5, y1 = y0 + pick(H / 2);
      SCOPED_TRACE("round " + std::to_string(round) + " op " + std::to_string(op));
      switch (pick(10)) {
        case 0: case 1: {
          const int x0 = pick(W + 20) - 10, x1 = x0 + pick(90);
          const uint8_t ink = static_cast<uint8_t>(pick(16) & inks);
          sheet.fill(x0, x1, y0, y1, ink);
          pic.fill(x0, x1, y0, y1, ink);
          break;
        }
        case 2:
          new_mask();
          [[fallthrough]];
        case 3: case 4: case 5: case 6: {
          const int p = pick(10) < 7 || black_alone ? 0 : pick(Sheet::INKS);
          sheet.lay(mask, p, y0, y1);
          for (int x = 0; x < W; ++x)
            if (dots[static_cast<size_t>(x)]) pic.fill(x, x + 1, y0, y1, static_cast<uint8_t>(1 << p));
          break;
        }
        case 7: case 8: {
          std::vector<uint8_t> indices(W, 0);
          for (int n = pick(6); n > 0; --n) {
            const int x0 = pick(W), x1 = std::min(W, x0 + 1 + pick(40));
            std::fill(indices.begin() + x0, indices.begin() + x1, static_cast<uint8_t>(pick(16) & inks));
          }
          const int y = pick(H);
          sheet.set_row(y, indices.data());
          for (int x = 0; x < W; ++x) pic.row(y)[x] |= indices[static_cast<size_t>(x)];
          break;
        }
        default:
          if (pick(4) == 0) {
            sheet.clear();
            std::fill(pic.inks.begin(), pic.inks.end(), 0);
          }
          break;
      }
      expect_as_picture(sheet, pic);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
