// Whether the program can run full-screen here: checked before anything
// else happens, so that a wrong terminal costs nothing but a message.
//
// The terminal's kind is read through the system's terminfo library: a
// terminal that cannot place the cursor (TERM unset, "dumb", a type without
// cursor addressing or unknown to terminfo) would show the screens as a
// stream of stray sequences.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/terminal.h"
#include "platform/tty.h"

// ncurses' terminfo level only: setupterm and tigetstr.  Last, since term.h
// defines every capability name as a macro (cursor_visible, lines, ...).
#include <curses.h>
#include <term.h>

namespace {

// Whether terminfo knows `term` and it has cursor addressing; on failure a
// one-line reason.
bool can_address_cursor(const char* term, std::string* error) {
  if (term == nullptr || *term == '\0') {
    *error = "TERM is not set; a terminal with cursor addressing is needed";
    return false;
  }
  const std::string name = term;
  if (name == "dumb") {
    *error = "the terminal (TERM=dumb) cannot place the cursor; a full-screen terminal is needed";
    return false;
  }
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    *error = "the terminal type '" + name + "' is not known to terminfo";
    return false;
  }
  char cup[] = "cup";
  const char* addressing = tigetstr(cup);
  const bool can = addressing != nullptr && addressing != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  cur_term = nullptr;
  if (!can) *error = "the terminal type '" + name + "' has no cursor addressing; a full-screen terminal is needed";
  return can;
}

}  // namespace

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
  if (!can_address_cursor(std::getenv("TERM"), error)) return false;
  int cols = 0, rows = 0;
  if (tty_size(&cols, &rows) && !tty_large_enough(cols, rows)) {
    *error = "the terminal is " + std::to_string(cols) + " x " + std::to_string(rows) +
             "; it must be at least " + std::to_string(TTY_MIN_COLS) + " x " + std::to_string(TTY_MIN_ROWS);
    return false;
  }
  return true;
}
