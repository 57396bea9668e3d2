// What a program costs while it waits for a key: key_probe runs in a real
// terminal (tmux), first shows that a key reaches it decoded, then waits
// untouched while its CPU time (utime + stime from /proc) is read before and
// after.  A wait that blocks in the kernel costs nothing measurable.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/tmux_session.h"

namespace {

constexpr int IDLE_SECONDS = 5;

std::string executable_directory() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string exe(path, size_t(n));
  return exe.substr(0, exe.rfind('/'));
}

// utime + stime of `pid` in clock ticks, or -1.
long cpu_ticks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos) return -1;
  std::istringstream fields(stat.substr(after_name + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; i++) {  // field 3 is the state
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      return utime + stime;
    }
  }
  return -1;
}

int fail(const char* what) {
  std::fprintf(stderr, "idle_cpu_bench: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  if (!TmuxSession::available()) return fail("tmux is not installed");
  TmuxSession session(executable_directory() + "/../tools/key_probe", {});
  if (!session.wait_for("key_probe pid ")) return fail("key_probe did not start");
  int pid = std::stoi(session.row(1).substr(std::string("key_probe pid ").size()));
  session.keys("Up");
  if (!session.wait_for("key 0x4800")) return fail("the Up key did not arrive as 0x4800");

  long before = cpu_ticks(pid);
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(IDLE_SECONDS));
  long after = cpu_ticks(pid);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (before < 0 || after < 0) return fail("cannot read the probe's /proc/<pid>/stat");

  double cpu = double(after - before) / double(sysconf(_SC_CLK_TCK));
  std::printf("waiting for a key for %.2f s: %.3f s of CPU (%ld ticks of 1/%ld s), %.3f%%\n",
              wall, cpu, after - before, sysconf(_SC_CLK_TCK), 100.0 * cpu / wall);
  session.keys("q");
  int status = session.wait_exit();
  std::printf("key_probe ended with status %d\n", status);
  return status == 0 ? 0 : 1;
}
