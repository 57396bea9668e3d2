// The one guard of signals and of the terminal for every program of the
// system (svcprog, pxsend, svcctl): which signals end a process and how each
// is met, and the terminal a program takes, given back on every way out.
//
// Signals.  Those that come from outside and end a process by default (a
// hang-up, Ctrl+C and Ctrl+\, kill, a timer, a broken pipe, a resource
// limit, the real-time signals; one list, TERMINATING in the .cpp) only note
// themselves: the program finishes the step in flight, says how far it got
// and ends with 128 + the signal at its next safe point.  A write of the
// program's own past the file-size limit (ulimit -f) raises SIGXFSZ too; that
// one is no request to stop: the write fails with EFBIG and is reported as
// the write error it is (a SIGXFSZ sent from outside still is).  A second one
// before the program acted on the first ends the process from the handler,
// the terminal given back first.  Those that mean the program itself went
// wrong (a fault, an abort) give the terminal back in the handler, then take
// their default action.  With job control, Ctrl+Z, SIGCONT and a resize
// note themselves as well, for the program's waits to act on.  A signal
// ignored when the program started (nohup) stays ignored.  Handlers only set
// flags, except where the process ends or stops at once; there they use
// async-signal-safe calls only (write, tcsetattr, raise).
//
// The terminal.  terminal_take puts standard input in the program's mode,
// made from the user's settings, which are put back on every way out:
// terminal_give_back, exit, a crash, a second interrupt, and while the
// program is stopped (terminal_suspend).  Before they are put back the
// program's `leave` sequence is written (the main screen, the cursor shown);
// `enter` is written again when the terminal is taken again after a stop.
#pragma once

#include <csignal>
#include <string>

#include <termios.h>

// Installs the handlers.  `job_control`: Ctrl+Z, SIGCONT and SIGWINCH are
// noted (otherwise they keep their default actions).  `also_note`, when
// given, receives the terminating signal's number too (a flag the program's
// loops already read).
void signal_guard_start(bool job_control, volatile sig_atomic_t* also_note = nullptr);
// The default actions back (signals ignored at start stay ignored); the
// noted signals are forgotten.
void signal_guard_stop();

// The terminating signal noted first, 0 while none.
int signal_guard_end();
// Forgets it, once the program is acting on it (so that a signal during its
// own end is noted, not fatal).
void signal_guard_forget_end();
// Whether Ctrl+Z, a continue or a resize was noted since the last call;
// each call clears its flag.
bool signal_guard_take_stop();
bool signal_guard_take_continue();
bool signal_guard_take_resize();

// "SIGHUP" and the like; the number when the signal has no name.
std::string signal_name(int sig);

// Takes the terminal on standard input: saves the user's settings and sets
// the mode `mode` makes of them.  False (nothing changed) when standard
// input is no terminal or its settings cannot be read or set.
bool terminal_take(termios (*mode)(const termios& user));
// The mode of a program that takes keystrokes one by one as they are
// typed, not echoed; Ctrl+C still raises SIGINT and Ctrl+Z SIGTSTP.
termios keystroke_mode(const termios& user);
// A byte waiting on `fd`, without waiting for one: 1 with it in *byte, 0
// when none has come, -1 at the end of the input or when it cannot be read.
int read_waiting_byte(int fd, char* byte);
// The sequences written when the terminal is taken again after a stop
// (`enter`) and before the user's settings are put back (`leave`); each at
// most 255 bytes.  Empty by default.
void terminal_set_sequences(const std::string& enter, const std::string& leave);
// Writes `leave` and puts the user's settings back (idempotent).
void terminal_give_back();
// Whether terminal_take is in force.
bool terminal_taken();
// While a child program runs: the user's settings, the terminal still held;
// and the program's mode again afterwards (or after a continue).
void terminal_user_mode();
void terminal_program_mode();
// Ctrl+Z: the terminal given back (`leave`, the user's settings), the
// process stopped until it is continued, then the terminal taken again
// (the program's mode, `enter`).  Without the terminal it only stops.
void terminal_suspend();
