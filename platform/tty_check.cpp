// Whether the program can run full-screen here: checked before anything
// else happens, so that a wrong terminal costs nothing but a message.
//
// The terminal's kind is read through the system's terminfo library
// (termcaps.h): a terminal that cannot place the cursor (TERM unset, "dumb",
// a type without cursor addressing or unknown to terminfo) would show the
// screens as a stream of stray sequences.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/termcaps.h"
#include "platform/tty.h"

bool tty_size(int* cols, int* rows) {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
  *cols = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

bool tty_large_enough(int cols, int rows) { return cols >= TTY_MIN_COLS && rows >= TTY_MIN_ROWS; }

bool tty_usable(std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "standard input and output must be a terminal";
    return false;
  }
  if (!termcaps_load(std::getenv("TERM"), error)) return false;
  int cols = 0, rows = 0;
  if (tty_size(&cols, &rows) && !tty_large_enough(cols, rows)) {
    *error = "the terminal is " + std::to_string(cols) + " x " + std::to_string(rows) +
             "; it must be at least " + std::to_string(TTY_MIN_COLS) + " x " + std::to_string(TTY_MIN_ROWS);
    return false;
  }
  return true;
}
