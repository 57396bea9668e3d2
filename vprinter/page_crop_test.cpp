// The crop of a page: exactly the inked box, each pixel a whole square of
// the zoom with its own colour, white inside the box kept white; a blank
// page, a picture that is no page, and a box too large are told apart.
#include "vprinter/page_crop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "vprinter/png.h"

namespace {

struct ScratchDir {
  ScratchDir() {
    char name[] = "/tmp/page_crop_test.XXXXXX";
    path = mkdtemp(name) ? name : "";
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string path;
};

// White, black, cyan, and a second white (paper too).
const PngColour PALETTE[16] = {{255, 255, 255}, {0, 0, 0}, {0, 255, 255}, {255, 255, 255}};

std::string write_page(const std::string& dir, int width, int height,
                       std::initializer_list<std::array<int, 3>> dots) {
  IndexedImage page;
  page.width = width;
  page.height = height;
  page.pixels.assign(static_cast<size_t>(width) * height, 0);
  for (const auto& [x, y, colour] : dots) page.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(colour);
  const std::string path = dir + "/page.png";
  std::string error;
  EXPECT_TRUE(png_write_indexed(path, page, PALETTE, &error)) << error;
  return path;
}

IndexedImage decode(const std::string& dir, const std::string& png) {
  const std::string path = dir + "/crop.png";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);
  IndexedImage image;
  std::string error;
  EXPECT_TRUE(png_read_indexed(path, &image, &error)) << error;
  return image;
}

TEST(PageCrop, CutsTheInkedBoxAndEnlargesEachPixelToAWholeSquare) {
  ScratchDir dir;
  // Ink at (10, 5) black and (12, 6) cyan; the second white at (40, 40)
  // is paper and widens nothing.
  const std::string path = write_page(dir.path, 64, 48, {{10, 5, 1}, {12, 6, 2}, {40, 40, 3}});
  PageCrop crop;
  std::string error;
  ASSERT_TRUE(page_crop(path, 9, 1, 4, 1000, &crop, &error)) << error;
  EXPECT_EQ(crop.x, 10);
  EXPECT_EQ(crop.y, 5);
  EXPECT_EQ(crop.width, 3);
  EXPECT_EQ(crop.height, 2);
  EXPECT_EQ(crop.zoom, 3);  // 9 wide at most: 3 x 3
  const IndexedImage image = decode(dir.path, crop.png);
  ASSERT_EQ(image.width, 9);
  ASSERT_EQ(image.height, 6);
  const char* const expected[] = {"111000000", "111000000", "111000000",
                                  "000000222", "000000222", "000000222"};
  for (int y = 0; y < 6; y++) {
    std::string row;
    for (int x = 0; x < 9; x++) row += static_cast<char>('0' + image.pixels[static_cast<size_t>(y) * 9 + x]);
    EXPECT_EQ(row, expected[y]) << "row " << y;
  }
}

TEST(PageCrop, KeepsTheZoomWithinItsBounds) {
  ScratchDir dir;
  const std::string path = write_page(dir.path, 64, 48, {{0, 0, 1}, {63, 0, 1}});
  PageCrop crop;
  std::string error;
  struct Case {
    int max_width, min_zoom, max_zoom, zoom;
  };
  for (const Case& c : {Case{640, 1, 4, 4}, Case{100, 1, 8, 1}, Case{10, 1, 8, 1}, Case{640, 1, 0, 1},
                        Case{10, 2, 8, 2}, Case{640, 3, 2, 3}}) {
    ASSERT_TRUE(page_crop(path, c.max_width, c.min_zoom, c.max_zoom, 1 << 20, &crop, &error)) << error;
    EXPECT_EQ(crop.zoom, c.zoom) << c.max_width << " " << c.min_zoom << " " << c.max_zoom;
    EXPECT_EQ(decode(dir.path, crop.png).width, 64 * c.zoom);
  }
}

TEST(PageCrop, TellsABlankPageABoxTooLargeAndAPictureThatIsNoPage) {
  ScratchDir dir;
  PageCrop crop;
  std::string error;
  ASSERT_TRUE(page_crop(write_page(dir.path, 32, 32, {{5, 5, 3}}), 100, 1, 4, 1000, &crop, &error)) << error;
  EXPECT_EQ(crop.width, 0);
  EXPECT_TRUE(crop.png.empty());

  EXPECT_FALSE(page_crop(write_page(dir.path, 32, 32, {{0, 0, 1}, {31, 31, 1}}), 100, 1, 4, 1000, &crop, &error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;

  const std::string text = dir.path + "/not.png";
  FILE* f = std::fopen(text.c_str(), "w");
  std::fputs("no picture", f);
  std::fclose(f);
  EXPECT_FALSE(page_crop(text, 100, 1, 4, 1000, &crop, &error));
  EXPECT_FALSE(page_crop(dir.path + "/missing.png", 100, 1, 4, 1000, &crop, &error));
}

}  // namespace
