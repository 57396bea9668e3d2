// Every way the program ends goes through here, so that the terminal and the
// printer port are always given back, and a program that ends with success
// has written all it said it wrote.
#pragma once

#include <string>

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

// A line said on standard error at every end of the program, after its
// message (svcprog: that the session used the virtual printer, and the
// pages it put out): made once the port is closed, so that the page the
// close puts out is in it; "" for none.  nullptr: none.
using LastLine = std::string (*)();
void end_program_last_line(LastLine line);

// For a command whose own status 1 means something else (svcctl eeprom
// diff: "they differ"): while set, end_program(1, ...), the status of a
// printer that failed, ends with `status` instead.  0 clears it.
void set_failure_status(int status);

// Tests replace the final exit: the hook runs instead of exit() and must not
// return (the scenario harness throws).  nullptr restores the default.
using EndProgramHook = void (*)(int status, const char* message);
void set_end_program_hook(EndProgramHook hook);

// Standard output, checked as coreutils' close_stdout does: a program whose
// output was lost (a full disk, /dev/full, a closed pipe) does not end 0.
//
// stdout_failed(), right after a write that matters (a flushed line, a
// progress mark): true once any write to standard output has failed.  The
// reason is kept for close_stdout, and a program that only reports may stop.
bool stdout_failed();
// Flushes and closes standard output.  When anything written to it was
// lost: "PROG: write error: REASON" on standard error (PROG the name the
// program was started by) and a status of 0 becomes 1; other statuses stay.
// Returns the status to end with.  end_program calls it; a main() that
// returns its status returns close_stdout(status).
int close_stdout(int status);
