// The one way out of the program: the terminal and the printer port are
// given back before the process ends, whichever layer decided to end it.
#include "platform/exit.h"

#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/port.h"
#include "platform/port_hint.h"
#include "platform/tty.h"

namespace {
EndProgramHook Hook = nullptr;
int FailureStatus = 0;  // what a status of 1 becomes, 0: itself
EndObserver Observer = nullptr;
LastLine MakeLastLine = nullptr;  // said at every end
// The reason the first failed write to standard output gave, as
// stdout_failed() saw it (0: none seen).
int StdoutErrno = 0;
}

void set_end_program_hook(EndProgramHook hook) { Hook = hook; }
void set_end_observer(EndObserver observer) { Observer = observer; }
void end_program_last_line(LastLine line) { MakeLastLine = line; }

void set_failure_status(int status) { FailureStatus = status; }

void end_program(int status, const char* message) {
  if (status == 1 && FailureStatus) status = FailureStatus;
  if (Hook) Hook(status, message);  // does not return; if it does, end for real
  tty_stop();
  // A failure on a virtual printer set to misbehave says so: asked before
  // the port is closed, said after the message.
  const std::string fault = status != 0 ? port_fault_note() : "";
  std::string lost;
  const bool kept = port_close(&lost);
  if (message && *message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
  }
  if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
  // What the printer took and could not keep is said, and is never a
  // success.
  if (!kept) {
    std::fprintf(stderr, "%s\n", lost.c_str());
    if (status == 0) status = 1;
  }
  const std::string last = MakeLastLine ? MakeLastLine() : "";
  if (!last.empty()) std::fprintf(stderr, "%s\n", last.c_str());
  status = close_stdout(status);
  if (Observer) Observer(status, message);
  std::exit(status);
}

bool stdout_failed() {
  if (!std::ferror(stdout)) return false;
  if (StdoutErrno == 0) StdoutErrno = errno;
  return true;
}

int close_stdout(int status) {
  static bool closed_already = false;  // a FILE closed is gone: a second call has nothing to check
  if (closed_already) return status;
  closed_already = true;
  const bool failed_before = std::ferror(stdout) != 0;  // errno is stale by now
  const bool pending = __fpending(stdout) != 0;
  errno = 0;
  const bool closed = std::fclose(stdout) == 0;
  const int close_errno = errno;
  // A standard output closed from the start (prog >&-) with nothing written
  // to it is no loss.
  if (!failed_before && (closed || (close_errno == EBADF && !pending))) return status;
  const int reason = !closed && close_errno ? close_errno : StdoutErrno;
  if (reason)
    std::fprintf(stderr, "%s: write error: %s\n", program_invocation_short_name, std::strerror(reason));
  else
    std::fprintf(stderr, "%s: write error\n", program_invocation_short_name);
  return status == 0 ? 1 : status;
}
