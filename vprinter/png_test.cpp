// Tests of the page pictures: what is written reads back exactly, whichever
// rows the writer copies from its made-once blocks (white rows, rows that
// repeat the one above) and whichever it compresses; and what a reader
// refuses in a picture's place.
#include "vprinter/png.h"
#include "vprinter/page_store.h"
#include "vprinter/sheet.h"
#include "vprinter/state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class PngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/png_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

// Every colour black: these pictures are read for their rows, not their colours.
const PngColour BLACK_PALETTE[16] = {};

// Rows of an image described by one letter each: w white, s the same as
// the row above, n a new row of its own (a pattern from the row number).
IndexedImage image_of(int width, const std::string& rows) {
  IndexedImage image;
  image.width = width;
  image.height = static_cast<int>(rows.size());
  image.pixels.assign(static_cast<size_t>(width) * rows.size(), 0);
  for (size_t y = 0; y < rows.size(); ++y) {
    uint8_t* row = &image.pixels[y * width];
    if (rows[y] == 's' && y > 0) memcpy(row, row - width, width);
    if (rows[y] == 'n')
      for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 3) % 5 == 0 ? (x + y) % 16 : 0);
  }
  return image;
}

// The row source as the sheet gives it: WHITE and SAME said, not packed.
PackedRow source(const IndexedImage& image, int y, uint8_t* out) {
  const size_t w = static_cast<size_t>(image.width);
  const uint8_t* row = &image.pixels[y * w];
  bool white = true;
  for (size_t x = 0; x < w; ++x) white = white && row[x] == 0;
  if (white) return PackedRow::WHITE;
  if (y > 0 && memcmp(row, row - w, w) == 0) {
    bool above_white = true;
    for (size_t x = 0; x < w; ++x) above_white = above_white && (row - w)[x] == 0;
    if (!above_white) return PackedRow::SAME;
  }
  for (size_t x = 0; x < w; x += 2)
    out[x / 2] = static_cast<uint8_t>(row[x] << 4 | (x + 1 < w ? row[x + 1] : 0));
  return PackedRow::FILLED;
}

// The same, saying too how many rows from y on are as it says (past the
// end of the picture for the last run).
PackedRow source_of_runs(const IndexedImage& image, int y, uint8_t* out, int* rows) {
  const PackedRow said = source(image, y, out);
  if (said == PackedRow::FILLED) return said;
  std::vector<uint8_t> scratch((image.width + 1) / 2);
  int n = 1;
  while (y + n < image.height && source(image, y + n, scratch.data()) == said) ++n;
  *rows = y + n == image.height ? n + 100 : n;
  return said;
}

std::string file_bytes(const std::string& path) {
  std::string bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

TEST_F(PngTest, EveryMixOfWhiteRepeatedAndNewRowsReadsBackExactly) {
  const struct {
    int width;
    std::string rows;
  } cases[] = {
      {1, "nwsn"},
      {7, "wwwnssswnsnwww"},
      {64, "n" + std::string(1000, 's') + "w" + std::string(777, 'w') + "nn"},
      {5952, std::string(300, 'w') + "n" + std::string(257, 's') + "nwnsw"},
      {33, std::string(4097, 'w')},  // nothing but copied blocks
  };
  for (const auto& c : cases) {
    const IndexedImage image = image_of(c.width, c.rows);
    std::string told_bytes;
    // The source says WHITE and SAME row by row, or for runs of rows, or
    // packs every row.
    for (const char* mode : {"told", "runs", "packed"}) {
      const bool told = mode[0] == 't';
      const std::string path = dir_ + "/p.png";
      std::string error;
      ASSERT_TRUE(write_file_safely(
          path, 0644, true,
          [&](int fd, std::string* why) {
            return png_write_packed(
                fd, image.width, image.height, BLACK_PALETTE,
                [&](int y, uint8_t* out, int* rows) {
                  if (told) return source(image, y, out);
                  if (mode[0] == 'r') return source_of_runs(image, y, out, rows);
                  const size_t w = static_cast<size_t>(image.width);
                  for (size_t x = 0; x < w; x += 2)
                    out[x / 2] = static_cast<uint8_t>(image.pixels[y * w + x] << 4 |
                                                      (x + 1 < w ? image.pixels[y * w + x + 1] : 0));
                  return PackedRow::FILLED;
                },
                why);
          },
          &error)) << error;
      IndexedImage back;
      ASSERT_TRUE(png_read_indexed(path, &back, &error)) << c.width << ": " << error;
      EXPECT_EQ(back.width, image.width);
      EXPECT_EQ(back.height, image.height);
      EXPECT_TRUE(back.pixels == image.pixels) << c.width << " x " << c.rows.size() << " " << mode;
      // Runs told at once are written as the same rows told one by one.
      if (told) told_bytes = file_bytes(path);
      if (mode[0] == 'r') {
        EXPECT_TRUE(file_bytes(path) == told_bytes) << c.width << " x " << c.rows.size();
      }
    }
  }
}

// A sheet is written in as few bits a pixel as its inks need: one for
// black alone (text, most patterns), four once a colour is on it; the
// pixels read back the same either way.  The depth is the IHDR's byte at
// offset 24.
TEST_F(PngTest, ASheetIsWrittenInTheBitsItsInksNeedAndReadsBackTheSame) {
  for (const uint8_t colour : {uint8_t{0}, INK_CYAN}) {
    Sheet sheet(77, 9);
    sheet.fill(3, 40, 1, 4, INK_BLACK);
    sheet.fill(70, 77, 8, 9, INK_BLACK);
    sheet.fill(10, 12, 2, 6, colour);
    const std::string path = dir_ + "/sheet.png";
    std::string error;
    ASSERT_TRUE(write_file_safely(path, 0644, true,
                                  [&](int fd, std::string* why) { return write_sheet_png(fd, sheet, why); },
                                  &error))
        << error;
    const std::string bytes = file_bytes(path);
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes[24], colour ? 4 : 1);
    IndexedImage back;
    ASSERT_TRUE(png_read_indexed(path, &back, &error)) << error;
    ASSERT_EQ(back.width, 77);
    ASSERT_EQ(back.height, 9);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 77; ++x)
        ASSERT_EQ(back.pixels[static_cast<size_t>(y) * 77 + x], sheet.at(x, y)) << x << ", " << y;
  }
}

// A picture that cannot be written (a device that is always full) is
// refused with the reason, and nothing it held is left behind (the
// sanitizer build tells a leak).
TEST_F(PngTest, APictureThatCannotBeWrittenSaysWhy) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  const IndexedImage image = image_of(640, std::string(50, 'n') + std::string(50, 's'));
  std::string why;
  EXPECT_FALSE(png_write_packed(fd, image.width, image.height, BLACK_PALETTE,
                                [&](int y, uint8_t* out, int*) { return source(image, y, out); }, &why));
  EXPECT_NE(why.find(strerror(ENOSPC)), std::string::npos) << why;
  ::close(fd);
}

TEST_F(PngTest, OnlyARegularFileIsRead) {
  const IndexedImage image = image_of(8, "nn");
  const std::string real = dir_ + "/real.png";
  std::string error;
  ASSERT_TRUE(png_write_indexed(real, image, BLACK_PALETTE, &error)) << error;
  ASSERT_EQ(symlink(real.c_str(), (dir_ + "/link.png").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ + "/fifo.png").c_str(), 0600), 0);
  IndexedImage back;
  EXPECT_TRUE(png_read_indexed(real, &back, &error)) << error;
  for (const char* name : {"/link.png", "/fifo.png"}) {  // a FIFO would block for ever
    EXPECT_FALSE(png_read_indexed(dir_ + name, &back, &error)) << name;
    EXPECT_NE(error.find(dir_ + name), std::string::npos) << error;
  }
}

}  // namespace
