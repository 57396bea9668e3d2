// The vprinter tool on what svcprog's own code printed: the trace of a
// capture of every check pattern names every frame it holds, and a series
// rendered again from its capture comes out page for page as it printed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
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
                            "raster block: cyan", "raster block: black+magenta", "form feed: page 1 put out"})
    EXPECT_NE(trace.find(words), std::string::npos) << words << "\n" << trace;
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
