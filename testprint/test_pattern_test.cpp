// The test-pattern printing screen: the paper request for each model and
// paper, the command line run on Enter (recorded by a stand-in for the run),
// and the keys that print nothing.  Then the real run: pxsend through the
// command interpreter, the printer lent to it and taken back with its pages,
// and each shipped spool file printed as a page.
#include "testprint/test_pattern.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/keys.h"
#include "model/model_table.h"
#include "platform/port.h"
#include "platform/shell.h"
#include "platform/terminal.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"
#include "testing/pattern_bytes_fixture.h"
#include "vprinter/png.h"

namespace {

// What the stand-in for the command interpreter was asked to run.
struct Run {
  std::string command_line;
  std::string directory;
  ScreenModel screen;  // as the child would find it
};
std::vector<Run> Runs;

int record_run(const char* command_line, const char* directory) {
  Runs.push_back({command_line, directory, screen_model()});
  return 0;
}

class TestPatternScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    Runs.clear();
    testprint_use_runner(record_run);
  }
  void TearDown() override {
    testprint_use_runner(nullptr);
    ModelCode = MODEL_NONE;
  }
};

struct PaperCase {
  int16_t model;
  int paper;
  const char* paper_name;
  const char* command_line;
  int printing_column;  // of "%s is printed out now."
};

const PaperCase PAPER_CASES[] = {
    {MODEL_A, PAPER_PLAIN, "A4 Plain Paper", "pxsend pln2.spl", 16},
    {MODEL_B, PAPER_PLAIN, "A4 Plain Paper", "pxsend pln3.spl", 16},
    {MODEL_A, PAPER_PHOTO, "B4 Photo Quality Ink Jet Paper", "pxsend pht2b4.spl", 8},
    {MODEL_B, PAPER_PHOTO, "A3 Photo Quality Ink Jet Paper", "pxsend pht3a3.spl", 8},
};

TEST_F(TestPatternScreen, RequestThenEnterRunsTheSenderWithTheModelsSpoolFile) {
  for (const PaperCase& c : PAPER_CASES) {
    SCOPED_TRACE(c.command_line);
    Runs.clear();
    ModelCode = c.model;
    Scenario s;
    s.key(KEY_ENTER);
    const int paper = c.paper;
    ASSERT_EQ(s.run([paper] { print_test_pattern(paper); }), Scenario::RETURNED);

    const ScreenModel& request = s.screen(0);
    const std::string line = std::string("Print out a ") + c.paper_name + " pattern.";
    EXPECT_EQ(request.text(13, 10, line.size()), line);
    EXPECT_EQ(request.at(13, 10).ansi_fg, 3);
    EXPECT_TRUE(request.at(13, 10).bright);
    EXPECT_EQ(request.find(8, "Set the paper in the tray and press the Enter key."), 15);
    EXPECT_EQ(request.at(16, 8).ansi_fg, 3);
    EXPECT_EQ(request.find(21, "Esc:Previous                  Enter:OK"), 21);
    EXPECT_EQ(request.at(21, 21).ansi_fg, 5);
    const char* title = c.model == MODEL_A ? "Vireon TINTA 7410 SERVICE PROGRAM  Version 3.1"
                                           : "Vireon TINTA 9600 SERVICE PROGRAM  Version 3.1";
    EXPECT_NE(request.line(3).find(title), std::string::npos);
    EXPECT_FALSE(request.cursor_visible);

    ASSERT_EQ(Runs.size(), 1u);
    EXPECT_EQ(Runs[0].command_line, c.command_line);
    EXPECT_EQ(Runs[0].directory, spool_directory());
    // The screen was cleared for the one line; the sender writes after it.
    const ScreenModel& printing = Runs[0].screen;
    const std::string now = std::string(c.paper_name) + " is printed out now.";
    for (int row = 1; row <= SCREEN_ROWS; row++)
      EXPECT_EQ(printing.line(row), row == 10 ? std::string(c.printing_column - 1, ' ') + now : "")
          << "row " << row;
    EXPECT_EQ(printing.at(c.printing_column, 10).ansi_fg, 7);
    EXPECT_TRUE(printing.at(c.printing_column, 10).bright);
    EXPECT_EQ(printing.col, c.printing_column + static_cast<int>(now.size()));
    EXPECT_EQ(printing.row, 10);
    // Back to the menu in the reset colours.
    EXPECT_EQ(s.final_screen().ansi.fg, 7);
    EXPECT_EQ(s.final_screen().ansi.bg, 0);
  }
}

TEST_F(TestPatternScreen, EscAndOtherKeysPrintNothing) {
  struct KeyCase {
    const char* name;
    uint16_t key;
  };
  const KeyCase cases[] = {
      {"Esc", KEY_ESC}, {"Space", KEY_SPACE}, {"Down", KEY_DOWN}, {"Ctrl+J", KEY_CTRL_J},
      {"'p'", key_for_char('p')},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelCode = MODEL_B;
    Scenario s;
    s.key(c.key);
    ASSERT_EQ(s.run([] { print_test_pattern(PAPER_PHOTO); }), Scenario::RETURNED);
    EXPECT_EQ(s.delivered(), 1u);
    EXPECT_TRUE(Runs.empty());
    // The request is still what the screen shows: nothing was cleared.
    EXPECT_EQ(s.final_screen().text(13, 10, 11), "Print out a");
  }
}

// A zero status returns at once; any other, or a sender that could not be
// run, waits for one key (keys typed ahead of that line discarded).
TEST_F(TestPatternScreen, AFailingSenderLeavesItsStatusUntilAKey) {
  struct Case {
    int status;
    const char* line;  // row 11, or "" when nothing waits
  };
  const Case cases[] = {
      {0, ""},
      {1, "pxsend pln3.spl ended with status 1. Press any key."},
      {130, "pxsend pln3.spl ended with status 130. Press any key."},
      {-1, "pxsend pln3.spl could not be run. Press any key."},
  };
  static int status;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    status = c.status;
    testprint_use_runner([](const char*, const char*) { return status; });
    ModelCode = MODEL_B;
    Scenario s;
    s.key(KEY_ENTER).ahead(KEY_ESC).key(KEY_SPACE);
    ASSERT_EQ(s.run([] { print_test_pattern(PAPER_PLAIN); }), Scenario::RETURNED);
    EXPECT_EQ(s.remaining(), *c.line ? 0u : 2u);  // Esc ahead, Space
    if (*c.line) {
      EXPECT_EQ(s.screen(1).line(11), c.line);
    }
  }
}

TEST_F(TestPatternScreen, AnEnterTypedAheadOfTheRequestIsDiscarded) {
  ModelCode = MODEL_A;
  Scenario s;
  s.ahead(KEY_ENTER).key(KEY_ESC);
  ASSERT_EQ(s.run([] { print_test_pattern(PAPER_PLAIN); }), Scenario::RETURNED);
  EXPECT_TRUE(Runs.empty());
}

// The real run.  The sender is found on PATH as svcprog finds it beside
// itself; a test program lives apart from the programs, so their directory
// is put first on PATH here.
class RealRun : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::getenv("PATH");
    setenv("PATH", (std::string(SVC_BIN_DIR) + ":" + path_).c_str(), 1);
    setenv("SVC_PAUSE_SCALE", "0", 1);
    char tmpl[] = "/tmp/svc-spool-XXXXXX";
    Scratch = mkdtemp(tmpl);
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    unsetenv("SVC_PAUSE_SCALE");
    testprint_use_runner(nullptr);
    std::filesystem::remove_all(Scratch);
    ModelCode = MODEL_NONE;
  }
  static int run_in_scratch(const char* command_line, const char*) {
    return shell_run(command_line, Scratch.c_str());
  }
  static std::string Scratch;  // a spool directory of the test's own
  std::string path_;
};
std::string RealRun::Scratch;

std::vector<std::string> pages_of(const TestPrinter& printer) {
  std::vector<std::string> pages;
  const std::string dir = printer.dir() + "/pages";
  if (std::filesystem::is_directory(dir))
    for (const auto& entry : std::filesystem::directory_iterator(dir)) pages.push_back(entry.path());
  return pages;
}

bool has_ink(const std::string& png) {
  IndexedImage image;
  std::string error;
  if (!png_read_indexed(png, &image, &error)) return false;
  for (uint8_t index : image.pixels)
    if (index != 0) return true;
  return false;
}

// svcprog has printed a check pattern and the sheet is still in the printer;
// the sender's pattern goes on the same sheet, after it.
TEST_F(RealRun, TheSenderPrintsOnThePrinterThisProgramHoldsAfterWhatItPrinted) {
  const std::vector<uint8_t> before = pattern_bytes::gap_200_pattern(0);
  const std::vector<uint8_t> spool = pattern_bytes::gap_100_pattern(0);
  std::ofstream(Scratch + "/pln3.spl", std::ios::binary)
      .write(reinterpret_cast<const char*>(spool.data()), spool.size());
  TestPrinter printer('B');
  prn_write(before.data(), before.size());
  testprint_use_runner(run_in_scratch);
  ModelCode = MODEL_B;
  Scenario s;
  s.key(KEY_ENTER);
  ASSERT_EQ(s.run([] { print_test_pattern(PAPER_PLAIN); }), Scenario::RETURNED);

  ASSERT_NE(port_device(), nullptr);  // taken back after the sender
  printer.close();
  std::vector<uint8_t> both = before;
  both.insert(both.end(), spool.begin(), spool.end());
  EXPECT_EQ(printer.capture(), both);
  const std::vector<std::string> pages = pages_of(printer);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(has_ink(pages[0]));
}

// The sender's failure stays on the screen, its status said, until a key.
TEST_F(RealRun, AMissingSpoolFileSendsNothingAndReturnsToTheMenuAfterAKey) {
  TestPrinter printer('A');
  testprint_use_runner(run_in_scratch);
  ModelCode = MODEL_A;
  Scenario s;
  s.keys({KEY_ENTER, key_for_char('x')});
  ASSERT_EQ(s.run([] { print_test_pattern(PAPER_PHOTO); }), Scenario::RETURNED);
  EXPECT_EQ(s.screen(1).line(11), "pxsend pht2b4.spl ended with status 1. Press any key.");
  ASSERT_NE(port_device(), nullptr);
  printer.close();
  EXPECT_TRUE(printer.capture().empty());
  EXPECT_TRUE(pages_of(printer).empty());
}

// The spool files the build ships, each sent as svcprog sends it, from the
// spool directory it finds beside the programs.
TEST_F(RealRun, EachShippedSpoolFilePrintsOnePageForItsPaper) {
  if (!std::filesystem::exists(SVC_SOURCE_DIR "/spool/CMakeLists.txt"))
    GTEST_SKIP() << "the spool files are not part of the build yet (spool/)";
  const char* const papers[] = {"A4", "A4", "B4", "A3"};
  for (size_t i = 0; i < std::size(PAPER_CASES); i++) {
    const PaperCase& c = PAPER_CASES[i];
    SCOPED_TRACE(c.command_line);
    const std::string file = spool_directory() + "/" + (c.command_line + 7);  // after "pxsend "
    ASSERT_TRUE(std::filesystem::exists(file));
    TestPrinter printer(c.model == MODEL_A ? 'A' : 'B', std::string("paper = ") + papers[i] + "\n");
    ModelCode = c.model;
    Scenario s;
    s.key(KEY_ENTER);
    const int paper = c.paper;
    ASSERT_EQ(s.run([paper] { print_test_pattern(paper); }), Scenario::RETURNED);
    printer.close();
    EXPECT_EQ(printer.capture(), read_file_bytes(file));
    const std::vector<std::string> pages = pages_of(printer);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(has_ink(pages[0]));
  }
}

}  // namespace
