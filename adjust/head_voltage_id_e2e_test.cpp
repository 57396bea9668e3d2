// svcprog in a real terminal as a technician types a black head ID, with a
// typing error taken back, then reads it back on the present-data screen.
// The EEPROM file shows what the printer stored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flow/e2e_boot.h"
#include "testing/test_printer.h"
#include "testing/tmux_session.h"

namespace {

const char PROMPT[] = "BLACK HEAD ACTUATOR VOLTAGE ID = ";

TEST(HeadVoltageIdEndToEnd, TypedIdIsEchoedConfirmedAndStored) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  std::ofstream(dir.path + "/printer.conf") << "model = B\n";
  TmuxSession t(svcprog_path(),
                {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0"});

  ASSERT_TRUE(boot_model_b_to_service_items(t)) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Head Voltage ID Input")) << t.screen();
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("Head actuator voltage ID adjustment")) << t.screen();
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("Input a head actuator voltage ID")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("BLACK HEAD ACTUATOR VOLTAGE ID =")) << t.screen();

  // A slip, taken back with Backspace; the echo follows the label.
  t.type("0529");
  ASSERT_TRUE(t.wait_for(std::string(PROMPT) + "0529")) << t.screen();
  t.keys("BSpace");
  t.type("07");
  ASSERT_TRUE(t.wait_for(std::string(PROMPT) + "05207")) << t.screen();
  EXPECT_EQ(t.row(10), std::string(22, ' ') + PROMPT + "05207");
  EXPECT_EQ(t.pane_format("#{cursor_flag}"), "1");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("As BLACK HEAD ACTUATOR VOLTAGE ID, 05207 has been written in EEPROM."))
      << t.screen();
  // The key help is drawn last, right before the wait for Esc discards keys
  // typed ahead: an Esc sent before it shows would be lost.
  ASSERT_TRUE(t.wait_for("Esc:Previous")) << t.screen();

  // Back to the menu, and the present data.
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Input a head actuator voltage ID")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Checking present data")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("BLACK HEAD =  52 7")) << t.screen();
  ASSERT_TRUE(t.wait_for("Esc:Previous")) << t.screen();

  // Out: the menus, the completion screen.
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Checking present data")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Head Voltage ID Input")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("SERVICE ITEMS")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  ASSERT_TRUE(t.wait_for("Esc:Quit\n")) << t.screen();  // its whole help line
  t.keys("Escape");
  EXPECT_EQ(t.wait_exit(), 0) << t.screen();

  const std::vector<uint8_t> eeprom = read_file_bytes(dir.path + "/eeprom.bin");
  ASSERT_EQ(eeprom.size(), 256u);
  EXPECT_EQ(eeprom[8], 5);
  EXPECT_EQ(eeprom[12], 2);
  EXPECT_EQ(eeprom[10], 7);
}

}  // namespace
