// A test pattern printed from the menu as a technician would, in a real
// terminal: svcprog started from another directory finds pxsend and the
// spool files, the sender prints on the virtual printer, and the menu comes
// back.  Once from the build tree, once installed with cmake --install.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flow/e2e_boot.h"
#include "testing/test_printer.h"
#include "testing/tmux_session.h"
#include "testing/pattern_bytes_fixture.h"

namespace fs = std::filesystem;

namespace {

const char* const PROGRAMS[] = {"svcprog", "pxsend", "vprinter"};
const char* const SPOOL_FILES[] = {"pln2.spl", "pln3.spl", "pht2b4.spl", "pht3a3.spl"};

bool spool_files_are_built() { return fs::exists(SVC_SOURCE_DIR "/spool/CMakeLists.txt"); }

// Model B, a destination, Perform, TEST-PATTERN PRINT OUT, plain paper,
// Enter; back at the menu, out.  `svcprog` is started from the root
// directory.  Returns the printer's capture.
std::vector<uint8_t> print_plain_paper_pattern(const std::string& svcprog,
                                               const std::string& printer_dir) {
  std::ofstream(printer_dir + "/printer.conf") << "model = B\n";
  TmuxSession t("cd / && " + svcprog,
                {"SVC_PRINTER_DIR=" + printer_dir, "SVC_PAUSE_SCALE=0", "PATH=/usr/bin:/bin",
                 "SVC_RECORD=" + printer_dir + "/record.txt"});
  EXPECT_TRUE(boot_model_b_to_service_items(t)) << t.screen();
  t.keys("Up Enter");  // the last item
  EXPECT_TRUE(t.wait_for("Check Pattern for A4 Plain Paper")) << t.screen();
  t.keys("Enter");
  EXPECT_TRUE(t.wait_for("Print out a A4 Plain Paper pattern.")) << t.screen();
  t.keys("Enter");
  // The sender runs, then the menu is drawn again in the full-screen view.
  EXPECT_TRUE(t.wait_for("<<  TEST-PATTERN PRINT OUT >>")) << t.screen();
  EXPECT_NE(t.row(3).find("Vireon TINTA 9600 SERVICE PROGRAM  Version 3.1"), std::string::npos);
  EXPECT_NE(t.row(9).find("Check Pattern for A4 Plain Paper"), std::string::npos);
  EXPECT_EQ(t.pane_format("#{alternate_on}"), "1");
  t.keys("Escape");
  EXPECT_TRUE(t.wait_for("SERVICE ITEMS")) << t.screen();
  t.keys("Escape");
  EXPECT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  t.keys("Escape");
  EXPECT_EQ(t.wait_exit(), 0) << t.screen();
  return read_file_bytes(printer_dir + "/capture.bin");
}

bool has_pages(const std::string& printer_dir) {
  const fs::path pages = fs::path(printer_dir) / "pages";
  return fs::is_directory(pages) && !fs::is_empty(pages);
}

bool contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

TEST(TestPrintEndToEnd, FromTheBuildTree) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  if (!spool_files_are_built()) GTEST_SKIP() << "the spool files are not part of the build yet (spool/)";
  ScratchDir printer;
  const std::vector<uint8_t> capture =
      print_plain_paper_pattern(std::string(SVC_BIN_DIR) + "/svcprog", printer.path);
  const std::vector<uint8_t> spool =
      read_file_bytes(std::string(SVC_BIN_DIR) + "/../share/svcprog/spool/pln3.spl");
  ASSERT_FALSE(spool.empty());
  EXPECT_TRUE(contains(capture, spool));
  EXPECT_TRUE(has_pages(printer.path));
  // The service record has the test page and the page the sender put out
  // while it had the printer.
  std::ifstream in(printer.path + "/record.txt");
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) words.push_back(line.size() > 33 ? line.substr(33) : line);
  const std::vector<std::string> expected = {"test page: A4 Plain Paper, pxsend pln3.spl",
                                             "page put out: " + printer.path + "/pages/page-0001.png",
                                             "test page sent: exit status 0"};
  auto at = words.begin();
  for (const std::string& e : expected) {
    at = std::find(at, words.end(), e);
    ASSERT_NE(at, words.end()) << "missing, or out of order: " << e;
  }
}

TEST(TestPrintEndToEnd, InstalledWithCmakeInstall) {
  ScratchDir prefix;
  const std::string install = std::string(SVC_CMAKE_COMMAND) + " --install " SVC_BIN_DIR
                              "/.. --prefix " + prefix.path + " >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  for (const char* program : PROGRAMS) {
    SCOPED_TRACE(program);
    const fs::path bin = fs::path(prefix.path) / "bin" / program;
    EXPECT_TRUE(fs::exists(bin));
    EXPECT_EQ(access(bin.c_str(), X_OK), 0);
    EXPECT_TRUE(fs::exists(fs::path(prefix.path) / "share/man/man1" / (std::string(program) + ".1")));
  }
  const fs::path spool = fs::path(prefix.path) / "share/svcprog/spool";
  if (spool_files_are_built()) {
    for (const char* file : SPOOL_FILES) EXPECT_TRUE(fs::exists(spool / file)) << file;
  } else {
    // Until the build ships them: a page of our own where they belong, so
    // that svcprog's lookup of them is still what is tested.
    fs::create_directories(spool);
    const std::vector<uint8_t> page = pattern_bytes::gap_200_pattern(0);
    std::ofstream((spool / "pln3.spl").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(page.data()), page.size());
  }

  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir printer;
  const std::vector<uint8_t> capture =
      print_plain_paper_pattern(prefix.path + "/bin/svcprog", printer.path);
  EXPECT_TRUE(contains(capture, read_file_bytes((spool / "pln3.spl").string())));
  EXPECT_TRUE(has_pages(printer.path));
}

// A sender that fails (here: its spool file is missing): its own line and
// one giving its status stay on the terminal until a key, then the menu.
TEST(TestPrintEndToEnd, AFailingSenderStaysOnTheScreenUntilAKey) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir copy;  // the programs beside an empty spool directory
  fs::create_directories(copy.path + "/bin");
  fs::create_directories(copy.path + "/share/svcprog/spool");
  for (const char* program : {"svcprog", "pxsend"})
    fs::copy_file(std::string(SVC_BIN_DIR) + "/" + program, copy.path + "/bin/" + program);
  ScratchDir printer;
  std::ofstream(printer.path + "/printer.conf") << "model = B\n";
  TmuxSession t(copy.path + "/bin/svcprog", {"SVC_PRINTER_DIR=" + printer.path, "SVC_PAUSE_SCALE=0"});
  ASSERT_TRUE(boot_model_b_to_service_items(t)) << t.screen();
  t.keys("Up Enter");
  ASSERT_TRUE(t.wait_for("Check Pattern for A4 Plain Paper")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Print out a A4 Plain Paper pattern.")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("pxsend pln3.spl ended with status 1. Press any key.")) << t.screen();
  EXPECT_NE(t.screen().find("A4 Plain Paper is printed out now.cannot open file pln3.spl"), std::string::npos)
      << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.wait_for("<<  TEST-PATTERN PRINT OUT >>")) << t.screen();
  EXPECT_EQ(t.screen().find("cannot open file"), std::string::npos) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("SERVICE ITEMS")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  t.keys("Escape");
  EXPECT_EQ(t.wait_exit(), 0) << t.screen();
}

// A sender whose printer cannot keep the page (pages/ is a FIFO where the
// printer's directory for them should be): the line saying what was lost
// and the sender's status stay on the screen until a key.
TEST(TestPrintEndToEnd, APageTheSenderLostIsShownWithItsStatus) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  if (!spool_files_are_built()) GTEST_SKIP() << "the spool files are not part of the build yet (spool/)";
  ScratchDir printer;
  std::ofstream(printer.path + "/printer.conf") << "model = B\n";
  ASSERT_EQ(mkfifo((printer.path + "/pages").c_str(), 0600), 0);
  TmuxSession t(svcprog_path(), {"SVC_PRINTER_DIR=" + printer.path, "SVC_PAUSE_SCALE=0"});
  ASSERT_TRUE(boot_model_b_to_service_items(t)) << t.screen();
  t.keys("Up Enter");
  ASSERT_TRUE(t.wait_for("Check Pattern for A4 Plain Paper")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Print out a A4 Plain Paper pattern.")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("pxsend pln3.spl ended with status 1. Press any key.")) << t.screen();
  std::string screen = t.screen();
  screen.erase(std::remove(screen.begin(), screen.end(), '\n'), screen.end());
  EXPECT_NE(screen.find("pxsend: the virtual printer's state was not kept: page lost: " + printer.path +
                        "/pages: not a directory"),
            std::string::npos)
      << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.wait_for("<<  TEST-PATTERN PRINT OUT >>")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("SERVICE ITEMS")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  t.keys("Escape");
  t.wait_exit();
}

}  // namespace
