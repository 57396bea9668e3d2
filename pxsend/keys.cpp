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

// Signals that end a process by default and say nothing about its own
// health: noted, then acted on between blocks and in the wait.
const int STOP_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ,
                            SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
// Faults and aborts: the program cannot go on, so the handler restores the
// terminal itself and the default action follows.
const int FATAL_SIGNALS[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

int KeyFd = -1;           // where keystrokes come from; -1: no keyboard
bool KeysEnded = false;   // end of input: no keystroke can come any more

termios SavedTermios;     // the terminal as the user had it
volatile sig_atomic_t TerminalTaken = 0;

volatile sig_atomic_t StopSignal = 0;

void on_stop_signal(int sig) {
  if (StopSignal == 0) StopSignal = sig;
}

// Async-signal-safe: tcsetattr, signal and raise only.
void on_fatal_signal(int sig) {
  if (TerminalTaken) tcsetattr(STDIN_FILENO, TCSANOW, &SavedTermios);
  signal(sig, SIG_DFL);
  raise(sig);
}

// A signal the program was started with ignored (a job in the background of
// a shell without job control, nohup) stays ignored.
void install_handler(int sig, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// Keystrokes one by one as they are typed, not echoed; Ctrl+C still
// raises SIGINT.
void take_terminal() {
  if (tcgetattr(STDIN_FILENO, &SavedTermios) != 0) return;
  termios keys = SavedTermios;
  keys.c_lflag &= ~(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) TerminalTaken = 1;
}

}  // namespace

void keys_start() {
  // File reads and writes carry on after a noted signal; the loop checks it.
  for (int sig : STOP_SIGNALS) install_handler(sig, on_stop_signal, SA_RESTART);
  for (int sig : FATAL_SIGNALS) install_handler(sig, on_fatal_signal, SA_RESETHAND);
  if (isatty(STDIN_FILENO)) {
    KeyFd = STDIN_FILENO;
    KeysEnded = false;
    take_terminal();
  }
  static bool registered = false;
  if (!registered) std::atexit(keys_stop);
  registered = true;
}

void keys_stop() {
  if (!TerminalTaken) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedTermios);
  TerminalTaken = 0;
}

void keys_use_fd(int fd) {
  KeyFd = fd;
  KeysEnded = false;
}

bool keys_from_terminal() { return KeyFd >= 0; }

bool space_pressed() {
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

int stop_signal() { return StopSignal; }
