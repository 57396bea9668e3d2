// svcctl: the program's entry.  Every signal that ends a process from
// outside only sets the stop flag (the guard every program shares); the
// link's fatal ends go through end_program, where svcctl says in one line
// what failed and how far it got.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/exit.h"
#include "platform/signal_guard.h"
#include "svcctl/svcctl.h"
#include "vprinter/port_virtual.h"

namespace {

// Runs before end_program's own message and exit, which the link's fatal
// ends give: how far a dump or restore got, then the start of the message's
// line, so that it reads "svcctl: printer link: comunication ERROR".  A
// message that names its program already (the virtual printer's state not
// kept) is no link's and stands as it is.
void before_end(int, const char* message) {
  const char* progress = svcctl_progress();
  if (*progress) std::fprintf(stderr, "svcctl: %s\n", progress);
  if (!message || !*message || std::strncmp(message, "svcctl: ", 8) == 0) return;
  std::fputs(message[0] == ' ' ? "svcctl: printer link:" : "svcctl: printer link: ", stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // The first signal asks for a stop at the next safe point, after the byte
  // in flight; a second one ends the program at once.
  signal_guard_start(false, &SvcctlStop);
  set_end_program_hook(before_end);
  port_set_virtual_backend(open_virtual_port);
  const int status = svcctl_main(argc, argv, true);
  end_program(status);
}
