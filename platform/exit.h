// Every way the program ends goes through here, so that the terminal and the
// printer port are always given back.
#pragma once

// Ends the program with `status`: restores the terminal, releases the port
// (the virtual printer saves its state), prints `message` (when given) on
// standard error so that it stays readable once the full-screen view is
// gone, and exits.  When the printer's state could not all be kept, one
// more line says what was lost, and a status of 0 becomes 1.
[[noreturn]] void end_program(int status, const char* message = nullptr);

// Runs once the terminal and the port are given back, just before the
// process ends, with the status it ends with and the message: the service
// record's last line.  nullptr: none.
using EndObserver = void (*)(int status, const char* message);
void set_end_observer(EndObserver observer);

// Tests replace the final exit: the hook runs instead of exit() and must not
// return (the scenario harness throws).  nullptr restores the default.
using EndProgramHook = void (*)(int status, const char* message);
void set_end_program_hook(EndProgramHook hook);
