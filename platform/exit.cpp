// The one way out of the program: the terminal and the printer port are
// given back before the process ends, whichever layer decided to end it.
#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/port.h"
#include "platform/port_hint.h"
#include "platform/tty.h"

namespace {
EndProgramHook Hook = nullptr;
}

void set_end_program_hook(EndProgramHook hook) { Hook = hook; }

void end_program(int status, const char* message) {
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
  std::exit(status);
}
