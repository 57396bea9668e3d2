// The sender's keyboard and its stop signals.  There is one standard input
// and one terminal, so their state is global.
#include "pxsend/keys.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/signal_guard.h"

namespace {

constexpr char SPACE = 0x20;

int KeyFd = -1;           // where keystrokes come from; -1: no keyboard
bool KeysEnded = false;   // end of input: no keystroke can come any more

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
    terminal_take(keystroke_mode);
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
  char key;
  const int got = read_waiting_byte(KeyFd, &key);
  if (got < 0) KeysEnded = true;  // closed or unreadable: stop asking
  return got == 1 && key == SPACE;
}

int stop_signal() { return signal_guard_end(); }
