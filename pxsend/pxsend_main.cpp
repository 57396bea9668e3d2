// pxsend: sends one spool file, byte for byte, to the printer on the
// parallel port, with a megabyte progress bar.  Run by svcprog to print
// the test patterns, or by hand.
//
// Exit status: 0 when the whole file has been sent; 1 for a wrong command
// line, a file that cannot be opened or read to its end, or a transfer
// ended with Space; 2 when the port (SVC_PORT) or the clock
// (SVC_PAUSE_SCALE) cannot be set up; 128 + the signal for SIGINT/SIGTERM.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/port.h"
#include "pxsend/keys.h"
#include "pxsend/sender.h"

int main(int argc, char** argv) {
  // Each mark shows the moment it is written, on a terminal or not.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 2) {
    std::printf("Usage : pxsend filename\n");
    return 1;
  }
  const char* name = argv[1];
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::printf("cannot open file %s\n", name);
    return 1;
  }

  std::string error;
  if (!clock_configure_from_env(&error) || !port_open_from_env(SENDER_PORT, &error)) {
    std::fprintf(stderr, "pxsend: %s\n", error.c_str());
    return 2;
  }
  keys_start();

  int read_error = 0;
  const SendOutcome outcome = send_spool_file(SpoolFile{fd, name, read}, &read_error);
  close(fd);
  switch (outcome) {
    case SendOutcome::SENT: end_program(0);
    case SendOutcome::SPACE: end_program(1);
    case SendOutcome::SIGNALLED: end_program(128 + stop_signal());
    case SendOutcome::READ_FAILED: {
      // The printer has only part of the file: say so, on a line of its own.
      std::fputc('\n', stdout);
      const std::string message =
          std::string("pxsend: cannot read file ") + name + ": " + std::strerror(read_error);
      end_program(1, message.c_str());
    }
  }
  return 1;
}
