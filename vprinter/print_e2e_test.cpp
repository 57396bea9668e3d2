// The whole printing path: the service commands and check patterns that
// svcprog sends go through the port to the virtual printer, which stores each
// trial value in its EEPROM and prints onto pages.  A technician reading the
// page finds the pattern that lines up at the printer's true offset, also
// when the port is lent to another program in the middle of the page.
#include <gtest/gtest.h>

#include <string>

#include "commands/command_table.h"
#include "commands/operations.h"
#include "model/model_table.h"
#include "link/forward.h"
#include "patterns/check_patterns.h"
#include "platform/port.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"
#include "vprinter/page_fixture.h"

namespace {

struct PrintedCase {
  const char* name;
  const char* conf;           // the true offset in printer.conf
  void (*set)(int value);     // the trial value to the printer
  void (*print)(int value);   // the pattern
  int values[3];
  int true_value;
};

const PrintedCase CASES[] = {
    {"gap 200", "true_gap_200 = 1\n", [](int v) { set_gap_adjust(1, v); },
     [](int v) { print_gap_pattern(200, v); }, {-1, 1, 3}, 1},
    {"bi-d 400", "true_bid_400 = -6\n", [](int v) { set_bid_adjust(0, v); },
     print_bid_fast_pattern, {-6, -2, 2}, -6},
    {"uni-d", "true_unid = 2\n", [](int v) { set_unid_adjust(0, v); }, print_unid_pattern,
     {-2, 0, 2}, 2},
};

TEST(PrintedSeries, LinesUpOnThePageAtTheTrueOffset) {
  for (const PrintedCase& c : CASES) {
    SCOPED_TRACE(c.name);
    TestPrinter printer('B', c.conf);
    Scenario s;
    ASSERT_EQ(s.run([&c] {
      ModelCode = MODEL_B;
      personalize_commands();
      prepare_printer();
      for (int i = 0; i < 3; ++i) {
        c.set(c.values[i]);
        c.print(c.values[i]);
        if (i == 0) {  // a child program has the port for a while
          port_release();
          std::string error;
          ASSERT_TRUE(port_reclaim(&error)) << error;
        }
      }
      lpt_put_byte(0x0C);
    }), Scenario::RETURNED);
    printer.close();

    RgbImage page;
    std::string error;
    ASSERT_TRUE(png_read_rgb(printer.dir() + "/pages/page-0001.png", &page, &error)) << error;
    auto found = bands(page);
    ASSERT_EQ(found.size(), 6u) << "three labels and drawings on one page";
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(lines_up(page, found[2 * i + 1]), c.values[i] == c.true_value)
          << "Data = " << c.values[i];
    EXPECT_FALSE(png_read_rgb(printer.dir() + "/pages/page-0002.png", &page, &error));
  }
}

}  // namespace
