// Bounded runs of the built programs for the end-to-end tests.
#include "testing/run_program.h"
#include "platform/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

double test_time_scale() {
  const char* text = std::getenv("SVC_TEST_TIME_SCALE");
  const double scale = text ? std::atof(text) : 1.0;
  return scale >= 1.0 ? scale : 1.0;
}

int scaled_ms(int ms) { return static_cast<int>(ms * test_time_scale()); }

bool wait_until(const std::function<bool()>& done, int timeout_ms, int step_ms) {
  const int limit = scaled_ms(timeout_ms);
  for (int waited = 0; waited <= limit; waited += step_ms) {
    if (done()) return true;
    usleep(static_cast<useconds_t>(step_ms) * 1000);
  }
  return false;
}

ProgramRun run_program(const std::string& command, int timeout_ms) {
  ProgramRun r;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);                     // one group: killed whole at the time limit
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // and the shell (or what it execs) with the test
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    exec_failed("/bin/sh");
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return r;
  }
  setpgid(pid, pid);  // also here, so that the group exists before any kill
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(timeout_ms));
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
      r.timed_out = true;
      break;
    }
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // every writer has closed it: the program has ended
    r.out.append(buffer, static_cast<size_t>(n));
  }
  // What is left of the group (all of it after a time-out, a child that
  // outlived the shell otherwise) goes.
  kill(-pid, SIGKILL);
  close(out[0]);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (!r.timed_out) r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  return r;
}
