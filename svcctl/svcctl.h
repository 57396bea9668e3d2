// svcctl: service steps for scripts, on the same link, commands and model
// table as svcprog.  svcctl_main is the whole program after the port is
// open; main() opens it, tests hand it a virtual printer of their own.
//
// Exit statuses: 0 done, 1 the printer failed or refused (or a restore was
// refused), 2 a usage or setup error, 128 + N interrupted by signal N
// during a read, a dump or a restore.
#pragma once

#include <csignal>

// The signal that asked for a stop, set by the program's handlers (every
// signal that ends a process from outside) and by tests: a dump or a
// restore stops at the next safe point, says how far it got, and ends with
// svcctl_interrupted().
extern volatile sig_atomic_t SvcctlStop;
// 128 + the signal in SvcctlStop.
inline int svcctl_interrupted() { return 128 + SvcctlStop; }

// Everything but opening the port: with `open_port` false the port must be
// open already.  Writes to standard output and standard error.
int svcctl_main(int argc, char** argv, bool open_port);

// What a dump or restore had done when the link ended the program, for the
// program's last words ("" when none is running).
const char* svcctl_progress();
