// svcprog run in a real terminal as a technician would: model B, a
// destination, "Get", "Perform", through the menus and out.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "flow/e2e_boot.h"
#include "testing/run_program.h"
#include "testing/test_printer.h"
#include "testing/tmux_session.h"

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

// Every signal that ends a process by default, while svcprog waits at the
// model list: the terminal as it was before (modes, main screen, cursor
// shown), status 128 + the signal, and the printer's state kept.
TEST(SvcprogEndToEnd, EverySignalGivesTheTerminalBack) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* key;  // typed, or nullptr: `sig` is sent with kill
    int sig;
  };
  const Case cases[] = {
      {"C-\\\\", SIGQUIT}, {"C-c", SIGINT},    {nullptr, SIGHUP},  {nullptr, SIGINT},  {nullptr, SIGQUIT},
      {nullptr, SIGTERM},   {nullptr, SIGPIPE}, {nullptr, SIGUSR1}, {nullptr, SIGUSR2}, {nullptr, SIGALRM},
      {nullptr, SIGXFSZ},   {nullptr, SIGABRT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? c.key : strsignal(c.sig));
    ScratchDir dir;
    const std::string pid_file = dir.path + "/svcprog.pid";
    TmuxSession t("ulimit -c 0; trap : INT QUIT; stty -g >" + dir.path + "/before; sh -c 'echo $$ >" + pid_file +
                      "; exec " + svcprog_path() + "'; s=$?; stty -g >" + dir.path + "/after; (exit $s)",
                  {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0"});
    ASSERT_TRUE(t.wait_for("Please select the model name.")) << t.screen();
    if (c.key) {
      t.keys(c.key);
    } else {
      const std::vector<uint8_t> pid = read_file_bytes(pid_file);
      ASSERT_FALSE(pid.empty());
      kill(std::atoi(std::string(pid.begin(), pid.end()).c_str()), c.sig);
    }
    EXPECT_EQ(t.wait_exit(), 128 + c.sig) << t.screen();
    EXPECT_EQ(t.pane_format("#{alternate_on} #{cursor_flag}"), "0 1");
    const std::vector<uint8_t> before = read_file_bytes(dir.path + "/before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(read_file_bytes(dir.path + "/after"), before) << "the terminal's modes";
    EXPECT_EQ(read_file_bytes(dir.path + "/eeprom.bin").size(), 256u);
  }
}

// Shrunk below 80 x 23: a notice in place of the screen, and the keys typed
// behind it do nothing (an Enter on the model list chooses no model, one on
// the destination grid writes no destination); the state is untouched (the
// highlight stays where it was moved).  At 80 x 24 the screens show in full
// and the program goes on from there.
TEST(SvcprogEndToEnd, KeysBehindTheSizeNoticeDoNothing) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  TmuxSession t(svcprog_path(), {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0"});
  const char notice[] = "Please make the terminal at least 80 x 23 (it is 80 x 20).\nKeys are ignored until then.";
  ASSERT_TRUE(t.wait_for("Please select the model name.")) << t.screen();
  t.keys("Down");
  t.resize(80, 20);
  ASSERT_TRUE(t.wait_for(notice)) << t.screen();
  EXPECT_EQ(t.screen().find("Please select the model name."), std::string::npos) << t.screen();
  t.keys("Enter");
  t.resize(80, 24);
  ASSERT_TRUE(t.wait_for("Please select the model name.")) << t.screen();
  t.keys("Enter");  // the highlight stayed on the second model
  ASSERT_TRUE(t.wait_for("Select the destination.")) << t.screen();
  EXPECT_NE(t.screen().find("EURO"), std::string::npos) << "model B's list: " << t.screen();
  t.resize(80, 20);
  ASSERT_TRUE(t.wait_for(notice)) << t.screen();
  t.keys("Enter");
  t.resize(80, 24);
  ASSERT_TRUE(t.wait_for("Select the destination.")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Please select the model name.")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  t.keys("Escape");
  EXPECT_EQ(t.wait_exit(), 0) << t.screen();
  std::ifstream log(dir.path + "/printer.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("EEPROM write"), std::string::npos) << text;
  EXPECT_NE(text.find("reset"), std::string::npos) << text;  // the log is the run's
}

// For each cell of `capture-pane -e` output: its character and whether it
// is drawn in reverse video, and whether any colour was set at all.
struct PaneCells {
  std::vector<std::string> text;
  std::vector<std::vector<bool>> reverse;
  bool coloured = false;
};
PaneCells read_pane(const std::string& capture) {
  PaneCells p;
  p.text.emplace_back();
  p.reverse.emplace_back();
  bool reverse = false;
  for (size_t i = 0; i < capture.size(); i++) {
    const char ch = capture[i];
    if (ch == '\n') {
      p.text.emplace_back();
      p.reverse.emplace_back();
    } else if (ch == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
      const size_t end = capture.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') {
        std::istringstream params(capture.substr(i + 2, end - i - 2));
        for (std::string n; std::getline(params, n, ';');) {
          const int code = n.empty() ? 0 : std::atoi(n.c_str());
          if (code == 0 || code == 27) reverse = false;
          if (code == 7) reverse = true;
          if ((code >= 30 && code <= 48 && code != 39) || code >= 90) p.coloured = true;  // 39, 49: default
        }
      }
      i = end;
    } else {
      p.text.back() += ch;
      p.reverse.back().push_back(reverse);
    }
  }
  return p;
}

// On a monochrome terminal, or with NO_COLOR set, no colour is drawn and the
// highlighted item is in reverse video, the others not, as it moves.
TEST(SvcprogEndToEnd, WithoutColourTheHighlightIsInReverseVideo) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  for (const char* setting : {"TERM=vt100", "NO_COLOR=1"}) {
    SCOPED_TRACE(setting);
    ScratchDir dir;
    TmuxSession t(svcprog_path(), {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0", setting});
    ASSERT_TRUE(t.wait_for("Please select the model name.")) << t.screen();
    for (int highlighted : {10, 11}) {
      if (highlighted == 11) {
        t.keys("Down");
        wait_until([&]() -> bool { return read_pane(t.screen(true)).reverse[10][31]; }, 2000, 20);
      }
      const PaneCells p = read_pane(t.screen(true));
      ASSERT_GT(p.text.size(), 11u);
      EXPECT_EQ(p.text[9].find("Vireon TINTA 7410"), 31u) << t.screen();
      EXPECT_FALSE(p.coloured) << t.screen(true);
      for (int row : {10, 11}) {
        const std::vector<bool>& cells = p.reverse[row - 1];
        ASSERT_GT(cells.size(), 47u) << t.screen(true);
        for (int col = 32; col <= 48; col++)
          EXPECT_EQ(cells[col - 1], row == highlighted) << "row " << row << " column " << col;
        EXPECT_FALSE(cells[10]) << "row " << row;  // the blank left of the item
      }
    }
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
    t.keys("Escape");
    EXPECT_EQ(t.wait_exit(), 0) << t.screen();
  }
}

// Up to SERVICE ITEMS on a model A printer: its model, its first
// destination, "Perform".
bool boot_model_a_to_service_items(TmuxSession& t) {
  if (!t.wait_for("Please select the model name.")) return false;
  t.keys("Enter");
  if (!t.wait_for("Select the destination.")) return false;
  t.keys("Enter");
  if (!t.wait_for("Perform (Boot this PROGRAM)")) return false;
  t.keys("Enter");
  return t.wait_for("SERVICE ITEMS");
}

// Enter pressed twice (one write) on "Ink charge" and on "Clear the protect
// counter value", on both models: the second Enter was typed before the
// question stood, so no charge and no clear; the EEPROM and the capture
// stay as they were before the double press (but for the ESC @ each
// question's entry sends).
TEST(SvcprogEndToEnd, AnEnterTypedTwiceAnswersNoQuestion) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  for (const char model : {'A', 'B'}) {
    SCOPED_TRACE(std::string("model ") + model);
    TestPrinter printer(model);
    printer.close();
    TmuxSession t(svcprog_path(), {"SVC_PRINTER_DIR=" + printer.dir(), "SVC_PAUSE_SCALE=0"});
    ASSERT_TRUE(model == 'A' ? boot_model_a_to_service_items(t) : boot_model_b_to_service_items(t)) << t.screen();
    t.keys("Down Enter");
    ASSERT_TRUE(t.wait_for("The Waste Ink Pad counter displaying")) << t.screen();
    const std::string eeprom = read_file_text(printer.dir() + "/eeprom.bin");  // saved at every wait for a key
    const size_t captured = read_file_text(printer.dir() + "/capture.bin").size();
    t.keys("Down");
    t.type("\r\r");
    ASSERT_TRUE(t.wait_for("Do you want to charge ink?")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("The Waste Ink Pad counter displaying")) << t.screen();
    t.keys("Down Down Enter");
    ASSERT_TRUE(t.wait_for("Protect counter  CHECK/CLEAR")) << t.screen();
    t.keys("Down");
    t.type("\r\r");
    ASSERT_TRUE(t.wait_for("Have you changed the waste ink pad before the counter clear?")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("Protect counter  CHECK/CLEAR")) << t.screen();
    t.keys("Escape Escape Escape");
    ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
    t.keys("Escape");
    EXPECT_EQ(t.wait_exit(), 0) << t.screen();
    EXPECT_EQ(read_file_text(printer.dir() + "/eeprom.bin"), eeprom);
    const std::string capture = read_file_text(printer.dir() + "/capture.bin");
    ASSERT_GT(capture.size(), captured);
    // After the double presses: ESC @ twice, then the final reset's frame.
    EXPECT_EQ(capture.substr(captured, 4), "\x1b@\x1b@");
    EXPECT_EQ(read_file_text(printer.dir() + "/printer.log").find("ink charge"), std::string::npos);
  }
}

// The seconds the wait line on row 23 counts, -1 when there is none.
int waited_seconds(const TmuxSession& t) {
  const std::string line = t.row(23);
  const size_t at = line.find("; waiting (");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 11);
}

// A cleaning leaves the printer busy for 120 s: the question of "Ink charge"
// waits for it, the wait line on row 23 says so and counts, and goes when
// the printer is ready; an Enter typed meanwhile is no YES.  A twentieth of
// each pause is slept, so the two minutes take six seconds; the program is
// stopped at each look at the count, so that it cannot run out of the wait
// between a look and the Enter, however slowly the test runs.
TEST(SvcprogEndToEnd, TheWaitForABusyPrinterIsShownAndKeysMeanwhileDoNothing) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TestPrinter printer('B');
  printer.close();
  TmuxSession t(svcprog_path(), {"SVC_PRINTER_DIR=" + printer.dir(), "SVC_PAUSE_SCALE=0.05"});
  ASSERT_TRUE(boot_model_b_to_service_items(t)) << t.screen();
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("Head cleaning")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Black head cleaning")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Cleaning the black head now!")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Mode selection of head cleaning")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("The Waste Ink Pad counter displaying")) << t.screen();
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("The printer is busy; waiting (")) << t.screen();
  EXPECT_NE(t.row(23).find("The printer is busy; waiting ("), std::string::npos) << t.screen();
  EXPECT_NE(t.row(23).find(" s). Keys are ignored until it is ready."), std::string::npos) << t.screen();
  int seconds = -1;
  wait_until([&] {
    t.stop();
    seconds = waited_seconds(t);
    if (seconds < 0 || seconds >= 5) return true;  // left stopped
    t.resume();
    return false;
  }, 15000, 20);
  EXPECT_GE(seconds, 5) << "the wait line counts to 5 s and stands meanwhile\n" << t.screen();
  t.keys("Enter");
  t.resume();
  ASSERT_TRUE(t.wait_for("Do you want to charge ink?", 60000)) << t.screen();
  EXPECT_EQ(t.screen().find("The printer is busy"), std::string::npos) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("The Waste Ink Pad counter displaying")) << t.screen();
  t.keys("Escape Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  t.keys("Escape");
  EXPECT_EQ(t.wait_exit(), 0) << t.screen();
  EXPECT_EQ(read_file_text(printer.dir() + "/printer.log").find("ink charge"), std::string::npos);
}

// 80 x 24, the common default, shows every menu with its key help on row 21.
TEST(SvcprogEndToEnd, EveryMenuShowsAt80x24) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  TmuxSession t(svcprog_path(), {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0"});
  t.resize(80, 24);
  ASSERT_TRUE(boot_model_b_to_service_items(t)) << t.screen();
  EXPECT_NE(t.row(21).find("Esc:Quit  Up/Down arrows:Select  Enter:OK"), std::string::npos) << t.screen();
  struct Submenu {
    const char* keys;
    const char* last_item;
    bool titled;  // the service title on row 3 (the sensor checks have none)
  };
  const Submenu submenus[] = {
      {"Enter", "Bi-Directional Adjustment", true},
      {"Down Enter", "The Waste Ink Pad counter displaying", true},
      {"Down Down Enter", "ASF paper length sensor", false},
      {"Up Enter", "Check Pattern for A3 Photo Quality Ink Jet Paper", true},
  };
  for (const Submenu& m : submenus) {
    SCOPED_TRACE(m.last_item);
    t.keys(m.keys);
    ASSERT_TRUE(t.wait_for(m.last_item)) << t.screen();
    EXPECT_NE(t.row(21).find("Esc:Previous"), std::string::npos) << t.screen();
    if (m.titled) {
      EXPECT_NE(t.row(3).find("Vireon TINTA 9600 SERVICE PROGRAM"), std::string::npos) << t.screen();
    }
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("SERVICE ITEMS")) << t.screen();
  }
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  t.keys("Escape");
  EXPECT_EQ(t.wait_exit(), 0) << t.screen();
}

// With ESCDELAY set, an arrow key whose Esc arrives 100 ms before the rest
// (a slow link) is an arrow: Down on the model list, not Esc (with the
// 30 ms default it would leave the list).  ESCDELAY=1000 rather than 200:
// on a loaded machine the two sends of tmux can lie 200 ms apart.
TEST(SvcprogEndToEnd, EscdelayJoinsAnArrowSplitAfterItsEsc) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  TmuxSession t(svcprog_path(), {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0", "ESCDELAY=1000"});
  ASSERT_TRUE(t.wait_for("Please select the model name.")) << t.screen();
  t.type("\x1b");
  usleep(100 * 1000);
  t.type("[B");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Select the destination.")) << t.screen();
  EXPECT_NE(t.screen().find("EURO"), std::string::npos) << "model B's list: " << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("Please select the model name.")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  t.keys("Escape");
  EXPECT_EQ(t.wait_exit(), 0) << t.screen();
}

// Never silently on the simulator: after a session on the virtual printer
// one line says so and what it put out (here nothing).  --printer-dir wins over
// SVC_PRINTER_DIR; a --port that names nothing usable is refused.
TEST(SvcprogEndToEnd, ASessionOnTheVirtualPrinterSaysSoAfterTheEnd) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir, other;
  TmuxSession t(svcprog_path() + " --printer-dir " + dir.path + " 2>" + other.path + "/err",
                {"SVC_PRINTER_DIR=" + other.path, "SVC_PAUSE_SCALE=0"});
  ASSERT_TRUE(t.wait_for("Please select the model name.")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  t.keys("Escape");
  EXPECT_EQ(t.wait_exit(), 0) << t.screen();
  EXPECT_EQ(read_file_text(other.path + "/err"), "svcprog: this session used the virtual printer in " + dir.path +
                                                " and put out no page; --port /dev/parport0 uses a real printer\n");
  EXPECT_FALSE(read_file_text(dir.path + "/eeprom.bin").empty());
  EXPECT_TRUE(read_file_text(other.path + "/eeprom.bin").empty());

  const std::string refused = other.path + "/refused";
  EXPECT_EQ(std::system((svcprog_path() + " --port lpt1 2>" + refused).c_str()) >> 8, 2);
  EXPECT_NE(read_file_text(refused).find("svcprog: --port is 'virtual' or a parallel port device"), std::string::npos)
      << read_file_text(refused);
}

// The line names the pages this session put out, and only those: two test
// pages the sender printed and the angular pattern svcprog printed itself,
// put out as the session ends; the page an earlier sender left is not named.
TEST(SvcprogEndToEnd, TheLineAfterTheEndNamesThePagesOfTheSession) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir, out;
  const std::string env = "SVC_PRINTER_DIR=" + dir.path + " SVC_RECORD=off ";
  ASSERT_EQ(std::system((env + SVC_BIN_DIR "/pxsend " SVC_BIN_DIR "/../share/svcprog/spool/pln2.spl >/dev/null 2>&1").c_str()), 0);
  ASSERT_FALSE(read_file_text(dir.path + "/pages/page-0001.png").empty());
  TmuxSession t(svcprog_path() + " 2>" + out.path + "/err", {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0"});
  ASSERT_TRUE(boot_model_b_to_service_items(t)) << t.screen();
  t.keys("Up Enter");
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(t.wait_for("<<  TEST-PATTERN PRINT OUT >>")) << t.screen();
    t.keys("Enter");  // A4 plain paper
    ASSERT_TRUE(t.wait_for("Set the paper in the tray")) << t.screen();
    t.keys("Enter");
  }
  ASSERT_TRUE(t.wait_for("<<  TEST-PATTERN PRINT OUT >>")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("SERVICE ITEMS")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Head Angular Adjustment")) << t.screen();
  t.keys("Down Down Enter");
  ASSERT_TRUE(t.wait_for("Black head angular adjustment pattern")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Print out a black head adjustment pattern")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Color head angular adjustment pattern")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("<<  ADJUSTMENT  >>")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("SERVICE ITEMS")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed.")) << t.screen();
  t.keys("Escape");
  EXPECT_EQ(t.wait_exit(), 0) << t.screen();
  EXPECT_EQ(read_file_text(out.path + "/err"), "svcprog: this session used the virtual printer in " + dir.path +
                                              "; 3 pages written: " + dir.path +
                                              "/pages/page-0002.png to page-0004.png; --port /dev/parport0 uses a "
                                              "real printer\n");
  EXPECT_FALSE(read_file_text(dir.path + "/pages/page-0004.png").empty());
}

// A terminal that cannot do full-screen output is refused before anything
// else: one line, status 2, no printer state made.
TEST(SvcprogEndToEnd, ATerminalWithoutCursorAddressingIsRefused) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  TmuxSession t("TERM=dumb " + svcprog_path() + " 2>" + dir.path + "/err",
                {"SVC_PRINTER_DIR=" + dir.path + "/p", "SVC_PAUSE_SCALE=0"});
  EXPECT_EQ(t.wait_exit(), 2) << t.screen();
  const std::vector<uint8_t> err = read_file_bytes(dir.path + "/err");
  EXPECT_EQ(std::string(err.begin(), err.end()),
            "svcprog: the terminal (TERM=dumb) cannot place the cursor; a full-screen terminal is needed\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/p"));
}

TEST(SvcprogEndToEnd, ArgumentsAreRefusedAndHelpTouchesNothing) {
  ScratchDir dir;
  const std::string env = "SVC_PRINTER_DIR=" + dir.path + "/p ";
  EXPECT_EQ(std::system((env + svcprog_path() + " --help >/dev/null").c_str()), 0);
  EXPECT_EQ(std::system((env + svcprog_path() + " --version >/dev/null").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/p"));
  EXPECT_EQ(std::system((env + svcprog_path() + " -h >/dev/null").c_str()), 0);
  // A usage error names what it refused and where help is.
  struct Refused {
    const char* args;
    const char* says;
  };
  const Refused refused[] = {
      {"extra", "svcprog: unexpected argument 'extra'\nTry 'svcprog --help' for more information.\n"},
      {"-x", "svcprog: unknown option '-x'\nTry 'svcprog --help' for more information.\n"},
      {"--model=A", "svcprog: unknown option '--model=A'\nTry 'svcprog --help' for more information.\n"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.args);
    const std::string err = dir.path + "/err";
    EXPECT_EQ(WEXITSTATUS(std::system((env + svcprog_path() + " " + r.args + " 2>" + err).c_str())), 2);
    const std::vector<uint8_t> said = read_file_bytes(err);
    EXPECT_EQ(std::string(said.begin(), said.end()), r.says);
  }
  // Not a terminal: a message and status 2, before anything else.
  EXPECT_EQ(WEXITSTATUS(std::system((env + svcprog_path() + " </dev/null >/dev/null 2>&1").c_str())), 2);
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/p"));
  EXPECT_EQ(WEXITSTATUS(std::system(
                ("SVC_PAUSE_SCALE=2 " + env + svcprog_path() + " </dev/null >/dev/null 2>&1").c_str())),
            2);
}

}  // namespace
