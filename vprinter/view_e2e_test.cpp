// vprinter view, run as the built program: a part of a page enlarged by
// whole pixels into a picture, the patterns of a printed series found on
// their own, and every refusal one line with status 2.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "adjust/bidirectional.h"
#include "adjust/head_gap.h"
#include "adjust/unidirectional.h"
#include "commands/command_table.h"
#include "commands/operations.h"
#include "console/keys.h"
#include "link/forward.h"
#include "model/model_table.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"
#include "vprinter/page_fixture.h"
#include "vprinter/png.h"

namespace {

struct ToolRun {
  int status;
  std::string out;  // standard output and error together
};

// The built vprinter on the printer in `dir`, in the directory `cwd`, with
// the environment `env` (VAR=VALUE ...) besides.
ToolRun vprinter(const std::string& dir, const std::string& args, const std::string& cwd = "/",
                 const std::string& env = "") {
  const std::string command = "cd '" + cwd + "' && " + env + " SVC_PRINTER_DIR='" + dir + "' SVC_RECORD=off '" SVC_BIN_DIR
                              "/vprinter' " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ToolRun r{-1, ""};
  char buffer[4096];
  for (size_t n; p && (n = fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
  const int raw = p ? pclose(p) : -1;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// White, black, cyan: a page's palette as far as these tests need it.
const PngColour PALETTE[16] = {{255, 255, 255}, {0, 0, 0}, {0, 255, 255}};

// A page of `width` x `height` with `dots` (x, y, colour) as page-0001.png
// of the printer in `dir` (made by a first run of the tool).
void put_page(const std::string& dir, int width, int height, const std::vector<std::array<int, 3>>& dots) {
  ASSERT_EQ(vprinter(dir, "show").status, 0);
  std::filesystem::create_directory(dir + "/pages");
  IndexedImage page;
  page.width = width;
  page.height = height;
  page.pixels.assign(static_cast<size_t>(width) * height, 0);
  for (const auto& [x, y, colour] : dots) page.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(colour);
  std::string error;
  ASSERT_TRUE(png_write_indexed(dir + "/pages/page-0001.png", page, PALETTE, &error)) << error;
}

// A picture's palette indices as text, a row a line.
std::string rows_of(const std::string& path) {
  IndexedImage image;
  std::string error;
  EXPECT_TRUE(png_read_indexed(path, &image, &error)) << error;
  std::string text;
  for (int y = 0; y < image.height; y++) {
    for (int x = 0; x < image.width; x++)
      text += static_cast<char>('0' + image.pixels[static_cast<size_t>(y) * image.width + x]);
    text += '\n';
  }
  return text;
}

TEST(View, RefusalsAreOneLineWithStatusTwo) {
  ScratchDir scratch;
  const std::string dir = scratch.path + "/printer";
  ToolRun none = vprinter(dir, "view");
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "vprinter: no pages in " + dir + "/pages\n");

  put_page(dir, 40, 30, {{5, 5, 1}});
  struct Case {
    std::string args;
    std::string says;
  };
  const Case cases[] = {
      {"7", "vprinter: no page 7 in " + dir + "/pages\n"},
      {"'" + scratch.path + "/none.png'", "vprinter: no page " + scratch.path + "/none.png: No such file or directory\n"},
      {"--region 1,2,3", "vprinter: --region is auto or X,Y,W,H in page pixels, not '1,2,3'\n"},
      {"--region 1,2,0,4", "vprinter: --region is auto or X,Y,W,H in page pixels, not '1,2,0,4'\n"},
      {"--region 1,-2,3,4", "vprinter: --region is auto or X,Y,W,H in page pixels, not '1,-2,3,4'\n"},
      {"--region 30,0,11,1", "vprinter: " + dir + "/pages/page-0001.png: the region 30,0,11,1 does not lie "
                                                  "within the page (40 x 30)\n"},
      {"1 --region 0,29,1,2", "vprinter: " + dir + "/pages/page-0001.png: the region 0,29,1,2 does not lie "
                                                   "within the page (40 x 30)\n"},
      {"-o '" + scratch.path + "/missing/v.png'", "vprinter: " + scratch.path + "/missing/v.png: no such directory\n"},
      {"--zoom 0", "vprinter: --zoom is a number from 1 to 16\n"},
      {"1 2", "vprinter: view takes at most one PAGE\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = vprinter(dir, "view " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, c.says) << c.args;
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.path + "/missing"));
}

TEST(View, ARegionIsEnlargedByWholePixels) {
  ScratchDir scratch;
  const std::string dir = scratch.path + "/printer";
  put_page(dir, 40, 30, {{10, 5, 1}, {12, 6, 2}, {39, 29, 1}});
  const ToolRun r = vprinter(dir, "view 1 --region 10,5,3,2 --zoom 3 -o '" + scratch.path + "/v.png'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "view written: " + scratch.path + "/v.png (" + dir +
                       "/pages/page-0001.png, the region 10,5,3,2 enlarged 3 times)\n");
  EXPECT_EQ(rows_of(scratch.path + "/v.png"),
            "111000000\n111000000\n111000000\n"
            "000000222\n000000222\n000000222\n");

  // The corner pixel of the page, the newest page by default, into the
  // current directory under the page's name.
  const ToolRun corner = vprinter(dir, "view --region 38,28,2,2 --zoom 1", scratch.path);
  ASSERT_EQ(corner.status, 0) << corner.out;
  EXPECT_EQ(corner.out, "view written: page-0001-view.png (" + dir +
                            "/pages/page-0001.png, the region 38,28,2,2 enlarged 1 times)\n");
  EXPECT_EQ(rows_of(scratch.path + "/page-0001-view.png"), "00\n01\n");

  // A sheet still in the printer is newer than any page put out.
  std::filesystem::copy_file(dir + "/pages/page-0001.png", dir + "/pages/sheet-in-progress.png");
  const ToolRun sheet = vprinter(dir, "view --region 38,28,2,2 --zoom 2", scratch.path);
  ASSERT_EQ(sheet.status, 0) << sheet.out;
  EXPECT_EQ(sheet.out, "view written: sheet-in-progress-view.png (" + dir +
                           "/pages/sheet-in-progress.png, the region 38,28,2,2 enlarged 2 times)\n");
  EXPECT_EQ(rows_of(scratch.path + "/sheet-in-progress-view.png"), "0000\n0000\n0011\n0011\n");
}

// A small region in the terminal: two pixels a cell, one above the other,
// in the terminal's colours through terminfo, or in two shades; a part
// wider than the terminal scaled down with no thin line lost.
TEST(View, DrawsInTheTerminalInHalfBlocks) {
  ScratchDir scratch;
  const std::string dir = scratch.path + "/printer";
  // Black, cyan and black on rows 5, 6, 7; a line one pixel wide at x 21.
  std::vector<std::array<int, 3>> dots = {{10, 5, 1}, {12, 6, 2}, {11, 7, 1}};
  for (int y = 20; y < 28; y++) dots.push_back({21, y, 1});
  put_page(dir, 40, 30, dots);
  const std::string sgr0 = "\x1b(B\x1b[m";  // xterm-256color's, as its terminfo entry has it
  const std::string caption = "page-0001.png 10,5,4,3, at 1:1: a cell is 1 x 2 pixels\n";
  struct Case {
    const char* env;
    std::string args;
    std::string drawn;
  };
  const Case cases[] = {
      {"TERM=xterm-256color", "--region 10,5,4,3 --zoom 1",
       caption +
           // black on white, white, white on bright cyan, white; then
           // white, black on white, white, white (below the region: paper).
           sgr0 + "\x1b[30m\x1b[107m\u2580\x1b[97m\u2580\x1b[106m\u2580\x1b[107m\u2580" + sgr0 + "\n" +
           sgr0 + "\x1b[97m\x1b[107m\u2580\x1b[30m\u2580\x1b[97m\u2580\u2580" + sgr0 + "\n"},
      {"TERM=vt100", "--region 10,5,4,3 --zoom 1", caption + "\u2580 \u2584 \n \u2580  \n"},
      {"TERM=xterm-256color NO_COLOR=1", "--region 10,5,4,3 --zoom 1", caption + "\u2580 \u2584 \n \u2580  \n"},
      {"TERM=vt100 COLUMNS=10", "--region 0,20,40,8",
       "page-0001.png 0,20,40,8, scaled down 1:4 to fit: a cell shows any ink of 4 x 8 pixels\n"
       "     \u2588    \n"},
      {"TERM=vt100 COLUMNS=10", "--region 19,20,4,8",
       "page-0001.png 19,20,4,8, enlarged 2 times: a pixel is 2 x 2 half cells\n"
       "    \u2588\u2588  \n    \u2588\u2588  \n    \u2588\u2588  \n    \u2588\u2588  \n"
       "    \u2588\u2588  \n    \u2588\u2588  \n    \u2588\u2588  \n    \u2588\u2588  \n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = vprinter(dir, "view --terminal " + c.args, "/", c.env);
    EXPECT_EQ(r.status, 0) << c.env << " " << c.args;
    EXPECT_EQ(r.out, c.drawn) << c.env << " " << c.args;
  }
}

// Each series printed through its menu by a printer whose mechanism lines
// up one pattern of each speed or mode; the default view of the page holds
// every pattern, and the drawings a reader finds lined up in it are those
// of the page, at the same place once the crop's offset and zoom are
// taken back.
TEST(View, TheAutoCropShowsTheAlignedPatternWhereThePageHasIt) {
  struct Case {
    const char* name;
    const char* conf;
    void (*menu)();
    int16_t present[2][2];  // address, value
    std::vector<bool> lined_up;
  };
  const Case cases[] = {
      // 400 CPS at -5, -1, 3 and 200 CPS at -4, -2, 0: the finest series.
      {"bi-d", "true_bid_400 = 3\ntrue_bid_200 = -2\n", bidirectional_adjustment, {{6, -1}, {5, -2}},
       {false, false, true, false, true, false}},
      {"gap", "true_gap_200 = 5\ntrue_gap_100 = -3\n", head_gap_adjustment, {{29, 3}, {28, -1}},
       {false, false, true, true, false, false}},
      // -6 to 6 in steps of 2.
      {"uni-d", "true_unid = 4\n", unidirectional_adjustment, {{7, 0}, {7, 0}},
       {false, false, false, false, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPrinter printer('B', c.conf);
    Scenario s;
    s.keys({KEY_ENTER, KEY_ENTER, KEY_ESC});  // print the series, leave
    ASSERT_EQ(s.run([&c] {
      read_lpt_base();
      ModelCode = MODEL_B;
      personalize_commands();
      for (const auto& p : c.present) eeprom_write(p[0], p[1]);
      c.menu();
    }), Scenario::RETURNED);
    printer.close();

    const std::string page_path = printer.dir() + "/pages/page-0001.png";
    RgbImage page;
    std::string error;
    ASSERT_TRUE(png_read_rgb(page_path, &page, &error)) << error;
    const auto page_bands = bands(page);
    ASSERT_EQ(page_bands.size(), 2 * c.lined_up.size()) << "a label and a drawing per pattern";

    const std::string crop_path = printer.dir() + "/view.png";
    const ToolRun r = vprinter(printer.dir(), "view --region auto -o '" + crop_path + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    int x = 0, y = 0, w = 0, h = 0, zoom = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("the region"), "the region %d,%d,%d,%d enlarged %d", &x, &y, &w,
                          &h, &zoom),
              5)
        << r.out;
    // The drawings repeat their group across the sheet: the last is not in
    // the crop.
    EXPECT_LT(x + w, runs(page, page_bands[1].first).back().first);
    RgbImage crop;
    ASSERT_TRUE(png_read_rgb(crop_path, &crop, &error)) << error;
    EXPECT_EQ(crop.width, w * zoom);
    EXPECT_EQ(crop.height, h * zoom);
    const auto crop_bands = bands(crop);
    ASSERT_EQ(crop_bands.size(), page_bands.size());
    for (size_t b = 0; b < page_bands.size(); b++) {
      EXPECT_EQ(y + crop_bands[b].first / zoom, page_bands[b].first) << "band " << b;
      EXPECT_EQ(y + crop_bands[b].second / zoom, page_bands[b].second) << "band " << b;
    }
    std::vector<bool> in_page, in_crop;
    for (size_t b = 1; b < page_bands.size(); b += 2) {
      in_page.push_back(lines_up(page, page_bands[b]));
      in_crop.push_back(lines_up(crop, crop_bands[b]));
    }
    EXPECT_EQ(in_page, c.lined_up);
    EXPECT_EQ(in_crop, c.lined_up);
  }
}

}  // namespace
