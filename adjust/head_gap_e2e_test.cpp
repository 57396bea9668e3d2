// svcprog in a real terminal as a technician runs the head gap adjustment:
// through the menus to a print series, then a new 100 CPS value, and out.
// The page that came out and the EEPROM file show what was done.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adjust/test_series.h"
#include "flow/e2e_boot.h"
#include "testing/run_program.h"
#include "testing/test_printer.h"
#include "testing/tmux_session.h"

namespace {

// Polls row `row` until it holds `text` (bounded wall-clock time).
bool wait_for_row(TmuxSession& t, int row, const std::string& text) {
  return wait_until([&] { return t.row(row).find(text) != std::string::npos; }, 15000);
}

TEST(HeadGapEndToEnd, SeriesAndValueEntryAsATechnicianRunsThem) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  // The factory values: 200 CPS -2, 100 CPS 2; the mechanism's true offsets
  // are both 0.
  std::ofstream(dir.path + "/printer.conf") << "model = B\n";
  TmuxSession t(svcprog_path(),
                {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0"});

  ASSERT_TRUE(boot_model_b_to_service_items(t)) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Head Gap Timing Adjsutment")) << t.screen();
  t.keys("Down Down Down Down Enter");
  ASSERT_TRUE(t.wait_for("Head Gap adjustment")) << t.screen();

  // The series.
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Print out a head Gap pattern by present data")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Head Gap adjustment")) << t.screen();

  // 100 CPS from 2 up to 5.
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("Mode selection of head Gap adjustment")) << t.screen();
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("100 CPS Head Gap adjustment")) << t.screen();
  ASSERT_TRUE(wait_for_row(t, 12, "  2")) << t.screen();
  t.keys("Up Up Up");
  ASSERT_TRUE(wait_for_row(t, 12, "  5")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("As 100 CPS's data, +5 has been written in EEPROM.")) << t.screen();

  // Out: mode selection, head gap menu, ADJUSTMENT, SERVICE ITEMS, completion.
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Mode selection of head Gap adjustment")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Reading out present adjustment data")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Head Gap Timing Adjsutment")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("SERVICE ITEMS")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  t.keys("Escape");
  EXPECT_EQ(t.wait_exit(), 0) << t.screen();

  const std::vector<uint8_t> eeprom = read_file_bytes(dir.path + "/eeprom.bin");
  ASSERT_EQ(eeprom.size(), 256u);
  EXPECT_EQ(static_cast<int8_t>(eeprom[28]), 5);
  EXPECT_EQ(static_cast<int8_t>(eeprom[29]), -2) << "the series gave the 200 CPS value back";

  std::vector<std::string> gap_frames;
  for (const std::string& e : series_events(read_file_bytes(dir.path + "/capture.bin")))
    if (e.rfind("gap ", 0) == 0) gap_frames.push_back(e);
  EXPECT_EQ(gap_frames, (std::vector<std::string>{"gap 1 -4", "gap 1 -2", "gap 1 0", "gap 1 -2",
                                                  "gap 2 0", "gap 2 2", "gap 2 4", "gap 2 2",
                                                  "gap 2 5"}));
  // One page: the 200 CPS pattern at 0 and the 100 CPS pattern at 0 line up.
  EXPECT_EQ(drawings_lined_up(dir.path + "/pages/page-0001.png"),
            (std::vector<bool>{false, false, true, true, false, false}));
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/pages/page-0002.png"));
}

}  // namespace
