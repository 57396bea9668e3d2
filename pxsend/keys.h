// The sender's keyboard: single keystrokes from the terminal, and the
// signals that ask it to stop.
//
// Keys are read only from a terminal.  When standard input is one it is
// taken out of canonical mode and echo, so that Space counts the moment it
// is pressed, and given back on every way out.  Standard input that is a
// pipe or a file is never read: its bytes belong to whoever comes after
// (a shell loop's next line, say), and a Space byte in the data is no key.
//
// Signals are met by the guard every program shares (signal_guard.h):
// every one that ends a process from outside only notes itself; the
// transfer acts on it (stop_signal) and the program ends with 128 + its
// number, the printer keeping what it took.  Ctrl+Z gives the terminal back
// while the sender is stopped, at its next look at the keyboard.
#pragma once

// Sets the terminal up (when standard input is one), registers its
// restoration at exit, and installs the signal handlers.
void keys_start();
// Gives the terminal its settings back (idempotent).
void keys_stop();

// Tests: read keystrokes from `fd` as if it were the terminal (-1: none).
void keys_use_fd(int fd);

// If a keystroke is waiting, reads it (without echo) and answers whether it
// is Space (0x20); false at once when none is waiting or there is no
// keyboard.  A keystroke read is consumed even when it is not Space.  A
// Ctrl+Z noted meanwhile stops the sender here, the terminal given back.
bool space_pressed();

// Whether keystrokes are read at all (standard input is a terminal).
bool keys_from_terminal();

// The signal that asked the program to stop, 0 while none has.
int stop_signal();
