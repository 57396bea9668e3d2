// key_probe: waits for keys on the user's terminal and shows the PC code of
// each, until q.  Shows its process id, so that the CPU time it uses while
// it waits can be read from /proc (bench/idle_cpu.sh, idle_cpu_bench).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/tty.h"

int main() {
  std::string error;
  if (!tty_start(&error)) {
    std::fprintf(stderr, "key_probe: %s\n", error.c_str());
    return 2;
  }
  keyboard_use(terminal_key_source());
  cursor_goto(1, 1);
  ansi_printf("key_probe pid %d: press keys, q ends", int(getpid()));
  for (;;) {
    uint16_t key = bios_key_read();
    cursor_goto(1, 3);
    ansi_printf("key 0x%04X", key);
    if ((key & 0xFF) == 'q') end_program(0);
  }
}
