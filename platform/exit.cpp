// The one way out of the program: the terminal and the printer port are
// given back before the process ends, whichever layer decided to end it.
#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>

#include "platform/port.h"
#include "platform/tty.h"

namespace {
EndProgramHook Hook = nullptr;
}

void set_end_program_hook(EndProgramHook hook) { Hook = hook; }

void end_program(int status, const char* message) {
  if (Hook) Hook(status, message);  // does not return; if it does, end for real
  tty_stop();
  port_close();
  if (message && *message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
  }
  std::exit(status);
}
