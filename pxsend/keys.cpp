// The sender's keyboard and its stop signals.  There is one standard input
// and one terminal, so their state is global.
#include "pxsend/keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/signal_guard.h"

namespace {

constexpr char SPACE = 0x20;

int KeyFd = -1;           // where keystrokes come from; -1: no keyboard
bool KeysEnded = false;   // end of input: no keystroke can come any more

// Keystrokes one by one as they are typed, not echoed; Ctrl+C still
// raises SIGINT and Ctrl+Z SIGTSTP.
termios key_mode(const termios& user) {
  termios keys = user;
  keys.c_lflag &= ~(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  return keys;
}

// Ctrl+Z: the terminal as the user had it while the sender is stopped; a
// continue from outside (after a SIGSTOP) takes its mode again, whatever
// the shell did with the terminal meanwhile.
void act_on_job_control() {
  if (signal_guard_take_stop()) terminal_suspend();
  if (signal_guard_take_continue()) terminal_program_mode();
}

}  // namespace

void keys_start() {
  // File reads and writes carry on after a noted signal; the loop checks it.
  signal_guard_start(true);
  if (isatty(STDIN_FILENO)) {
    KeyFd = STDIN_FILENO;
    KeysEnded = false;
    terminal_take(key_mode);
  }
  static bool registered = false;
  if (!registered) std::atexit(keys_stop);
  registered = true;
}

void keys_stop() { terminal_give_back(); }

void keys_use_fd(int fd) {
  KeyFd = fd;
  KeysEnded = false;
}

bool keys_from_terminal() { return KeyFd >= 0; }

bool space_pressed() {
  act_on_job_control();
  if (KeyFd < 0 || KeysEnded) return false;
  pollfd in{KeyFd, POLLIN, 0};
  if (poll(&in, 1, 0) <= 0) return false;
  char key;
  ssize_t n = read(KeyFd, &key, 1);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    KeysEnded = true;  // closed or unreadable: stop asking
    return false;
  }
  return n == 1 && key == SPACE;
}

int stop_signal() { return signal_guard_end(); }
