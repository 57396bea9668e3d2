// svcprog: the entry point on Linux.  Checks its (absent) arguments and its
// settings, takes the terminal and the printer port, and runs the flow.
#include <cstdio>
#include <cstring>
#include <string>

#include "flow/main_flow.h"
#include "flow/session_pages.h"
#include "link/record.h"
#include "platform/clock.h"
#include "platform/cmdline.h"
#include "platform/exit.h"
#include "platform/keyboard.h"
#include "platform/port.h"
#include "platform/tty.h"
#include "vprinter/port_virtual.h"

namespace {

const char USAGE[] = "usage: svcprog [--port PATH|virtual] [--printer-dir DIR] [-h | --help | --version]\n";

const char HELP[] =
    "svcprog - field-service program for the Vireon TINTA 7410 and 9600 printers\n"
    "\n"
    "usage: svcprog [--port PATH|virtual] [--printer-dir DIR] [-h | --help | --version]\n"
    "\n"
    "Runs full-screen on a terminal of at least 80 x 23 with cursor addressing\n"
    "and takes no arguments.\n"
    "The technician chooses the model and its market destination (which rewrites\n"
    "EEPROM bytes of the printer), then works through the service menus.\n"
    "\n"
    "By default it works on the virtual printer, a simulator that prints to PNG\n"
    "pages (and says so when it ends): give --port /dev/parport0 (or SVC_PORT)\n"
    "for a real printer.\n"
    "\n"
    "Options:\n"
    "  --port PATH|virtual  the printer: 'virtual' (the default) or a parallel\n"
    "                       port device such as /dev/parport0; over SVC_PORT\n"
    "  --printer-dir DIR    state directory of the virtual printer; over\n"
    "                       SVC_PRINTER_DIR\n"
    "\n"
    "Environment:\n"
    "  SVC_PORT         'virtual' (default: the virtual printer) or a parallel\n"
    "                   port device such as /dev/parport0\n"
    "  SVC_PRINTER_DIR  state directory of the virtual printer\n"
    "                   (default $XDG_STATE_HOME/svcprog/printer)\n"
    "  SVC_PAUSE_SCALE  0 to 1: how much of each pause is really slept (default 1)\n"
    "  SVC_RECORD       the session's service record: a file to append to, or\n"
    "                   'off' (default: a file of its own in\n"
    "                   $XDG_STATE_HOME/svcprog/records; see svcctl(1))\n"
    "\n"
    "Exit status: 0 after the completion screen; 1 when the printer link fails\n"
    "(its message stays on standard error) or the terminal goes away; 2 for a\n"
    "usage error, or a terminal, port or setting that cannot be used; 128 + N\n"
    "when signal N ends it.\n";

const CommandLine CLI = {"svcprog", USAGE, HELP};

// Never silently on the simulator: a session on the virtual printer ends
// with a line that says so and names the pages it put out.  The port tells
// each page, also those of the senders this session ran; the line is made
// once the port is closed, the last page out.
std::string VirtualDir;  // "" on a real port
SessionPages Pages;

void note_page(const std::string& path) { session_pages_add(&Pages, path); }

std::string end_line() {
  return VirtualDir.empty() ? "" : virtual_printer_line(VirtualDir, Pages, virtual_sheet_in_progress(VirtualDir));
}

void watch_the_virtual_printer() {
  PrinterSetup setup;
  const PortDevice* device = port_device();
  if (device == nullptr || !device->printer_setup(&setup) || setup.port != "virtual") return;
  VirtualDir = setup.dir;
  port_add_page_observer(note_page);
  end_program_last_line(end_line);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "svcprog: %s\n", message.c_str());
  return 2;
}

// Everything up to the service program's own end (end_program); a setup
// that fails returns its status.
int start(int argc, char** argv) {
  int status = 0;
  static const option OPTS[] = {CMDLINE_PORT_OPTION, CMDLINE_PRINTER_DIR_OPTION, {}};
  for (int c; (c = cmdline_next(CLI, argc, argv, "", OPTS, &status)) != -1;)
    if (c == CMDLINE_EXIT || cmdline_port_option(CLI, c, &status) == CMDLINE_EXIT) return status;
  if (optind < argc) {
    const std::string message = std::string("unexpected argument '") + argv[optind] + "'";
    return cmdline_usage_error(CLI, message.c_str());
  }

  // The terminal first: one that cannot show the screens costs nothing else.
  std::string error;
  if (!tty_usable(&error)) return fail(error);
  if (!clock_configure_from_env(&error)) return fail(error);
  port_set_virtual_backend(open_virtual_port);
  port_pages_told_here("svcprog");  // the sender it runs keeps quiet on the screen
  if (!port_open_from_env(0, &error)) return fail(error);
  watch_the_virtual_printer();
  record_start("svcprog");
  if (!tty_start(&error)) {
    port_close();
    return fail(error);
  }
  keyboard_use(terminal_key_source());

  run_service_program();
  end_program(0);
}

}  // namespace

int main(int argc, char** argv) { return close_stdout(start(argc, argv)); }
