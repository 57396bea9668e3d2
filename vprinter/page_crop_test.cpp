// The crop of a page: exactly the inked box, each pixel a whole square of
// the zoom with its own colour, white inside the box kept white; a blank
// page, a picture that is no page, and a box too large are told apart.
#include "vprinter/page_crop.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/test_printer.h"
#include "vprinter/png.h"

namespace {

// White, black, cyan, and a second white (paper too).
const PngColour PAGE_PALETTE[16] = {{255, 255, 255}, {0, 0, 0}, {0, 255, 255}, {255, 255, 255}};

std::string write_page(const std::string& dir, int width, int height, const std::vector<std::array<int, 3>>& dots) {
  IndexedImage page;
  page.width = width;
  page.height = height;
  page.pixels.assign(static_cast<size_t>(width) * height, 0);
  for (const auto& [x, y, colour] : dots) page.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(colour);
  const std::string path = dir + "/page.png";
  std::string error;
  EXPECT_TRUE(png_write_indexed(path, page, PAGE_PALETTE, &error)) << error;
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

// The patterns' box: a label band (words a little apart) over a drawing
// band of groups far apart; a group that repeats the band's first pixel
// for pixel is left out, any other kept, and a group the box reaches into
// kept whole.
TEST(PageCrop, ThePatternsBoxLeavesOutTheRepeatsOfABandsFirstGroup) {
  ScratchDir dir;
  // A group: two lines 10 rows high, 20 apart, at x; `odd` puts one dot
  // more between them.
  const auto group = [](std::vector<std::array<int, 3>>* dots, int x, bool odd = false) {
    for (int y = 10; y < 20; y++) {
      dots->push_back({x, y, 1});
      dots->push_back({x + 20, y, 2});
    }
    if (odd) dots->push_back({x + 10, 15, 2});
  };
  const std::vector<std::array<int, 3>> label = {{100, 2, 1}, {300, 3, 1}, {600, 4, 1}};
  struct Case {
    const char* name;
    std::vector<int> groups;  // x of each group, the last an odd one when `odd`
    bool odd;
    int x, width;
  };
  const Case cases[] = {
      {"a repeat far right", {50, 1050}, false, 50, 551},
      {"a group that differs", {50, 1050}, true, 50, 1021},
      {"a repeat the label reaches into", {50, 590}, false, 50, 561},
      {"repeats and one that differs", {50, 1050, 1500}, true, 50, 1471},
  };
  for (const Case& c : cases) {
    std::vector<std::array<int, 3>> dots = label;
    for (size_t i = 0; i < c.groups.size(); i++) group(&dots, c.groups[i], c.odd && i + 1 == c.groups.size());
    PagePart part;
    std::string error;
    ASSERT_EQ(page_read_part(write_page(dir.path, 2000, 40, dots), CropOf::PATTERNS, PageRegion{}, 1 << 20, &part,
                             &error),
              PartRead::READ)
        << error;
    EXPECT_EQ(part.box.x, c.x) << c.name;
    EXPECT_EQ(part.box.width, c.width) << c.name;
    EXPECT_EQ(part.box.y, 2) << c.name;
    EXPECT_EQ(part.box.height, 18) << c.name;
  }
}

}  // namespace
