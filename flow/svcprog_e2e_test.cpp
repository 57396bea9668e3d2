// svcprog run in a real terminal as a technician would: model B, a
// destination, "Get", "Perform", through the menus and out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "flow/e2e_boot.h"
#include "platform/test_printer.h"
#include "platform/tmux_session.h"

namespace {

TEST(SvcprogEndToEnd, ModelBDestinationGetPerformMenusAndOut) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  std::ofstream(dir.path + "/printer.conf") << "model = B\n";
  TmuxSession t(svcprog_path(), {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0"});

  ASSERT_TRUE(t.wait_for("Please select the model name.")) << t.screen();
  EXPECT_EQ(t.pane_format("#{alternate_on}"), "1");
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("Select the destination.")) << t.screen();
  t.keys("Down Enter");  // "QOB"
  ASSERT_TRUE(t.wait_for("Do you start the Service Program ?")) << t.screen();
  t.keys("Down Down Enter");  // "Get"
  ASSERT_TRUE(t.wait_for("Printer model name is TINTA 9600")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Perform (Boot this PROGRAM)")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("SERVICE ITEMS")) << t.screen();
  EXPECT_NE(t.row(3).find("Vireon TINTA 9600 SERVICE PROGRAM  Version 3.1"), std::string::npos);
  EXPECT_NE(t.row(11).find("<<  SENSOR-CHECK >>"), std::string::npos);
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("The Waste Ink Pad counter displaying")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("<<  SENSOR-CHECK >>")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  t.keys("Escape");

  EXPECT_EQ(t.wait_exit(), 0) << t.screen();
  EXPECT_EQ(t.pane_format("#{alternate_on}"), "0");
  EXPECT_EQ(t.pane_format("#{cursor_flag}"), "1");

  // QOB's destination bytes are in the EEPROM, and the run ended with the
  // reset as model B.
  std::vector<uint8_t> eeprom = read_file_bytes(dir.path + "/eeprom.bin");
  ASSERT_EQ(eeprom.size(), 256u);
  EXPECT_EQ(std::string(eeprom.begin() + 0x4A, eeprom.begin() + 0x4E), "9600");
  EXPECT_EQ(eeprom[0x3F], 0x0F);
  std::vector<uint8_t> capture = read_file_bytes(dir.path + "/capture.bin");
  ASSERT_GE(capture.size(), 10u);
  std::vector<uint8_t> tail(capture.end() - 10, capture.end());
  EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 8),
            (std::vector<uint8_t>{0x1B, 0x7C, 0x00, 0x05, 0x00, 0x45, 0x3B, 0x48}));
}

TEST(SvcprogEndToEnd, ArgumentsAreRefusedAndHelpTouchesNothing) {
  ScratchDir dir;
  const std::string env = "SVC_PRINTER_DIR=" + dir.path + "/p ";
  EXPECT_EQ(std::system((env + svcprog_path() + " --help >/dev/null").c_str()), 0);
  EXPECT_EQ(std::system((env + svcprog_path() + " --version >/dev/null").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/p"));
  EXPECT_EQ(WEXITSTATUS(std::system((env + svcprog_path() + " extra 2>/dev/null").c_str())), 2);
  // Not a terminal: a message and status 2, before anything else.
  EXPECT_EQ(WEXITSTATUS(std::system((env + svcprog_path() + " </dev/null >/dev/null 2>&1").c_str())), 2);
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/p"));
  EXPECT_EQ(WEXITSTATUS(std::system(
                ("SVC_PAUSE_SCALE=2 " + env + svcprog_path() + " </dev/null >/dev/null 2>&1").c_str())),
            2);
}

}  // namespace
