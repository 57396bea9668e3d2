// The one way out of the program: the terminal and the printer port are
// given back before the process ends, whichever layer decided to end it.
#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/port.h"
#include "platform/tty.h"

namespace {
EndProgramHook Hook = nullptr;
EndObserver Observer = nullptr;
}

void set_end_program_hook(EndProgramHook hook) { Hook = hook; }
void set_end_observer(EndObserver observer) { Observer = observer; }

void end_program(int status, const char* message) {
  if (Hook) Hook(status, message);  // does not return; if it does, end for real
  tty_stop();
  std::string lost;
  const bool kept = port_close(&lost);
  if (message && *message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
  }
  // What the printer took and could not keep is said, and is never a
  // success.
  if (!kept) {
    std::fprintf(stderr, "%s\n", lost.c_str());
    if (status == 0) status = 1;
  }
  if (Observer) Observer(status, message);
  std::exit(status);
}
