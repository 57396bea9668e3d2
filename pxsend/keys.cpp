// The sender's keyboard and its stop signals.  There is one standard input
// and one terminal, so their state is global.
#include "pxsend/keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

constexpr char SPACE = 0x20;

int KeyFd = STDIN_FILENO;
bool KeysEnded = false;  // end of input: no keystroke can come any more

termios SavedTermios;  // the terminal as the user had it
bool TerminalTaken = false;

volatile sig_atomic_t StopSignal = 0;

void on_stop_signal(int sig) { StopSignal = sig; }

// A signal the program was started with ignored (a job in the background of
// a shell without job control) stays ignored.
void install_handler(int sig) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // file reads and writes carry on; the loop checks the flag
  sigaction(sig, &sa, nullptr);
}

// Keystrokes one by one as they are typed, not echoed; Ctrl+C still
// raises SIGINT.
void take_terminal() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &SavedTermios) != 0) return;
  termios keys = SavedTermios;
  keys.c_lflag &= ~(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) TerminalTaken = true;
}

}  // namespace

void keys_start() {
  install_handler(SIGINT);
  install_handler(SIGTERM);
  take_terminal();
  static bool registered = false;
  if (!registered) std::atexit(keys_stop);
  registered = true;
}

void keys_stop() {
  if (!TerminalTaken) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedTermios);
  TerminalTaken = false;
}

void keys_use_fd(int fd) {
  KeyFd = fd;
  KeysEnded = false;
}

bool space_pressed() {
  if (KeysEnded) return false;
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

int stop_signal() { return StopSignal; }
