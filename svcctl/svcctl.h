// svcctl: service steps for scripts, on the same link, commands and model
// table as svcprog.  svcctl_main is the whole program after the port is
// open; main() opens it, tests hand it a virtual printer of their own.
//
// Exit statuses: 0 done, 1 the printer failed or refused (or a restore was
// refused), 2 a usage or setup error, 130 interrupted (SIGINT or SIGTERM)
// during a dump or a restore.
#pragma once

#include <csignal>

constexpr int SVCCTL_INTERRUPTED = 130;

// Set by the program's SIGINT and SIGTERM handlers (and by tests): a dump or
// a restore stops at the next safe point, says how far it got, and ends
// with SVCCTL_INTERRUPTED.
extern volatile sig_atomic_t SvcctlStop;

// Everything but opening the port: with `open_port` false the port must be
// open already.  Writes to standard output and standard error.
int svcctl_main(int argc, char** argv, bool open_port);

// What a dump or restore had done when the link ended the program, for the
// program's last words ("" when none is running).
const char* svcctl_progress();
