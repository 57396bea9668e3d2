// Tests of the page renderer: print data in the printer's control language,
// fed through the language parser, come out as PNG pages that are read back
// with libpng and looked at as a technician would look at the paper.
#include "vprinter/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/files.h"
#include "vprinter/font.h"
#include "vprinter/hostile_bytes_fixture.h"
#include "vprinter/language.h"
#include "vprinter/page_fixture.h"
#include "testing/pattern_bytes_fixture.h"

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
  // Byte by byte, as the register path feeds the parser, or in runs of
  // text as the fast path does.
  void feed(PageRenderer& engine, const Bytes& bytes, bool in_runs = false) {
    NullSink sink;
    LanguageParser parser(&sink);
    parser.set_engine(&engine);
    if (in_runs) {
      parser.feed_all(bytes.data(), bytes.size());
      return;
    }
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

// A uni-d pattern one step off the true value either way shows equally: the
// thin (1/360 inch) lines stick out of the thick ones by as many pixels on
// the one side as on the other, since every dot is centred on its position.
TEST_F(RenderTest, UniDirectionalMissesByOneStepShowEquallyEitherWay) {
  const int true_value = 3;
  TrueOffsets offsets = default_true_offsets();
  offsets.value[ADJUST_UNID] = true_value;
  const Paper strip{"strip", 120, 50};  // holds one pattern, and reads quickly
  auto sticking_out = [&](int value) {
    eeprom_[ADJUSTMENTS[ADJUST_UNID].address] = static_cast<uint8_t>(value);
    auto engine = make(&strip, offsets);
    Bytes b = unid_pattern(value);
    b.push_back(0x0C);
    feed(*engine, b);
    RgbImage page = read(engine->pages().at(0));
    auto drawing = bands(page).at(1);
    // Columns inked by the thick lines (the first block) and by the thin ones
    // (the middle block).
    std::set<int> thin, thick;
    for (auto [first, last] : runs(page, drawing.first))
      for (int x = first; x <= last; ++x) thick.insert(x);
    for (auto [first, last] : runs(page, (drawing.first + drawing.second) / 2))
      for (int x = first; x <= last; ++x) thin.insert(x);
    EXPECT_EQ(thick.size(), 2 * thin.size()) << "Data = " << value;
    int out = 0;
    for (int x : thin) out += thick.count(x) == 0;
    return out;
  };
  EXPECT_EQ(sticking_out(true_value), 0);
  const int low = sticking_out(true_value - 1), high = sticking_out(true_value + 1);
  EXPECT_GT(low, 0);
  EXPECT_EQ(low, high);
}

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
  uint32_t x_res = 0, y_res = 0;
  std::string error;
  ASSERT_TRUE(png_read_resolution(engine->pages()[0], &x_res, &y_res, &error)) << error;
  EXPECT_EQ(x_res, 28346u) << "720 dpi in pixels per metre";
  EXPECT_EQ(y_res, 28346u);
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/pages").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "whatever the umask";
  auto top = bands(read(engine->pages()[2])).at(0);
  EXPECT_EQ(top.first, MARGIN_UNITS / UNITS_PER_PIXEL);
  EXPECT_EQ(top.second - top.first + 1, 7 * 10) << "one text line of 5 x 7 glyphs";
}

// Past the session's bound, sheets go out unwritten, said once in the log.
TEST_F(RenderTest, SheetsPastThePageBoundAreNotWritten) {
  RenderSetup setup;
  setup.pages_dir = dir_ + "/pages";
  setup.eeprom = eeprom_.data();
  setup.log = [this](const std::string& line) { log_.push_back(line); };
  setup.max_pages = 3;
  PageRenderer engine(setup);
  Bytes b;
  for (int i = 0; i < 5; i++) put(b, {'X', 0x0C});
  put(b, {'X'});  // and one more put out by finish
  feed(engine, b);
  EXPECT_TRUE(engine.finish(nullptr));
  EXPECT_EQ(engine.pages_put_out(), 3);
  EXPECT_EQ(engine.pages_not_written(), 3);
  EXPECT_TRUE(fs::exists(dir_ + "/pages/page-0003.png"));
  EXPECT_FALSE(fs::exists(dir_ + "/pages/page-0004.png"));
  EXPECT_EQ(std::count(log_.begin(), log_.end(),
                       "page limit reached: 3 pages put out in this session (max_pages in "
                       "printer.conf); the sheets after them are not written"),
            1)
      << testing::PrintToString(log_);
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
  EXPECT_FALSE(fs::exists(dir_ + "/pages/sheet-in-progress.png")) << "taken up once only";
  EXPECT_FALSE(fs::exists(dir_ + "/page-in-progress.txt"));

  auto later = make();
  later->load(dir_);
  EXPECT_TRUE(later->finish(nullptr));
  EXPECT_TRUE(later->pages().empty());
}

// save() puts the sheet in progress where it can be looked at, rewrites it
// only when ink was laid since, and a process killed after a save leaves
// what the next one takes up: the sheet as saved (what was printed after
// the save is in the capture, not on the sheet).
TEST_F(RenderTest, TheSheetInProgressIsShownAndTakenUpAfterAKill) {
  const std::string picture = dir_ + "/pages/sheet-in-progress.png";
  auto inode = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  {
    auto engine = make();
    Bytes b;
    put_text(b, "saved");
    put(b, {0x0A});
    feed(*engine, b);
    ASSERT_TRUE(engine->save(dir_, nullptr));
    ASSERT_EQ(bands(read(picture)).size(), 1u) << "the line printed so far";
    const auto first = inode(picture);
    feed(*engine, Bytes{0x0D});
    ASSERT_TRUE(engine->save(dir_, nullptr));
    EXPECT_EQ(inode(picture), first) << "no ink since: not written again";
    const auto state = inode(dir_ + "/page-in-progress.txt");
    ASSERT_TRUE(engine->save(dir_, nullptr));
    EXPECT_EQ(inode(dir_ + "/page-in-progress.txt"), state) << "nothing since: nothing written";
    feed(*engine, Bytes{'n', 'o', 't', ' ', 's', 'a', 'v', 'e', 'd', 0x0A});
  }  // killed: no finish, no save
  auto engine = make();
  engine->load(dir_);
  feed(*engine, Bytes{'n', 'e', 'x', 't'});
  ASSERT_TRUE(engine->finish(nullptr));
  ASSERT_EQ(engine->pages().size(), 1u);
  auto found = bands(read(engine->pages()[0]));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].first - found[0].first, 600 / UNITS_PER_PIXEL)
      << "the next line where the saved position was";
  EXPECT_FALSE(fs::exists(picture)) << "put out: nothing in progress";
}

// page-in-progress.txt is taken up only when every value is one this
// renderer could have written; otherwise the next sheet starts afresh.
TEST_F(RenderTest, ASavedStateOutOfRangeIsNotTakenUp) {
  const Paper card{"card", 50, 40};  // 40 mm: y up to 5219 units
  const std::string good =
      "paper card\nmarked 0\nx 3600\ny 1050\nunit 10\nunidirectional 0\nspeed -1\nesc3 0\n"
      "line_spacing 600\n";
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"y past the sheet", with("y 1050", "y 2147483647")},
      {"y above the top margin", with("y 1050", "y -5")},
      {"x negative", with("x 3600", "x -1")},
      {"x overflowing", with("x 3600", "x 99999999999999999999")},
      {"unit 0", with("unit 10", "unit 0")},
      {"unit past a byte", with("unit 10", "unit 256")},
      {"line spacing past ESC 3", with("line_spacing 600", "line_spacing 5101")},
      {"trailing garbage", with("x 3600", "x 3600abc")},
      {"no number", with("x 3600", "x")},
      {"twice", good + "y 450\n"},
      {"unknown key", good + "zoom 2\n"},
      {"other paper", with("paper card", "paper A4")},
      {"too large", good + std::string(5000, '#')},
  };
  for (const auto& c : cases) {
    FILE* f = fopen((dir_ + "/page-in-progress.txt").c_str(), "w");
    fputs(c.text.c_str(), f);
    fclose(f);
    log_.clear();
    auto engine = make(&card);
    engine->load(dir_);
    feed(*engine, Bytes{'T'});
    ASSERT_TRUE(engine->finish(nullptr));
    RgbImage page = read(engine->pages().back());
    auto found = bands(page);
    ASSERT_EQ(found.size(), 1u) << c.what;
    EXPECT_EQ(found[0].first, MARGIN_UNITS / UNITS_PER_PIXEL) << c.what << ": a fresh sheet";
    EXPECT_EQ(edges(page, found[0].first).at(0),
              MARGIN_UNITS / UNITS_PER_PIXEL) << c.what << ": at the left margin";
    ASSERT_FALSE(log_.empty()) << c.what;
    EXPECT_EQ(log_[0].rfind("page in progress not taken up", 0), 0u) << c.what << ": " << log_[0];
  }
  // The good state itself is taken up: the head at one inch, the paper at
  // y = 1050.
  FILE* f = fopen((dir_ + "/page-in-progress.txt").c_str(), "w");
  fputs(good.c_str(), f);
  fclose(f);
  auto engine = make(&card);
  engine->load(dir_);
  feed(*engine, Bytes{'T'});
  ASSERT_TRUE(engine->finish(nullptr));
  RgbImage page = read(engine->pages().back());
  EXPECT_EQ(bands(page).at(0).first, 1050 / UNITS_PER_PIXEL);
}

// The page counter numbers pages without reading the directory, and an
// existing page is never replaced whatever it says.
TEST_F(RenderTest, PagesAreNumberedByTheCounterAndNeverReplaced) {
  RenderSetup setup;
  setup.pages_dir = dir_ + "/pages";
  setup.counter_file = dir_ + "/page-counter";
  fs::create_directories(setup.pages_dir);
  FILE* f = fopen(setup.counter_file.c_str(), "w");
  fputs("5\n", f);
  fclose(f);
  fclose(fopen((dir_ + "/pages/page-0006.png").c_str(), "w"));  // not counted
  PageRenderer engine(setup);
  feed(engine, Bytes{'a', 0x0C, 'b', 0x0C});
  ASSERT_EQ(engine.pages().size(), 2u);
  EXPECT_EQ(engine.pages()[0], dir_ + "/pages/page-0005.png");
  EXPECT_EQ(engine.pages()[1], dir_ + "/pages/page-0007.png");
  EXPECT_EQ(fs::file_size(dir_ + "/pages/page-0006.png"), 0u) << "kept as it was";
  ASSERT_TRUE(engine.finish(nullptr));  // the counter is kept at the end, and at every wait
  std::ifstream counter(setup.counter_file);
  int next = 0;
  counter >> next;
  EXPECT_EQ(next, 8);
}

// What the safe writes made durable, and the one step to refuse.
struct DurableSteps {
  static inline std::vector<std::pair<FileStep, std::string>> seen;
  static inline std::string refuse;  // a path whose file sync fails
  static bool hook(FileStep step, const std::string& path) {
    seen.emplace_back(step, path);
    return !(step == FileStep::FILE_SYNC && path == refuse);
  }
  DurableSteps() {
    seen.clear();
    refuse.clear();
    set_file_step_hook(hook);
  }
  ~DurableSteps() { set_file_step_hook(nullptr); }
  // Whether `page` was synced, and the pages directory after it.
  static bool durable(const std::string& page) {
    auto synced = std::find(seen.begin(), seen.end(), std::make_pair(FileStep::FILE_SYNC, page));
    const std::string dir = fs::path(page).parent_path().string();
    return synced != seen.end() &&
           std::find(synced, seen.end(), std::make_pair(FileStep::DIR_SYNC, dir)) != seen.end();
  }
};

// Pages put out are durable, with their names, by the next wait (save) or
// the end; a page that cannot be synced is a loss that the end reports.
TEST_F(RenderTest, PagesPutOutAreDurableByTheNextWaitOrTheEnd) {
  RenderSetup setup;
  setup.pages_dir = dir_ + "/pages";
  setup.counter_file = dir_ + "/page-counter";
  {
    DurableSteps steps;
    PageRenderer engine(setup);
    feed(engine, Bytes{'a', 0x0C, 'b', 0x0C});
    ASSERT_EQ(engine.pages().size(), 2u);
    std::string lost;
    ASSERT_TRUE(engine.save(dir_, &lost)) << lost;
    EXPECT_TRUE(DurableSteps::durable(engine.pages()[0]));
    EXPECT_TRUE(DurableSteps::durable(engine.pages()[1]));
    feed(engine, Bytes{'c', 0x0C});
    ASSERT_TRUE(engine.finish(nullptr));
    EXPECT_TRUE(DurableSteps::durable(engine.pages()[2]));
  }
  DurableSteps steps;
  PageRenderer engine(setup);
  feed(engine, Bytes{'d', 0x0C});
  ASSERT_EQ(engine.pages().size(), 1u);
  DurableSteps::refuse = engine.pages()[0];
  std::string lost;
  EXPECT_FALSE(engine.finish(&lost));
  EXPECT_NE(lost.find("page lost: " + engine.pages()[0] + ": cannot sync"), std::string::npos) << lost;
}

// Content beyond the sheet's width is cut off, and the log names the paper
// that would have held it.
TEST_F(RenderTest, ContentBeyondTheSheetIsLoggedWithThePaperThatHoldsIt) {
  const struct {
    int characters;  // of 'W', on one line of the A4 sheet
    const char* line;
    int under = 0;   // 'W' printed first in the same place, then a carriage return
  } cases[] = {
      {70, nullptr},
      {95, "content beyond the 210 mm width of the A4 sheet was cut off (it reaches 244 mm): "
           "paper B4 would hold it"},
      {110, "content beyond the 210 mm width of the A4 sheet was cut off (it reaches 282 mm): "
            "paper A3 would hold it"},
      {140, "content beyond the 210 mm width of the A4 sheet was cut off (it reaches 358 mm): "
            "no paper holds it"},
      // Over a line that fills the sheet's width: nothing more to draw, and
      // still the further reach.
      {110, "content beyond the 210 mm width of the A4 sheet was cut off (it reaches 282 mm): "
            "paper A3 would hold it", 90},
  };
  for (const auto& c : cases)
    for (bool in_runs : {false, true}) {
      log_.clear();
      auto engine = make();
      Bytes b(c.under, 'W');
      if (c.under) b.push_back('\r');
      b.insert(b.end(), c.characters, 'W');
      feed(*engine, b, in_runs);
      ASSERT_TRUE(engine->finish(nullptr));
      std::vector<std::string> cut;
      for (const std::string& line : log_)
        if (line.rfind("content beyond", 0) == 0) cut.push_back(line);
      if (c.line) EXPECT_EQ(cut, std::vector<std::string>{c.line}) << c.characters;
      else EXPECT_TRUE(cut.empty()) << c.characters;
    }
}

// Inputs built to cost the most per byte, on papers down to nothing: every
// one prints sheets of the paper's size, and positions stay sane (the
// sanitizer build checks the arithmetic); their time is render_bench's.
TEST_F(RenderTest, HostileInputsPrintSanelyOnAnyPaper) {
  const Paper small{"small", 20, 30}, none{"none", 0, 0}, odd{"odd", -5, 1 << 30};
  for (const Paper* paper : {&PAPERS[0], &small, &none, &odd}) {
    for (const hostile_bytes::Case& c : hostile_bytes::CASES) {
      // Long enough to take the head past 2^31 units; short where a few
      // bytes fill a sheet (tall repeated rows, the small sheets).
      const std::string name = c.name;
      const size_t size = paper != &PAPERS[0]           ? 256
                          : name == "head_overflow"     ? 20000
                          : name == "replay_tall_rows"  ? 64
                                                        : 1024;
      auto engine = make(paper);
      feed(*engine, c.make(size));
      std::string error;
      ASSERT_TRUE(engine->finish(&error)) << c.name << " on " << paper->name << ": " << error;
      // The zero-sized sheet is one pixel, above the top margin: no ink lands.
      if (paper == &none || paper == &odd) {  // nothing across
        EXPECT_TRUE(engine->pages().empty()) << c.name;
      } else if (paper == &PAPERS[0]) {
        EXPECT_FALSE(engine->pages().empty()) << c.name;
      }
      if (engine->pages().empty() || paper == &PAPERS[0]) continue;  // A4's size is checked above
      RgbImage last = read(engine->pages().back());
      EXPECT_EQ(last.width, std::max(1, paper->width_mm * 3600 * 10 / 254 / 5)) << c.name;
      EXPECT_EQ(last.height, std::max(1, paper->height_mm * 3600 * 10 / 254 / 5)) << c.name;
      fs::remove_all(dir_ + "/pages");
    }
  }
}

// A long run keeps no growing list of its pages.
TEST_F(RenderTest, ALongRunKeepsOnlyItsLastPagesListed) {
  const Paper small{"small", 20, 30};
  const long sheets = 2 * PageRenderer::KEPT_PAGES + 10;
  Bytes b;
  for (long i = 0; i < sheets; ++i) put(b, {'x', 0x0C});
  auto engine = make(&small);
  feed(*engine, b);
  EXPECT_EQ(engine->pages_put_out(), sheets);
  EXPECT_LE(engine->pages().size(), 2 * PageRenderer::KEPT_PAGES);
  char last[32];
  snprintf(last, sizeof last, "/pages/page-%04ld.png", sheets);
  EXPECT_EQ(engine->pages().back(), dir_ + last);
}

// A row repeated down the sheet in mode 3 is one solid band, row for row
// the row that was sent, however many repeats fall on one pixel row.
TEST_F(RenderTest, ARepeatedRowIsABandOfThatRow) {
  const Bytes b = hostile_bytes::replay_short(1024);
  const long moves = std::count(b.begin(), b.end(), 0x7F);
  // Both directions at the true offset: every pass in the same place.
  eeprom_[ADJUSTMENTS[ADJUST_BID_200].address] =
      static_cast<uint8_t>(ADJUSTMENTS[ADJUST_BID_200].default_offset);
  auto engine = make();
  feed(*engine, b);
  ASSERT_TRUE(engine->finish(nullptr));
  ASSERT_EQ(engine->pages().size(), 1u);
  RgbImage page = read(engine->pages()[0]);
  auto found = bands(page);
  ASSERT_EQ(found.size(), 1u);
  const int top = MARGIN_UNITS / UNITS_PER_PIXEL;
  EXPECT_EQ(found[0].first, top);
  EXPECT_EQ(found[0].second, (MARGIN_UNITS + 31 * moves + 2) / UNITS_PER_PIXEL);
  EXPECT_TRUE(lines_up(page, found[0]));
  // Alternating one-pixel dots from the margin to the right edge.
  EXPECT_EQ(edges(page, top).size(), static_cast<size_t>((page.width - top + 1) / 2));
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

// ---- text printed over text ----

// A glyph sent at a head and paper position (units).
struct Placed {
  int x, y;
  char ch;
};

// The pixel whose centre a position in units falls at or before.
int pixel(int units) { return (units + UNITS_PER_PIXEL / 2) / UNITS_PER_PIXEL; }

// Whether the font's dots of the placed glyphs cover pixel (px, py): a dot
// is a square of 10 pixels from its glyph's top left pixel.
bool font_inks(const std::vector<Placed>& glyphs, int px, int py) {
  for (const Placed& g : glyphs) {
    const int gx = pixel(MARGIN_UNITS + g.x), gy = pixel(g.y);
    if (px < gx || py < gy) continue;
    const int col = (px - gx) / 10, row = (py - gy) / 10;
    if (col < FONT_COLUMNS && row < FONT_ROWS &&
        (font_glyph(static_cast<uint8_t>(g.ch))[col] >> row & 1))
      return true;
  }
  return false;
}

// The picture is black exactly on the dots of the placed glyphs, white
// everywhere else (the glyphs are looked at only within the box that holds
// them all).
void expect_glyphs(const std::string& picture, const std::vector<Placed>& glyphs) {
  int right = 0, bottom = 0;
  for (const Placed& g : glyphs) {
    right = std::max(right, pixel(MARGIN_UNITS + g.x) + 10 * FONT_COLUMNS);
    bottom = std::max(bottom, pixel(g.y) + 10 * FONT_ROWS);
  }
  int width = 0;
  long wrong = 0;
  std::string error;
  ASSERT_TRUE(png_read_rows(
      picture, [&](int w, int) { return width = w, true; },
      [&](int y, const uint8_t* indices) {
        for (int x = 0; x < width; ++x)
          if (indices[x] != (x < right && y < bottom && font_inks(glyphs, x, y) ? 1 : 0)) ++wrong;
      },
      &error))
      << error;
  EXPECT_EQ(wrong, 0) << "pixels that differ from the font's dots in " << picture;
}

constexpr int TOP = MARGIN_UNITS;  // the paper position of the first line
const Paper SMALL{"small", 20, 30};  // room for a few glyphs: quick pages

// Overprinting adds ink: whatever was printed in a place before, a glyph
// printed there again inks all its own dots, and the same glyph again adds
// nothing.
TEST_F(RenderTest, OverprintedGlyphsInkTheUnionOfTheirDots) {
  Bytes a_bit_right;  // A, then A 10 units further right (a raster block's move)
  put_text(a_bit_right, "A");
  put(a_bit_right, {0x1B, 0x2E, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x52, 0x01, 0x00, 0xE3});
  put_text(a_bit_right, "A");
  const struct {
    const char* what;
    Bytes bytes;
    std::vector<Placed> glyphs;
    long unknown;
  } cases[] = {
      {"B over A", {'A', '\r', 'B'}, {{0, TOP, 'A'}, {0, TOP, 'B'}}, 0},
      {"A over B over A", {'A', '\r', 'B', '\r', 'A'}, {{0, TOP, 'A'}, {0, TOP, 'B'}}, 0},
      {"a line over another and itself",
       {'H', 'E', 'L', 'L', 'O', '\r', 'W', 'O', 'R', 'L', 'D', '\r', 'H', 'E', 'L', 'L', 'O'},
       {{0, TOP, 'H'}, {360, TOP, 'E'}, {720, TOP, 'L'}, {1080, TOP, 'L'}, {1440, TOP, 'O'},
        {0, TOP, 'W'}, {360, TOP, 'O'}, {720, TOP, 'R'}, {1080, TOP, 'L'}, {1440, TOP, 'D'}},
       0},
      {"a run partly over a line drawn before (F holds no dot E lacks)",
       {'E', '\r', 'F', 'F'}, {{0, TOP, 'E'}, {0, TOP, 'F'}, {360, TOP, 'F'}}, 0},
      {"a line over itself, then on after a control byte the printer skips",
       {'A', 'B', '\r', 'A', 'B', 0x01, 'C'}, {{0, TOP, 'A'}, {360, TOP, 'B'}, {720, TOP, 'C'}}, 0},
      {"a line over itself with bytes of no glyph",
       {'A', 0x80, 'B', '\r', 'A', 0x80, 'B'}, {{0, TOP, 'A'}, {360, TOP, 'B'}}, 2},
      {"A a few units lower (ESC 3 1)",
       {0x1B, '3', 0x01, 'A', '\n', 'A'}, {{0, TOP, 'A'}, {0, TOP + 20, 'A'}}, 0},
      {"A a few units to the right", a_bit_right, {{0, TOP, 'A'}, {10, TOP, 'A'}}, 0},
  };
  for (const auto& c : cases)
    for (bool in_runs : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (in_runs ? ", in runs" : ", byte by byte"));
      auto engine = make(&SMALL);
      feed(*engine, c.bytes, in_runs);
      EXPECT_EQ(engine->unknown_commands(), c.unknown);
      ASSERT_TRUE(engine->finish(nullptr));
      ASSERT_EQ(engine->pages().size(), 1u);
      expect_glyphs(engine->pages()[0], c.glyphs);
      fs::remove_all(dir_ + "/pages");
    }
}

// The same text on line after line, more lines than the glyphs drawn are
// kept for: every line has it.
TEST_F(RenderTest, TheSameTextOnManyLinesIsOnEveryLine) {
  const Paper tall{"tall", 20, 300};
  Bytes b = {0x1B, '3', 18};  // lines 360 units apart, just clear of each other
  std::vector<Placed> glyphs;
  for (int line = 0; line < 40; ++line) {
    put_text(b, "Hi\n");
    glyphs.push_back({0, TOP + 360 * line, 'H'});
    glyphs.push_back({360, TOP + 360 * line, 'i'});
  }
  for (bool in_runs : {false, true}) {
    SCOPED_TRACE(in_runs ? "in runs" : "byte by byte");
    auto engine = make(&tall);
    feed(*engine, b, in_runs);
    ASSERT_TRUE(engine->finish(nullptr));
    ASSERT_EQ(engine->pages().size(), 1u);
    expect_glyphs(engine->pages()[0], glyphs);
    fs::remove_all(dir_ + "/pages");
  }
}

// The same text in the same place of the next sheet is printed there too,
// however the sheet before was put out.
TEST_F(RenderTest, TextIsDrawnAgainOnTheNextSheet) {
  Bytes by_length;
  put_text(by_length, "Hi");
  // The sixth line passes the 30 mm sheet's printable length: 450 + 6 * 600
  // units > 30 mm (4251 units) - 450.
  by_length.insert(by_length.end(), 6, '\n');
  put_text(by_length, "Hi");
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"a form feed", {'H', 'i', 0x0C, 'H', 'i'}},
      {"line feeds past the sheet's length", by_length},
  };
  for (const auto& c : cases)
    for (bool in_runs : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (in_runs ? ", in runs" : ", byte by byte"));
      auto engine = make(&SMALL);
      feed(*engine, c.bytes, in_runs);
      ASSERT_TRUE(engine->finish(nullptr));
      ASSERT_EQ(engine->pages().size(), 2u);
      for (const std::string& page : engine->pages())
        expect_glyphs(page, {{0, TOP, 'H'}, {360, TOP, 'i'}});
      fs::remove_all(dir_ + "/pages");
    }
}

// A sheet in progress that cannot be taken up leaves the renderer a fresh
// sheet: text it had printed before is printed on it again.
TEST_F(RenderTest, TextIsDrawnAgainAfterALoadThatStartsAFreshSheet) {
  {
    auto saved = make(&SMALL);
    feed(*saved, Bytes{'x'});
    ASSERT_TRUE(saved->save(dir_, nullptr));
  }
  const std::string picture = dir_ + "/pages/sheet-in-progress.png";
  fs::resize_file(picture, fs::file_size(picture) / 2);  // the picture cut short
  auto engine = make(&SMALL);
  feed(*engine, Bytes{'H', 'i'});
  engine->load(dir_);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back().rfind("page in progress not taken up", 0), 0u) << log_.back();
  feed(*engine, Bytes{'H', 'i'});
  ASSERT_TRUE(engine->finish(nullptr));
  ASSERT_EQ(engine->pages().size(), 1u);
  expect_glyphs(engine->pages()[0], {{0, TOP, 'H'}, {360, TOP, 'i'}});
}

// The picture of the sheet in progress is written again when overprinting
// laid new ink, and only then.
TEST_F(RenderTest, TheSheetInProgressIsWrittenAgainForNewInkOnly) {
  const std::string picture = dir_ + "/pages/sheet-in-progress.png";
  auto inode = [&] {
    struct stat st {};
    return stat(picture.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  for (bool in_runs : {false, true}) {
    SCOPED_TRACE(in_runs ? "in runs" : "byte by byte");
    auto engine = make(&SMALL);
    feed(*engine, Bytes{'a', 'b'}, in_runs);
    ASSERT_TRUE(engine->save(dir_, nullptr));
    const auto first = inode();
    feed(*engine, Bytes{'\r', 'a', 'b'}, in_runs);
    ASSERT_TRUE(engine->save(dir_, nullptr));
    EXPECT_EQ(inode(), first) << "the same text in its place: no new ink";
    feed(*engine, Bytes{'\r', 'a', 'c'}, in_runs);
    ASSERT_TRUE(engine->save(dir_, nullptr));
    EXPECT_NE(inode(), first);
    expect_glyphs(picture, {{0, TOP, 'a'}, {360, TOP, 'b'}, {360, TOP, 'c'}});
    ASSERT_TRUE(engine->finish(nullptr));
  }
}

// Text printed over itself just before a hand-over moves the head all the
// same: the next process goes on where it ended.
TEST_F(RenderTest, AHandOverAfterOverprintingGoesOnWhereTheHeadIs) {
  for (bool in_runs : {false, true}) {
    SCOPED_TRACE(in_runs ? "in runs" : "byte by byte");
    {
      auto engine = make(&SMALL);
      feed(*engine, Bytes{'a', 'b', '\r'}, in_runs);
      ASSERT_TRUE(engine->save(dir_, nullptr));
      feed(*engine, Bytes{'a', 'b'}, in_runs);
      ASSERT_TRUE(engine->save(dir_, nullptr));
    }
    auto engine = make(&SMALL);
    engine->load(dir_);
    feed(*engine, Bytes{'c'}, in_runs);
    ASSERT_TRUE(engine->finish(nullptr));
    ASSERT_EQ(engine->pages().size(), 1u);
    expect_glyphs(engine->pages()[0], {{0, TOP, 'a'}, {360, TOP, 'b'}, {720, TOP, 'c'}});
    fs::remove_all(dir_ + "/pages");
  }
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
