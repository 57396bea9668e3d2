// The user's terminal: raw mode, the renderer that shows the screen model,
// and the guard that gives the terminal back on every way out.
//
// While the program runs the terminal is in raw mode on the alternate screen
// and shows the screen model; on every way out (a normal end, a fatal end from
// deeper code, SIGINT, SIGTERM, SIGHUP, a crash that can be caught) it is
// restored: main screen, cursor visible, colours reset, cooked mode.  Every
// signal that ends a process by default is covered: those sent from outside
// end the program at its next wait with status 128 + the signal; faults and
// aborts (std::terminate) restore in the handler and take their default
// action.  SIGTSTP suspends with the terminal restored and SIGCONT redraws.
// The screens use rows 1 to 21 and the wait line row 23 (rows 24 and 25 of
// the 25-row screen model are shown when the terminal has them), so the
// terminal must have at least 80 x 23.  A terminal shrunk below that shows
// a one-line notice instead of the screen until it is large enough again,
// then the screen in full; meanwhile the keys typed are read and dropped,
// since they would act on a screen no one sees.  Signal
// handlers only set flags; the waits (tty_wait_input, pause_ms) act on them.
#pragma once

#include <string>

// Whether standard input and output are a terminal that can place the
// cursor (TERM set, not "dumb", cursor addressing in terminfo) and is at
// least TTY_MIN_COLS x TTY_MIN_ROWS; changes nothing.  On failure *error holds a one-line reason.
bool tty_usable(std::string* error);

// The size of the terminal on standard output; false when it cannot be told.
bool tty_size(int* cols, int* rows);
// The smallest terminal that shows every screen and the wait line.
constexpr int TTY_MIN_COLS = 80;
constexpr int TTY_MIN_ROWS = 23;
// Whether a terminal of that size can show the whole screen.
bool tty_large_enough(int cols, int rows);

// True while the terminal is too small and shows the size notice: keys
// typed now are dropped (the terminal key source asks).
bool tty_keys_ignored();

// Takes the terminal: both standard input and output must be a terminal of
// at least TTY_MIN_COLS x TTY_MIN_ROWS.  On failure nothing has been changed and *error holds a
// one-line reason (the caller prints it and exits with status 2).
bool tty_start(std::string* error);

// Gives the terminal back (idempotent; also run at exit and on signals).
void tty_stop();

// True while tty_start is in force.
bool tty_active();

// Hands the terminal to a child program: cooked mode without echo changes,
// the main screen kept as the model shows it, the cursor where the model has
// it.  tty_resume takes it back; the model is drawn again in full at the
// next wait, so the child's lines stay until then.
void tty_suspend_for_child();
void tty_resume_after_child();

// After tty_resume_after_child: writes `line` on the terminal below what the
// child wrote, and keeps that screen (the model is not drawn) until
// tty_release_child_screen, which has the model drawn in full at the next
// wait.
void tty_hold_child_screen(const char* line);
void tty_release_child_screen();

// Waits until standard input has a byte or `timeout_ms` passes (-1: no
// limit), blocking in the kernel.  Acts on pending signals: a terminating
// signal ends the program, a stop suspends and redraws.  Returns true when
// input is ready.
bool tty_wait_input(int timeout_ms);

// Acts on pending signals as tty_wait_input does, without waiting: for the
// other waits (pause_ms after an interrupted sleep).
void tty_check_signals();

// Reads up to `n` bytes that are ready on standard input; 0 when none.
int tty_read_bytes(unsigned char* buf, int n);

// Draws the screen model on the terminal: only the cells that changed since
// the last frame, in one write.  Called through screen_present().
void tty_render();
