// Tests of the page renderer: print data in the printer's control language,
// fed through the language parser, come out as PNG pages that are read back
// with libpng and looked at as a technician would look at the paper.
#include "vprinter/render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vprinter/language.h"
#include "vprinter/page_fixture.h"
#include "vprinter/pattern_bytes_fixture.h"

namespace fs = std::filesystem;

using namespace pattern_bytes;

namespace {

// ---- a renderer in a scratch directory, fed through the parser ----

struct NullSink : LanguageSink {
  void service_frame(const uint8_t*, size_t) override {}
  void id_request() override {}
  void unknown_command(const std::string&) override {}
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/render_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    eeprom_.assign(256, 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<PageRenderer> make(const Paper* paper = &PAPERS[0],
                                     TrueOffsets offsets = default_true_offsets()) {
    RenderSetup setup;
    setup.pages_dir = dir_ + "/pages";
    setup.paper = paper;
    setup.offsets = offsets;
    setup.eeprom = eeprom_.data();
    setup.log = [this](const std::string& line) { log_.push_back(line); };
    return std::make_unique<PageRenderer>(setup);
  }
  void feed(PageRenderer& engine, const Bytes& bytes) {
    NullSink sink;
    LanguageParser parser(&sink);
    parser.set_engine(&engine);
    for (uint8_t byte : bytes) parser.feed(byte);
  }
  RgbImage read(const std::string& path) {
    RgbImage image;
    std::string error;
    EXPECT_TRUE(png_read_rgb(path, &image, &error)) << error;
    return image;
  }

  std::string dir_;
  std::vector<uint8_t> eeprom_;
  std::vector<std::string> log_;
};

// ---- the adjustments: in a series only the true value lines up ----

struct SeriesCase {
  const char* name;
  Adjustment adjustment;
  Bytes (*pattern)(int value);
  int present;
  std::vector<int> steps;  // the series: present + step
  int true_offset;
  size_t lines_per_row;    // lines of one row of the drawing
};

const SeriesCase SERIES[] = {
    {"gap_200", ADJUST_GAP_200, gap_200_pattern, 3, {-2, 0, 2}, 5, 48},
    {"gap_100", ADJUST_GAP_100, gap_100_pattern, -1, {-2, 0, 2}, -1, 48},
    {"bid_400", ADJUST_BID_400, bid_fast_pattern, 2, {-4, 0, 4}, -2, 30},
    {"bid_200", ADJUST_BID_200, bid_200_pattern, 0, {-2, 0, 2}, 2, 30},
    {"unid", ADJUST_UNID, unid_pattern, -1, {-6, -4, -2, 0, 2, 4, 6}, 3, 30},
};

// The fixture's patterns are the check patterns byte for byte: their lengths
// with the value 0 are those the pattern code sends.
TEST(SeriesPatterns, HaveTheCheckPatternsLengths) {
  EXPECT_EQ(gap_200_pattern(0).size(), 1109u);
  EXPECT_EQ(gap_100_pattern(0).size(), 1110u);
  EXPECT_EQ(bid_fast_pattern(0).size(), 426u);
  EXPECT_EQ(bid_200_pattern(0).size(), 678u);
  EXPECT_EQ(unid_pattern(0).size(), 928u);
}

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

class SeriesTest : public RenderTest, public ::testing::WithParamInterface<SeriesCase> {};

TEST_P(SeriesTest, OnlyThePatternWithTheTrueValueLinesUp) {
  const SeriesCase& c = GetParam();
  TrueOffsets offsets = default_true_offsets();
  offsets.value[c.adjustment] = c.true_offset;
  auto engine = make(&PAPERS[0], offsets);
  Bytes series;
  NullSink sink;
  LanguageParser parser(&sink);
  parser.set_engine(engine.get());
  for (int step : c.steps) {
    // The printer stores each trial value just before its pattern.
    eeprom_[ADJUSTMENTS[c.adjustment].address] = static_cast<uint8_t>(c.present + step);
    for (uint8_t byte : c.pattern(c.present + step)) parser.feed(byte);
  }
  parser.feed(0x0C);
  ASSERT_EQ(engine->pages().size(), 1u);

  RgbImage page = read(engine->pages()[0]);
  auto found = bands(page);
  ASSERT_EQ(found.size(), 2 * c.steps.size()) << "a label and a drawing per pattern";
  for (size_t i = 0; i < c.steps.size(); ++i) {
    auto drawing = found[2 * i + 1];
    int value = c.present + c.steps[i];
    EXPECT_EQ(lines_up(page, drawing), value == c.true_offset) << "Data = " << value;
    EXPECT_EQ(edges(page, drawing.first).size(), c.lines_per_row) << "Data = " << value;
  }
}

INSTANTIATE_TEST_SUITE_P(Adjustments, SeriesTest, ::testing::ValuesIn(SERIES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- geometry ----

TEST_F(RenderTest, GapDotsFallOnTheDocumentedPixels) {
  // dot_rule(16, 9) at density 5: one dot of 1/720 inch every ten bytes, so
  // single pixels 80 apart; blank_run(120) leaves 121 blank bytes.
  eeprom_[ADJUSTMENTS[ADJUST_GAP_200].address] = 0;
  TrueOffsets offsets = default_true_offsets();
  offsets.value[ADJUST_GAP_200] = 0;
  auto engine = make(&PAPERS[0], offsets);
  feed(*engine, gap_200_pattern(0));
  EXPECT_TRUE(engine->finish(nullptr));
  ASSERT_EQ(engine->pages().size(), 1u);
  RgbImage page = read(engine->pages()[0]);
  auto drawing = bands(page).at(1);
  std::vector<int> xs = edges(page, drawing.first);
  int left = MARGIN_UNITS / UNITS_PER_PIXEL;
  ASSERT_EQ(xs.size(), 48u);
  EXPECT_EQ(xs[0], left);
  EXPECT_EQ(xs[1], left + 80);
  EXPECT_EQ(xs[16], left + 160 * 8 + 121 * 8);
  EXPECT_FALSE(inked(page, left + 1, drawing.first)) << "a dot is one pixel wide";
  // Three blocks of 40 moves each, the next block starting on the last row.
  EXPECT_EQ(drawing.second - drawing.first + 1, 3 * 40 + 1);
}

TEST_F(RenderTest, InksAndMovesOfARasterRow) {
  // Mode 2, unit and density 10: move to 100 units, a solid byte of each
  // colour; the next row starts at the margin again.
  Bytes b;
  pattern_setup(b, 10, 1, 0);
  raster_begin(b, 2, 10);
  put(b, {0x80, 0x52, 100, 0x00, 0x22, 0x00, 0xFF});   // black at 1000 units
  put(b, {0x81, 0x22, 0x00, 0xFF});                     // magenta right after
  put(b, {0x82, 0x22, 0x00, 0xFF, 0x84, 0x22, 0x00, 0xFF});  // cyan, yellow
  // Next row: a cyan dot at the margin, back to it, a yellow dot on it.
  put(b, {0x61, 0x82, 0x22, 0x00, 0x80, 0x52, 0x00, 0x00, 0x84, 0x22, 0x00, 0x80, 0xE3});
  auto engine = make();
  feed(*engine, b);
  EXPECT_TRUE(engine->finish(nullptr));
  RgbImage page = read(engine->pages().at(0));
  auto colour = [&](int x_units, int y) {
    const uint8_t* p = &page.rgb[(static_cast<size_t>(y) * page.width +
                                  (MARGIN_UNITS + x_units) / UNITS_PER_PIXEL) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  int row0 = MARGIN_UNITS / UNITS_PER_PIXEL, row1 = row0 + 2;
  EXPECT_EQ(colour(1000, row0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(colour(1000 + 80, row0), (std::vector<int>{255, 0, 255}));
  EXPECT_EQ(colour(1000 + 160, row0), (std::vector<int>{0, 255, 255}));
  EXPECT_EQ(colour(1000 + 240, row0), (std::vector<int>{255, 255, 0}));
  // Dots are centred on their positions: the last yellow dot, at 1000 + 310,
  // covers 1000 + 305 to 1000 + 315.
  EXPECT_EQ(colour(1000 + 314, row0 + 1), (std::vector<int>{255, 255, 0}));
  EXPECT_EQ(colour(1000 + 315, row0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(colour(0, row1), (std::vector<int>{0, 255, 0})) << "cyan over yellow at the margin";
  EXPECT_EQ(colour(10, row1), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(colour(1000, row1), (std::vector<int>{255, 255, 255})) << "mode 2 repeats nothing";
}

// ---- pages ----

TEST_F(RenderTest, ASheetIsPutOutOnFormFeedPastItsLengthAndOnFinish) {
  auto engine = make();
  Bytes b;
  put_text(b, "first");
  put(b, {0x0C, 0x0C});  // the second form feed meets an empty sheet
  feed(*engine, b);
  EXPECT_EQ(engine->pages().size(), 1u);

  // Text, then more line feeds than an A4 sheet holds below its first line
  // ((297 mm - 2 margins) / 1/6 inch = 68.7): the sheet goes out, the text
  // after them lands at the top of the next one.
  b.clear();
  put_text(b, "second");
  b.insert(b.end(), 68, 0x0A);
  feed(*engine, b);
  EXPECT_EQ(engine->pages().size(), 1u);
  b.assign(1, 0x0A);
  put_text(b, "third");
  feed(*engine, b);
  ASSERT_EQ(engine->pages().size(), 2u);
  EXPECT_TRUE(engine->finish(nullptr));
  ASSERT_EQ(engine->pages().size(), 3u);
  EXPECT_TRUE(engine->finish(nullptr));
  EXPECT_EQ(engine->pages().size(), 3u) << "nothing printed since";

  for (int n = 1; n <= 3; ++n) {
    char name[32];
    snprintf(name, sizeof name, "/pages/page-%04d.png", n);
    EXPECT_EQ(engine->pages()[n - 1], dir_ + name);
  }
  auto top = bands(read(engine->pages()[2])).at(0);
  EXPECT_EQ(top.first, MARGIN_UNITS / UNITS_PER_PIXEL);
  EXPECT_EQ(top.second - top.first + 1, 7 * 10) << "one text line of 5 x 7 glyphs";
}

TEST_F(RenderTest, PageNumbersContinueAfterThoseInTheDirectory) {
  fs::create_directories(dir_ + "/pages");
  fclose(fopen((dir_ + "/pages/page-0007.png").c_str(), "w"));
  auto engine = make(&PAPERS[1]);
  feed(*engine, Bytes{'x', 0x0C});
  ASSERT_EQ(engine->pages().size(), 1u);
  EXPECT_EQ(engine->pages()[0], dir_ + "/pages/page-0008.png");
  RgbImage page = read(engine->pages()[0]);
  EXPECT_EQ(page.width, 297 * 3600 * 10 / 254 / 5);  // A3, 720 pixels per inch
  EXPECT_EQ(page.height, 420 * 3600 * 10 / 254 / 5);
}

TEST_F(RenderTest, APageInProgressCrossesAHandOver) {
  Bytes first;
  put_text(first, "before");
  put(first, {0x0A});
  {
    auto engine = make();
    feed(*engine, first);
    EXPECT_TRUE(engine->save(dir_, nullptr));
    EXPECT_TRUE(engine->pages().empty());
  }  // the process ends without finishing: its page is kept in the state dir
  auto engine = make();
  engine->load(dir_);
  feed(*engine, Bytes{'a', 'f', 't', 'e', 'r'});
  EXPECT_TRUE(engine->finish(nullptr));
  ASSERT_EQ(engine->pages().size(), 1u);
  auto found = bands(read(engine->pages()[0]));
  ASSERT_EQ(found.size(), 2u) << "both lines on one page";
  EXPECT_EQ(found[1].first - found[0].first, 600 / UNITS_PER_PIXEL) << "one line apart";
  EXPECT_FALSE(fs::exists(dir_ + "/page-in-progress.png")) << "taken up once only";

  auto later = make();
  later->load(dir_);
  EXPECT_TRUE(later->finish(nullptr));
  EXPECT_TRUE(later->pages().empty());
}

TEST_F(RenderTest, UnknownCommandsAreSkippedAndCounted) {
  Bytes b;
  put(b, {0x1B, 0x28, 0x7A, 0x02, 0x00, 0x01, 0x02});  // ESC ( z: not ours
  raster_begin(b, 3, 10);
  put(b, {0x83, 0x22, 0x00, 0xFF});  // colour 3: the printer has no such ink
  put(b, {0x80, 0x22, 0x00, 0xFF, 0xE3});
  auto engine = make();
  feed(*engine, b);
  EXPECT_EQ(engine->unknown_commands(), 2);
  EXPECT_TRUE(engine->finish(nullptr));
  ASSERT_EQ(engine->pages().size(), 1u);
  EXPECT_EQ(edges(read(engine->pages()[0]), MARGIN_UNITS / UNITS_PER_PIXEL),
            (std::vector<int>{(MARGIN_UNITS + 80 - 5) / UNITS_PER_PIXEL}))
      << "the data in the unknown colour is dropped, the next prints after it, centred on 80";
  EXPECT_NE(std::find(log_.begin(), log_.end(), "skipped 2 unknown print commands"), log_.end());
}

// ---- PackBits ----

TEST(PackBits, LiteralAndRepeatRuns) {
  struct Case {
    Bytes in;
    Bytes out;
    bool complete;
  };
  const Case cases[] = {
      {{0x00, 0x80}, {0x80}, true},                                // literal of one
      {{0x02, 0x00, 0x00, 0x08}, {0x00, 0x00, 0x08}, true},        // literal of three
      {{0xFF, 0xAA}, {0xAA, 0xAA}, true},                          // repeat of two
      {{0x88, 0x00}, Bytes(121, 0x00), true},                      // repeat of 121
      {{0x80, 0x01, 0x55, 0x66, 0xFE, 0x11}, {0x55, 0x66, 0x11, 0x11, 0x11}, true},  // -128 is a no-op
      {{0x03, 0x01, 0x02}, {0x01, 0x02}, false},                   // literal cut short
      {{0xFD}, {}, false},                                         // repeat without its byte
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(packbits_decode(c.in.data(), c.in.size(), &out), c.complete);
    EXPECT_EQ(out, c.out);
  }
}

// ---- the mechanism ----

TEST(Mechanics, TheBlockSettingsChooseTheAdjustment) {
  struct Case {
    PrintSettings settings;
    Adjustment expected;
  };
  const Case cases[] = {
      {{5, true, 0, false}, ADJUST_GAP_200},
      {{5, true, 2, false}, ADJUST_GAP_100},
      {{20, false, -1, false}, ADJUST_BID_400},
      {{10, false, -1, false}, ADJUST_BID_200},
      {{10, true, -1, true}, ADJUST_UNID},
      {{20, true, -1, true}, ADJUST_NONE},   // the uni-d reference blocks
      {{10, true, -1, false}, ADJUST_NONE},  // angular and linear patterns
  };
  for (const Case& c : cases) EXPECT_EQ(adjustment_for(c.settings), c.expected);

  uint8_t eeprom[256] = {};
  eeprom[0x1C] = 0xFD;  // -3
  TrueOffsets offsets = default_true_offsets();
  offsets.value[ADJUST_GAP_100] = 1;
  Skew skew = mechanics_skew({5, true, 2, false}, eeprom, offsets);
  EXPECT_EQ(skew.colour, -4 * ADJUST_STEP_UNITS);
  EXPECT_EQ(skew.block, 0);
  EXPECT_EQ(skew.odd_pass, 0);
}

}  // namespace
