// The programs as built, over the ppdev model (SVC_PORT=/dev/parport0 under
// ppdev-model) and over the virtual port, with the same keys in a real
// terminal: the same screens, the same exit status, byte-identical
// capture.bin and eeprom.bin.  And the port faults a technician meets: one
// line, status 2, nothing sent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "flow/e2e_boot.h"
#include "testing/run_program.h"
#include "testing/test_printer.h"
#include "testing/tmux_session.h"

namespace {

const std::string BIN = SVC_BIN_DIR;

// Wait until the screen shows `wait` (on row `row` when it is not 0), keep
// the screen, then send `keys`.
struct Step {
  const char* wait;
  const char* keys;
  int row = 0;
};

struct RunResult {
  std::vector<std::string> screens;  // with colours, at each step and at the end
  int status = -1;
  std::vector<uint8_t> capture, eeprom;
  std::string counts;  // the model's counts file
};

enum class Port { VIRTUAL, PPDEV };

// Polls until the step's text is on the screen (true), or the program has
// ended ("exit=" shown) or 15 s (scaled) of wall-clock time pass (false).
bool wait_step(TmuxSession& t, const Step& step) {
  bool shown = false;
  wait_until([&] {
    shown = (step.row == 0 ? t.screen() : t.row(step.row)).find(step.wait) != std::string::npos;
    return shown || t.screen().find("exit=") != std::string::npos;
  }, 15000);
  return shown;
}

// svcprog on a fresh printer with `conf`, through `steps`, to its end.
// With `may_end_early`, a program that ends before a step's screen is no
// failure: the rest of the steps are not taken.
RunResult run_svcprog(Port port, const std::string& conf, const std::vector<Step>& steps,
                      bool may_end_early = false) {
  ScratchDir dir, work;
  std::ofstream(dir.path + "/printer.conf") << conf;
  const std::string counts = work.path + "/counts";
  const std::string command =
      "cd / && " + (port == Port::PPDEV ? BIN + "/ppdev-model --counts " + counts + " -- " : "") +
      BIN + "/svcprog";
  TmuxSession t(command, {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0", "PATH=/usr/bin:/bin",
                          port == Port::PPDEV ? "SVC_PORT=/dev/parport0" : "SVC_PORT=virtual"});
  RunResult run;
  for (const Step& step : steps) {
    if (!wait_step(t, step)) {
      if (may_end_early && t.screen().find("exit=") != std::string::npos) break;
      ADD_FAILURE() << "no '" << step.wait << "'\n" << t.screen();
      return run;
    }
    run.screens.push_back(t.screen(true));
    t.keys(step.keys);
  }
  run.status = t.wait_exit();
  run.screens.push_back(t.screen(true));
  run.capture = read_file_bytes(dir.path + "/capture.bin");
  run.eeprom = read_file_bytes(dir.path + "/eeprom.bin");
  std::ifstream in(counts);
  run.counts.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

// After a link failure before the printer's first answer, a real port adds
// a line on what to check (the chosen model and the cable, wrapped over two
// rows), where the virtual port checks its printer.conf instead and has
// nothing to add when that agrees.  The screens are compared without it.
std::string without_real_port_hint(std::string screen) {
  const size_t from = screen.find("svcprog: the printer on /dev/parport0 did not answer");
  if (from == std::string::npos) return screen;
  const char end[] = "and its cable.\n";
  const size_t to = screen.find(end, from);
  if (to == std::string::npos) return screen;
  screen.erase(from, to + sizeof end - 1 - from);
  return screen;
}

// Each run has a printer directory of its own, which a line naming a fault
// printer.conf keeps shows; the names are of one length, so the rows wrap
// alike.
std::string without_scratch_names(const std::string& screen) {
  static const std::regex scratch("/tmp/svc-test-[A-Za-z0-9]{6}");
  return std::regex_replace(screen, scratch, "/tmp/svc-test-DIR");
}

// A session on the virtual printer ends with a line that says so and names
// its pages (over several rows, wrapped anywhere); through the port there is
// none.
std::string without_virtual_printer_line(std::string screen) {
  const size_t from = screen.find("svcprog: this session used the virtual printer in ");
  if (from == std::string::npos) return screen;
  const std::string end = "uses a real printer";
  std::string unwrapped;  // the rows from `from` on, joined
  for (size_t i = from; i < screen.size(); i++) {
    if (screen[i] == '\n') continue;
    unwrapped += screen[i];
    if (unwrapped.size() >= end.size() && unwrapped.compare(unwrapped.size() - end.size(), end.size(), end) == 0) {
      screen.erase(from, i + 1 - from + (i + 1 < screen.size() && screen[i + 1] == '\n'));
      return screen;
    }
  }
  return screen;
}

void expect_same(const RunResult& ppdev, const RunResult& virt) {
  EXPECT_EQ(ppdev.status, virt.status);
  ASSERT_EQ(ppdev.screens.size(), virt.screens.size());
  for (size_t i = 0; i < ppdev.screens.size(); i++) {
    // The hint shifts the rows below it up; compare the rows that stand.
    std::string p = without_scratch_names(without_real_port_hint(ppdev.screens[i]));
    std::string v = without_scratch_names(without_virtual_printer_line(virt.screens[i]));
    while (!p.empty() && p.back() == '\n') p.pop_back();
    while (!v.empty() && v.back() == '\n') v.pop_back();
    EXPECT_EQ(p, v) << "screen " << i;
  }
  EXPECT_EQ(ppdev.capture, virt.capture);
  EXPECT_EQ(ppdev.eeprom, virt.eeprom);
  EXPECT_NE(ppdev.counts.find("PPCLAIM=1"), std::string::npos) << "the model served the run:\n" << ppdev.counts;
}

void compare(const std::string& conf, const std::vector<Step>& steps, bool may_end_early = false) {
  const RunResult virt = run_svcprog(Port::VIRTUAL, conf, steps, may_end_early);
  const RunResult ppdev = run_svcprog(Port::PPDEV, conf, steps, may_end_early);
  expect_same(ppdev, virt);
}

const std::vector<Step> BOOT_TO_GET = {
    {"Please select the model name.", "Down Enter"},
    {"Select the destination.", "Down Enter"},  // "QOB": the destination changes
    {"Do you start the Service Program ?", "Down Down Enter"},  // "Get"
};

TEST(PpdevEndToEnd, GetADestinationChangeAndTheMenus) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  std::vector<Step> steps = BOOT_TO_GET;
  steps.insert(steps.end(), {{"Printer model name is TINTA 9600", "Escape"},
                             {"Perform (Boot this PROGRAM)", "Enter"},
                             {"SERVICE ITEMS", "Escape"},
                             {"This Service Program is completed.", "Escape"}});
  compare("model = B\n", steps);
}

TEST(PpdevEndToEnd, HeadGapSeriesAndValueEntry) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  compare("model = B\n", {{"Please select the model name.", "Down Enter"},
                          {"Select the destination.", "Down Enter"},
                          {"Perform (Boot this PROGRAM)", "Enter"},
                          {"SERVICE ITEMS", "Enter"},
                          {"Head Gap Timing Adjsutment", "Down Down Down Down Enter"},
                          {"Head Gap adjustment", "Enter"},
                          {"Print out a head Gap pattern by present data", "Enter"},
                          {"Head Gap adjustment", "Down Enter"},
                          {"Mode selection of head Gap adjustment", "Down Enter"},
                          {"  2", "Up Up Up", 12},
                          {"  5", "Enter", 12},
                          {"As 100 CPS's data, +5 has been written in EEPROM.", "Escape"},
                          {"Mode selection of head Gap adjustment", "Escape"},
                          {"Reading out present adjustment data", "Escape"},
                          {"Head Gap Timing Adjsutment", "Escape"},
                          {"SERVICE ITEMS", "Escape"},
                          {"This Service Program is completed.", "Escape"}});
}

// svcprog closes the port and hands it to pxsend, then claims it again.
TEST(PpdevEndToEnd, TestPatternPrintHandsThePortToTheSender) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  const std::vector<Step> steps = {{"Please select the model name.", "Down Enter"},
                                   {"Select the destination.", "Down Enter"},
                                   {"Perform (Boot this PROGRAM)", "Enter"},
                                   {"SERVICE ITEMS", "Up Enter"},
                                   {"Check Pattern for A4 Plain Paper", "Enter"},
                                   {"Print out a A4 Plain Paper pattern.", "Enter"},
                                   {"<<  TEST-PATTERN PRINT OUT >>", "Escape"},
                                   {"SERVICE ITEMS", "Escape"},
                                   {"This Service Program is completed.", "Escape"}};
  const RunResult virt = run_svcprog(Port::VIRTUAL, "model = B\n", steps);
  const RunResult ppdev = run_svcprog(Port::PPDEV, "model = B\n", steps);
  expect_same(ppdev, virt);
  // Three device files: svcprog's, the sender's, svcprog's again.
  EXPECT_NE(ppdev.counts.find("program=pxsend"), std::string::npos) << ppdev.counts;
  size_t files = 0;
  for (size_t at = 0; (at = ppdev.counts.find("PPCLAIM=1", at)) != std::string::npos; at++) files++;
  EXPECT_EQ(files, 3u) << ppdev.counts;
}

// Each printer fault met by the ID query (or, for a printer that never takes
// a byte, by the destination's EEPROM writes before it), the same way on
// both ports: a test for each fault, so that they run side by side.
class PpdevPrinterFault : public ::testing::TestWithParam<const char*> {};

TEST_P(PpdevPrinterFault, MetTheSameWayOnBothPorts) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  compare(std::string("model = B\nfault = ") + GetParam() + "\n", BOOT_TO_GET, true);
}

INSTANTIATE_TEST_SUITE_P(PpdevEndToEnd, PpdevPrinterFault,
                         ::testing::Values("no-reply-data", "ack-stays-high-first",
                                           "ack-stays-high-second", "ack-stays-low", "offline",
                                           "busy", "endless-reply"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

struct Shell {
  int status;
  std::string out;
};

Shell shell(const std::string& command) {
  const ProgramRun r = run_program(command + " 2>&1");
  return {r.status, r.out};
}

TEST(PpdevEndToEnd, SenderAloneOverBothPorts) {
  ScratchDir virt, ppdev, work;
  const std::string spool = BIN + "/../share/svcprog/spool/pln2.spl";
  if (!std::filesystem::exists(spool)) GTEST_SKIP() << "the spool files are not built";
  const Shell a = shell("SVC_PRINTER_DIR=" + virt.path + " SVC_PORT=virtual " + BIN + "/pxsend " + spool);
  const Shell b = shell("SVC_PRINTER_DIR=" + ppdev.path + " SVC_PORT=/dev/parport0 " + BIN +
                        "/ppdev-model --counts " + work.path + "/counts -- " + BIN + "/pxsend " + spool);
  EXPECT_EQ(a.status, 0) << a.out;
  EXPECT_EQ(b.status, 0) << b.out;
  // The same screen; the page a virtual port puts out is named, a real
  // port's (the model's printer stands for one) is paper.
  EXPECT_EQ(a.out, b.out + "page written: " + virt.path + "/pages/page-0001.png\n");
  const std::vector<uint8_t> capture = read_file_bytes(ppdev.path + "/capture.bin");
  EXPECT_EQ(capture, read_file_bytes(spool));
  EXPECT_EQ(capture, read_file_bytes(virt.path + "/capture.bin"));
  EXPECT_EQ(read_file_bytes(ppdev.path + "/eeprom.bin"), read_file_bytes(virt.path + "/eeprom.bin"));
  std::ifstream in(work.path + "/counts");
  const std::string counts(std::istreambuf_iterator<char>(in), {});
  // Per byte: one call for each strobe edge, at most one for the data, no
  // read of the control register; and the compatibility idle set at the open.
  const auto count_of = [&counts](const std::string& key) {
    const size_t at = counts.find(" " + key + "=");
    return at == std::string::npos ? 0L : std::atol(counts.c_str() + at + key.size() + 2);
  };
  const long bytes = static_cast<long>(capture.size());
  EXPECT_EQ(count_of("forward_bytes"), bytes) << counts;
  EXPECT_EQ(count_of("PPWCONTROL"), 2 * bytes + 1) << counts;
  EXPECT_LE(count_of("PPWDATA"), bytes) << counts;
  EXPECT_EQ(count_of("PPRCONTROL"), 0) << counts;
}

// The sender's last page goes out as it ends, every time: two sheets per
// run (one ended by the form feed, one by the end of the session), none
// left in progress, status 0.  The last page once went out while the
// process was exiting, after the statics it needed were gone (a crash, and
// the page on the next run).
TEST(PpdevEndToEnd, TheSendersLastPageGoesOutAsItEndsEveryTime) {
  ScratchDir printer, work;
  const std::string text = work.path + "/two-pages.txt";
  std::ofstream(text) << "HELLO\fWORLD";
  for (int run = 1; run <= 12; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Shell sent = shell("SVC_PRINTER_DIR=" + printer.path + " SVC_PORT=/dev/parport0 " + BIN +
                             "/ppdev-model -- " + BIN + "/pxsend " + text);
    ASSERT_EQ(sent.status, 0) << sent.out;
    char last[32];
    std::snprintf(last, sizeof last, "/pages/page-%04d.png", 2 * run);
    EXPECT_TRUE(std::filesystem::exists(printer.path + last)) << last;
    EXPECT_FALSE(std::filesystem::exists(printer.path + "/pages/sheet-in-progress.png"));
  }
  EXPECT_FALSE(std::filesystem::exists(printer.path + "/pages/page-0025.png"));

  // A page the printer behind the model cannot keep is said, and is status 1.
  std::filesystem::remove_all(printer.path + "/pages");
  ASSERT_EQ(mkfifo((printer.path + "/pages").c_str(), 0600), 0);
  const Shell lost = shell("SVC_PRINTER_DIR=" + printer.path + " SVC_PORT=/dev/parport0 " + BIN +
                           "/ppdev-model -- " + BIN + "/pxsend " + text);
  EXPECT_EQ(lost.status, 1) << lost.out;
  EXPECT_NE(lost.out.find("pxsend: the virtual printer's state was not kept: page lost: " + printer.path +
                          "/pages: not a directory\n"),
            std::string::npos)
      << lost.out;
}

// A printer fault given to the runner lasts for that run only: the printer
// shows it (and printer.log says so), printer.conf is not changed, and the
// next run without it meets the printer as printer.conf has it; `none`
// runs without the fault printer.conf keeps.  An unknown one is refused.
TEST(PpdevEndToEnd, APrinterFaultGivenToTheRunnerLastsForThatRunOnly) {
  ScratchDir printer;
  const std::string conf = printer.path + "/printer.conf";
  const std::string text = "model = B\n# the tray\npaper = A3\n";
  std::ofstream(conf) << text;
  const std::string run = "SVC_PRINTER_DIR=" + printer.path + " SVC_PORT=/dev/parport0 SVC_PAUSE_SCALE=0 " + BIN +
                          "/ppdev-model ";
  const std::string identify = " -- " + BIN + "/svcctl identify";
  const Shell offline = shell(run + "--fault offline" + identify);
  EXPECT_EQ(offline.status, 1) << offline.out;
  EXPECT_NE(offline.out.find("did not become ready"), std::string::npos) << offline.out;
  EXPECT_NE(read_file_text(printer.path + "/printer.log").find("fault = offline for this session"), std::string::npos);
  EXPECT_EQ(read_file_text(conf), text);
  const Shell after = shell(run + identify);
  EXPECT_EQ(after.status, 0) << after.out;

  std::ofstream(conf) << text << "fault = busy\n";
  const Shell without = shell(run + "--fault none" + identify);
  EXPECT_EQ(without.status, 0) << without.out;
  EXPECT_EQ(read_file_text(conf), text + "fault = busy\n");

  const Shell refused = shell(run + "--fault bogus -- true");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.out.find("unknown fault 'bogus'"), std::string::npos) << refused.out;
  EXPECT_EQ(read_file_text(conf), text + "fault = busy\n");
}

// What a technician reads when the port cannot be had: one line, status 2,
// and the printer got nothing.
TEST(PpdevEndToEnd, PortFaultsSayHowToGetThePortWorking) {
  struct Case {
    const char* fault;
    const char* line;
    const char* port = "/dev/parport0";
  };
  const Case cases[] = {
      {"none", "pxsend: SVC_PORT=/dev/parport1: no such port: the ports this machine has are "
               "/dev/parport0 (set SVC_PORT to one of them)\n", "/dev/parport1"},
      {"no-device", "pxsend: SVC_PORT=/dev/parport0: no such device: the ppdev driver must be "
                    "loaded (sudo modprobe ppdev; list ppdev in /etc/modules-load.d/ to load it "
                    "at every boot)\n"},
      {"permission", "pxsend: SVC_PORT=/dev/parport0: permission denied: the port belongs to the "
                     "group lp (sudo adduser $USER lp, then log in again)\n"},
      {"not-a-port", "pxsend: SVC_PORT=/dev/parport0: not a parallel port (a USB printer adapter "
                     "offers no register access and cannot serve)\n"},
      {"held-by-lp", "pxsend: SVC_PORT=/dev/parport0: the port is held by the printer driver lp "
                     "(loaded at boot by /etc/modules-load.d/cups-filters.conf, as CUPS's filters "
                     "have it): sudo modprobe -r lp frees it for this session; blacklisting lp in "
                     "/etc/modprobe.d/ keeps it free but stops CUPS printing on this port\n"},
  };
  ScratchDir work;
  std::ofstream(work.path + "/one.spl") << "A";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ScratchDir printer;
    const Shell run = shell("SVC_PRINTER_DIR=" + printer.path + " SVC_PORT=" + c.port + " " + BIN +
                            "/ppdev-model --fault " + c.fault + " -- " + BIN + "/pxsend " + work.path +
                            "/one.spl");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_TRUE(read_file_bytes(printer.path + "/capture.bin").empty());
  }

  // svcprog says the same before its screen starts.
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir printer;
  TmuxSession t(BIN + "/ppdev-model --fault held-by-lp -- " + BIN + "/svcprog",
                {"SVC_PRINTER_DIR=" + printer.path, "SVC_PORT=/dev/parport0"});
  EXPECT_EQ(t.wait_exit(), 2) << t.screen();
  EXPECT_NE(t.screen().find("svcprog: SVC_PORT=/dev/parport0: the port is held by the printer driver lp"),
            std::string::npos)
      << t.screen();
  EXPECT_TRUE(read_file_bytes(printer.path + "/capture.bin").empty());
}

// A port that stops answering after the claim ends the program at once
// with the failed access named, status 1: a status read that failed is no
// printer out of paper to wait 7 minutes for, a lost write no silence.
TEST(PpdevEndToEnd, APortThatStopsAnsweringEndsTheProgramWithItsLine) {
  struct Case {
    const char* fault;
    const char* program;
    const char* line;
  };
  const Case cases[] = {
      {"status-read-fails", "svcctl status",
       "SVC_PORT=/dev/parport0: reading the status lines failed: Input/output error\n"},
      {"status-read-fails", "pxsend ONE",
       "SVC_PORT=/dev/parport0: reading the status lines failed: Input/output error\n"},
      {"line-write-fails", "svcctl identify",
       "SVC_PORT=/dev/parport0: writing the control lines failed: Input/output error\n"},
      {"line-write-fails", "pxsend ONE",
       "SVC_PORT=/dev/parport0: writing the control lines failed: Input/output error\n"},
  };
  ScratchDir work;
  std::ofstream(work.path + "/one.spl") << "A";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.program);
    ScratchDir printer;
    std::string program = c.program;
    if (program.find(" ONE") != std::string::npos) program.replace(program.find(" ONE"), 4, " " + work.path + "/one.spl");
    const Shell run = shell("SVC_PRINTER_DIR=" + printer.path + " SVC_PAUSE_SCALE=0 SVC_PORT=/dev/parport0 " + BIN +
                            "/ppdev-model --fault " + c.fault + " -- " + BIN + "/" + program);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
  }
}

// An interposer installed at a path with a space or a colon cannot be passed
// whole in LD_PRELOAD, which splits its list there: the runner does not start
// the program (which would open the real device, the model missing) and
// says so in one line, status 2.
TEST(PpdevEndToEnd, AnInterposerThatLdPreloadWouldSplitIsRefused) {
  std::string interposer;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(BIN + "/../lib"))
    if (entry.path().filename() == "libppdev-preload.so") interposer = entry.path().string();
  ASSERT_FALSE(interposer.empty()) << "the interposer is built below " << BIN << "/../lib";
  const std::string below = std::filesystem::relative(interposer, BIN + "/..").string();
  for (const char* place : {"with space", "with:colon"}) {
    SCOPED_TRACE(place);
    ScratchDir dir;
    const std::string root = dir.path + "/" + place;
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(std::filesystem::path(root + "/" + below).parent_path());
    std::filesystem::copy_file(BIN + "/ppdev-model", root + "/bin/ppdev-model");
    std::filesystem::create_symlink(interposer, root + "/" + below);
    const Shell run = shell("SVC_PRINTER_DIR=" + dir.path + "/printer '" + root + "/bin/ppdev-model' -- touch " +
                            dir.path + "/ran");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "ppdev-model: cannot preload " + root + "/bin/../" + below +
                           ": LD_PRELOAD splits its list at spaces and colons, so the program would run "
                           "without the model (install it at a path without them)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/ran")) << "the program was not started";
  }
}

}  // namespace
