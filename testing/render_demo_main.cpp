// render_demo: takes the terminal, shows the screen of render_demo.h and
// waits.  Keys: n updates the screen, q ends normally, c crashes (SIGSEGV),
// a aborts, t calls std::terminate, x hands the terminal to a child that
// reads a line, at (1, 23).
// The renderer's tests run it in tmux; argv[1], when given, is a file that
// receives the process id, for the tests' signals.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/exit.h"
#include "platform/terminal.h"
#include "platform/tty.h"
#include "testing/render_demo.h"

int main(int argc, char** argv) {
  std::string error;
  if (!tty_start(&error)) {
    std::fprintf(stderr, "svcprog: %s\n", error.c_str());
    return 2;
  }
  if (argc > 1) {
    if (FILE* f = std::fopen(argv[1], "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  draw_demo_screen();
  for (;;) {
    screen_present();
    if (!tty_wait_input(-1)) continue;
    unsigned char keys[16];
    int n = tty_read_bytes(keys, sizeof keys);
    for (int i = 0; i < n; i++) {
      if (keys[i] == 'q') end_program(0);
      if (keys[i] == 'n') update_demo_screen();
      if (keys[i] == 'c') raise(SIGSEGV);
      if (keys[i] == 'a') std::abort();
      if (keys[i] == 't') std::terminate();
      if (keys[i] == 'x') {
        cursor_goto(1, 23);
        tty_suspend_for_child();
        int status = std::system("printf 'child asks:'; read line; printf 'child got %s' \"$line\"");
        (void)status;
        tty_resume_after_child();
      }
    }
  }
}
