// The vprinter tool on what svcprog's own code printed: the trace of a
// capture of every check pattern names every frame it holds and every page
// file it put out, and a series
// rendered again from its capture comes out page for page as it printed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "adjust/bidirectional.h"
#include "adjust/head_gap.h"
#include "adjust/unidirectional.h"
#include "commands/command_table.h"
#include "commands/operations.h"
#include "console/keys.h"
#include "link/forward.h"
#include "link/reply.h"
#include "model/model_table.h"
#include "patterns/angular.h"
#include "patterns/check_patterns.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"
#include "wire/frame_words.h"

namespace {

// The built vprinter on the printer in `dir`: its standard output.
std::string vprinter(const std::string& dir, const std::string& args, int* status) {
  const std::string command = "SVC_PRINTER_DIR='" + dir + "' '" SVC_BIN_DIR "/vprinter' " + args;
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; p && (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int raw = p ? pclose(p) : -1;
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

void choose(int16_t model) {
  ModelCode = model;
  personalize_commands();
}

TEST(TraceOfCheckPatterns, NamesEveryFrameTakenOrIgnored) {
  TestPrinter printer('B');
  Scenario s;
  ASSERT_EQ(s.run([] {
    read_lpt_base();
    choose(MODEL_B);
    read_model_name();
    prepare_printer();
    print_black_angular_pattern();
    print_color_angular_pattern();
    print_linear_pattern();
    for (int v : {-2, 0, 2}) {
      set_gap_adjust(1, v);
      print_gap_pattern(200, v);
      set_gap_adjust(2, v);
      print_gap_pattern(100, v);
      set_bid_adjust(0, v);
      print_bid_fast_pattern(v);
      set_bid_adjust(1, v);
      print_bid_200_pattern(v);
      set_unid_adjust(0, v);
      print_unid_pattern(v);
    }
    lpt_put_byte(0x0C);
    eeprom_read(0x1D);
    choose(MODEL_A);  // a frame this printer does not take
    eeprom_write(0x1D, 1);
    choose(MODEL_B);
    reset_printer();
  }), Scenario::RETURNED);
  printer.close();

  int status = 0;
  const std::string trace = vprinter(printer.dir(), "trace", &status);
  ASSERT_EQ(status, 0) << trace;
  const auto frames = printer.frames();
  ASSERT_EQ(frames.size(), 19u);  // ID request is no frame
  size_t at = 0;
  for (const auto& f : frames) {
    const bool taken = !(f[7] == CMD_EEPROM_WRITE && f[6] == 0x63);
    const std::string line = "frame " + frame_words(f.data(), f.size()) + (taken ? ": taken\n" : ": ignored (");
    const size_t found = trace.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " of\n" << trace;
    at = found + line.size();
  }
  for (const char* words : {"ID request: taken", "text \"   LQ Mode GAP Pattern : Data = -2\"",
                            "text \"   SLQ Mode GAP Pattern : Data = 2\"", "raster block: black",
                            "raster block: cyan", "raster block: black+magenta"})
    EXPECT_NE(trace.find(words), std::string::npos) << words << "\n" << trace;
  // The patterns run past the first sheet; the form feed puts out the
  // second, and each is named by its file.
  const std::string pages = printer.dir() + "/pages/";
  for (const std::string& words : {"paper past the end of the sheet: sheet 1 put out as " + pages + "page-0001.png\n",
                                   "form feed: sheet 2 put out as " + pages + "page-0002.png\n"})
    EXPECT_NE(trace.find(words), std::string::npos) << words << "\n" << trace;
  EXPECT_FALSE(read_file_bytes(pages + "page-0002.png").empty());
  EXPECT_TRUE(read_file_bytes(pages + "page-0003.png").empty());
}

// Senders run as a technician runs them, on a printer with a page bound:
// a file of three sheets (a form feed, line feeds past the end of the
// sheet, the end of the job) sent twice.  The trace tells all six, names
// the files written and says which were past the bound.
TEST(TraceOfSenders, TellsEverySheetWithItsFileOrWhyItHasNone) {
  ScratchDir dir;
  { std::ofstream(dir.path + "/printer.conf") << "model = B\nmax_pages = 2\n"; }
  std::string job = std::string("\x1b@one\f") + "x" + std::string(70, '\n') + "y";
  { std::ofstream(dir.path + "/job.prn", std::ios::binary) << job; }
  for (int run = 0; run < 2; run++)
    ASSERT_EQ(std::system(("SVC_PRINTER_DIR='" + dir.path + "' SVC_RECORD=off '" SVC_BIN_DIR "/pxsend' '" + dir.path +
                           "/job.prn' >/dev/null 2>&1").c_str()),
              0);
  int status = 0;
  const std::string trace = vprinter(dir.path, "trace", &status);
  ASSERT_EQ(status, 0) << trace;
  std::vector<std::string> told;
  for (size_t at = 0, end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1)
    if (const std::string line = trace.substr(at, end - at); line.find("put out") != std::string::npos)
      told.push_back(line);
  const std::string pages = dir.path + "/pages/";
  const std::vector<std::string> expected = {
      "       5  form feed: sheet 1 put out as " + pages + "page-0001.png",
      "      75  paper past the end of the sheet: sheet 2 put out as " + pages + "page-0002.png",
      "      78  session end: sheet 3 put out, not written: past the session's page bound (max_pages)",
      "      83  form feed: sheet 4 put out as " + pages + "page-0003.png",
      "     153  paper past the end of the sheet: sheet 5 put out as " + pages + "page-0004.png",
      "     156  session end: sheet 6 put out, not written: past the session's page bound (max_pages)",
  };
  EXPECT_EQ(told, expected) << trace;
  EXPECT_EQ(vprinter(dir.path, "trace '" + dir.path + "/capture.bin'", &status), trace) << "named by its path";
  EXPECT_FALSE(read_file_bytes(pages + "page-0004.png").empty());
  EXPECT_TRUE(read_file_bytes(pages + "page-0005.png").empty());
}

// Each series through its menu with present values away from 0 and the
// mechanism off by some dots; the capture rendered again gives the same
// pictures, byte for byte.
TEST(RenderOfASeriesCapture, EqualsTheLivePagesPageForPage) {
  struct Case {
    const char* name;
    const char* conf;
    void (*menu)();
    int16_t present[2][2];  // address, value
  };
  const Case cases[] = {
      {"bi-d", "true_bid_400 = 3\ntrue_bid_200 = -2\n", bidirectional_adjustment, {{6, 4}, {5, -2}}},
      {"gap", "true_gap_200 = 2\ntrue_gap_100 = -1\n", head_gap_adjustment, {{29, 3}, {28, -1}}},
      {"uni-d", "true_unid = 3\n", unidirectional_adjustment, {{7, 2}, {7, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPrinter printer('B', c.conf);
    Scenario s;
    s.keys({KEY_ENTER, KEY_ENTER, KEY_ESC});  // print the series, leave
    ASSERT_EQ(s.run([&c] {
      read_lpt_base();
      choose(MODEL_B);
      for (const auto& p : c.present) eeprom_write(p[0], p[1]);
      c.menu();
    }), Scenario::RETURNED);
    printer.close();

    int status = 0;
    const std::string rerender = printer.dir() + "/capture.bin";
    const std::string pages = vprinter(printer.dir(), "render '" + rerender + "' '" + printer.dir() + "/rendered'",
                                       &status);
    ASSERT_EQ(status, 0) << pages;
    int count = 0;
    for (int n = 1;; n++) {
      char name[32];
      std::snprintf(name, sizeof name, "/page-%04d.png", n);
      const auto live = read_file_bytes(printer.dir() + "/pages" + name);
      const auto again = read_file_bytes(printer.dir() + "/rendered" + name);
      if (live.empty() && again.empty()) break;
      EXPECT_FALSE(live.empty()) << name;
      EXPECT_TRUE(live == again) << name << " differs";
      count++;
    }
    EXPECT_GE(count, 1);
  }
}

}  // namespace
