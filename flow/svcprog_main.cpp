// svcprog: the entry point on Linux.  Checks its (absent) arguments and its
// settings, takes the terminal and the printer port, and runs the flow.
#include <cstdio>
#include <cstring>
#include <string>

#include "flow/main_flow.h"
#include "link/record.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/port.h"
#include "platform/tty.h"

namespace {

const char USAGE[] = "usage: svcprog [--help | --version]\n";

const char HELP[] =
    "svcprog - field-service program for the Vireon TINTA 7410 and 9600 printers\n"
    "\n"
    "usage: svcprog [--help | --version]\n"
    "\n"
    "Runs full-screen on a terminal of at least 80 x 25 and takes no arguments.\n"
    "The technician chooses the model and its market destination (which rewrites\n"
    "EEPROM bytes of the printer), then works through the service menus.\n"
    "\n"
    "Environment:\n"
    "  SVC_PORT         'virtual' (default: the virtual printer) or a parallel\n"
    "                   port device such as /dev/parport0\n"
    "  SVC_PRINTER_DIR  state directory of the virtual printer\n"
    "                   (default $XDG_STATE_HOME/svcprog/printer)\n"
    "  SVC_PAUSE_SCALE  0 to 1: how much of each pause is really slept (default 1)\n"
    "  SVC_RECORD       a file to append a line to for every command and reply\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "svcprog: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(HELP, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::puts("svcprog 3.1");
      return 0;
    }
    std::fputs(USAGE, stderr);
    return 2;
  }

  std::string error;
  if (!clock_configure_from_env(&error)) return fail(error);
  if (!tty_usable(&error)) return fail(error);
  if (!port_open_from_env(0, &error)) return fail(error);
  record_start("svcprog");
  if (!tty_start(&error)) {
    port_close();
    return fail(error);
  }
  keyboard_use(terminal_key_source());

  run_service_program();
  end_program(0);
}
