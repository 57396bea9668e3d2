// The sender's keyboard: single keystrokes from standard input, and the
// signals that ask it to stop.
//
// When standard input is a terminal it is taken out of canonical mode and
// echo, so that Space counts the moment it is pressed, and given back on
// every way out.  Otherwise keystrokes are simply the bytes that arrive on
// it.  SIGINT and SIGTERM only note the signal; the transfer acts on it.
#pragma once

// Sets the terminal up (when standard input is one), registers its
// restoration at exit, and installs the SIGINT and SIGTERM handlers.
void keys_start();
// Gives the terminal its settings back (idempotent).
void keys_stop();

// Where keystrokes are read from (standard input unless tests say otherwise).
void keys_use_fd(int fd);

// If a keystroke is waiting, reads it (without echo) and answers whether it
// is Space (0x20); false at once when none is waiting.  A keystroke read is
// consumed even when it is not Space.
bool space_pressed();

// The signal that asked the program to stop, 0 while none has.
int stop_signal();
