// Whether the program can run full-screen here: checked before anything
// else happens, so that a wrong terminal costs nothing but a message.
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/terminal.h"
#include "platform/tty.h"

bool tty_usable(std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "standard input and output must be a terminal";
    return false;
  }
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
      (ws.ws_col < SCREEN_COLS || ws.ws_row < SCREEN_ROWS)) {
    *error = "the terminal is " + std::to_string(ws.ws_col) + " x " + std::to_string(ws.ws_row) +
             "; it must be at least 80 x 25";
    return false;
  }
  return true;
}
