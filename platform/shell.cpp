// Running a command line through /bin/sh and waiting for it: how svcprog
// starts the spool-file sender.
//
// The child owns the terminal and the printer port while it runs.  Before it
// starts, what the program wrote is put out, the terminal is handed over in
// cooked mode at the cursor and the port released (the virtual printer saves
// everything, a page in progress included); afterwards the port is taken
// back and the screen drawn again from its model.  While the parent waits,
// Ctrl+C and Ctrl+\ belong to the child alone and Ctrl+Z stops the whole job,
// as a shell's job control expects.
#include "platform/shell.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/port.h"
#include "platform/terminal.h"
#include "platform/tty.h"

extern char** environ;

namespace {

constexpr char SHELL[] = "/bin/sh";
constexpr char DEFAULT_PATH[] = "/usr/local/bin:/usr/bin:/bin";

// Settings that name a directory: the child starts elsewhere, so a relative
// name is handed on made absolute, and the child finds the same printer.
const char* const DIRECTORY_SETTINGS[] = {"SVC_PRINTER_DIR"};

bool is_directory_setting(const std::string& entry) {
  for (const char* name : DIRECTORY_SETTINGS) {
    size_t n = std::strlen(name);
    if (entry.compare(0, n, name) == 0 && entry.size() > n && entry[n] == '=') return true;
  }
  return false;
}

std::string current_directory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// The child's environment: ours, with this program's directory first on
// PATH and the directory settings absolute.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  std::string path = DEFAULT_PATH;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    if (entry.compare(0, 5, "PATH=") == 0) {
      path = entry.substr(5);
      continue;
    }
    size_t eq = entry.find('=');
    if (is_directory_setting(entry) && entry.size() > eq + 1 && entry[eq + 1] != '/')
      entry = entry.substr(0, eq + 1) + current_directory() + "/" + entry.substr(eq + 1);
    env.push_back(entry);
  }
  env.push_back("PATH=" + std::string(program_directory()) + ":" + path);
  return env;
}

// Signal actions while the child runs, and back.
struct WaitSignals {
  struct sigaction interrupt, quit, stop;
};

void set_action(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, old);
}

WaitSignals hand_signals_to_child() {
  WaitSignals saved;
  set_action(SIGINT, SIG_IGN, &saved.interrupt);
  set_action(SIGQUIT, SIG_IGN, &saved.quit);
  set_action(SIGTSTP, SIG_DFL, &saved.stop);
  return saved;
}

void take_signals_back(const WaitSignals& saved) {
  sigaction(SIGINT, &saved.interrupt, nullptr);
  sigaction(SIGQUIT, &saved.quit, nullptr);
  sigaction(SIGTSTP, &saved.stop, nullptr);
}

// In the child after fork: only async-signal-safe calls.  A failure is
// reported to the parent as its errno on `report` (closed by a successful
// exec).
[[noreturn]] void exec_child(const char* directory, char* const argv[], char* const envp[],
                             int report) {
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  const bool entered = directory == nullptr || chdir(directory) == 0;
  if (entered) execve(SHELL, argv, envp);
  int err = errno;
  (void)!write(report, &err, sizeof err);
  errno = err;
  if (!entered) child_failed("enter", directory);
  exec_failed(SHELL);
}

// Starts the child; its pid, or -1 when it could not be started (nothing
// left running).
pid_t start_child(const char* command_line, const char* directory) {
  std::vector<std::string> env = child_environment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char sh[] = "sh", dash_c[] = "-c";
  std::string command = command_line;
  char* argv[] = {sh, dash_c, command.data(), nullptr};

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) exec_child(directory, argv, envp.data(), report[1]);
  close(report[1]);
  int err = 0;
  ssize_t n;
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (pid > 0 && n > 0) {  // exec failed: collect the child, report nothing
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

// The child's exit status (128 + the signal that ended it).
int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace

void child_failed(const char* doing, const char* path) {
  const int err = errno;
  const char* parts[] = {program_invocation_short_name, ": cannot ", doing, " ", path, ": ", strerrordesc_np(err), "\n"};
  for (const char* part : parts)
    if (part != nullptr) (void)!write(STDERR_FILENO, part, std::strlen(part));
  _exit(err == ENOENT ? 127 : 126);
}

void exec_failed(const char* path) { child_failed("run", path); }

int shell_run(const char* command_line, const char* directory) {
  std::fflush(stdout);
  std::fflush(stderr);
  screen_present();
  tty_suspend_for_child();
  port_release();
  const WaitSignals saved = hand_signals_to_child();

  const uint64_t start = clock_wait_begin();
  pid_t pid = start_child(command_line, directory);
  int status = pid > 0 ? wait_child(pid) : -1;
  // The time the child took passes for this program too.
  clock_wait_end(start);

  take_signals_back(saved);
  std::string error;
  if (!port_reclaim(&error))
    end_program(1, ("svcprog: the printer port cannot be taken back: " + error).c_str());
  tty_resume_after_child();
  return status;
}

const char* program_directory() {
  static std::string dir;
  if (dir.empty()) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
      buf[n] = '\0';
      dir = buf;
      const size_t slash = dir.find_last_of('/');
      dir.erase(slash == 0 ? 1 : slash);  // a program at the root lives in "/"
    }
  }
  return dir.c_str();
}
