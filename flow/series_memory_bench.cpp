// What svcprog holds in memory while it prints a check-pattern series: it
// runs in a real terminal (tmux) on a scratch virtual printer, goes to the
// head gap adjustment and prints the series by the present data, on each
// paper size in turn.  Its peak resident size (VmHWM in /proc) is read at
// the menu before the series, as the reference, and again once the series
// is printed.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flow/e2e_boot.h"
#include "testing/test_printer.h"
#include "testing/tmux_session.h"

namespace {

// The pid of the program the pane's shell runs, or 0.
int program_pid(const TmuxSession& t) {
  const std::string shell = t.pane_format("#{pane_pid}");
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  int pid = 0;
  children >> pid;
  return pid;
}

// VmHWM of `pid` in KiB, or -1.
long peak_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// One run on `paper`; false with the screen on stderr when a screen does
// not come.
bool measure(const char* paper) {
  ScratchDir dir;
  std::ofstream(dir.path + "/printer.conf") << "model = B\npaper = " << paper << "\n";
  TmuxSession t(svcprog_path(), {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0"});
  auto step = [&](const char* keys, const char* screen) {
    if (keys[0]) t.keys(keys);
    if (t.wait_for(screen, 60000)) return true;
    std::fprintf(stderr, "series_memory_bench: no \"%s\":\n%s\n", screen, t.screen().c_str());
    return false;
  };
  if (!boot_model_b_to_service_items(t)) return step("", "SERVICE ITEMS");
  if (!step("Enter", "Head Gap Timing Adjsutment") || !step("Down Down Down Down Enter", "Head Gap adjustment"))
    return false;
  const int pid = program_pid(t);
  const long before = peak_kib(pid);
  if (!step("Enter", "Print out a head Gap pattern by present data") || !step("Enter", "Head Gap adjustment"))
    return false;
  const long after = peak_kib(pid);
  std::string shown;  // what a technician finds under pages/ now
  for (const auto& e : std::filesystem::directory_iterator(dir.path + "/pages"))
    shown += " " + e.path().filename().string();
  std::printf("%-3s  peak RSS at the menu %6.1f MB, after the series %6.1f MB; pages/:%s\n", paper,
              before / 1024.0, after / 1024.0, shown.c_str());
  t.keys("Escape Escape Escape Escape Escape Escape");
  t.wait_exit();
  return before > 0 && after > 0;
}

}  // namespace

int main() {
  if (!TmuxSession::available()) return std::fputs("series_memory_bench: tmux is not installed\n", stderr), 1;
  bool ok = true;
  for (const char* paper : {"A4", "B4", "A3"}) ok = measure(paper) && ok;
  return ok ? 0 : 1;
}
