// pxsend: sends one spool file, byte for byte, to the printer on the
// parallel port, with a megabyte progress bar.  Run by svcprog to print
// the test patterns, or by hand.
//
// Exit status: 0 when the whole file has been sent; 1 for a wrong number of
// operands, a file that cannot be opened, is not a regular file or cannot
// be read to its end, or a transfer ended with Space; 2 for an unknown
// option, or when the port (SVC_PORT) or the clock (SVC_PAUSE_SCALE) cannot
// be set up; 128 + the signal for a signal that ends it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/cmdline.h"
#include "platform/exit.h"
#include "platform/port.h"
#include "pxsend/keys.h"
#include "pxsend/sender.h"
#include "vprinter/port_virtual.h"

namespace {

const char USAGE[] = "Usage : pxsend filename\n";

const char HELP[] =
    "Usage : pxsend filename\n"
    "\n"
    "Sends the file, byte for byte, to the printer on the parallel port, with a\n"
    "progress bar of one mark per megabyte.  On a terminal, Space stops the\n"
    "transfer after the block in progress; input that is not a terminal is never\n"
    "read.\n"
    "\n"
    "Options:\n"
    "  --port PATH|virtual  the printer: 'virtual' (the default: the virtual\n"
    "                       printer) or a parallel port device such as\n"
    "                       /dev/parport0; over SVC_PORT\n"
    "  --printer-dir DIR    state directory of the virtual printer; over\n"
    "                       SVC_PRINTER_DIR\n"
    "\n"
    "Environment:\n"
    "  SVC_PORT         'virtual' (default: the virtual printer) or a parallel\n"
    "                   port device such as /dev/parport0\n"
    "  SVC_PRINTER_DIR  state directory of the virtual printer\n"
    "  SVC_PAUSE_SCALE  0 to 1: how much of each pause is really slept (default 1)\n"
    "\n"
    "Exit status: 0 sent; 1 wrong operands, a file that cannot be opened or read,\n"
    "or Space; 2 an unknown option or a port that cannot be set up; 128 + N when\n"
    "ended by signal N.\n";

const CommandLine CLI = {"pxsend", USAGE, HELP};

// "cannot open file NAME" where the sender's output is read (svcprog's
// screen), and the reason on standard error.
int refuse_file(const char* name, const char* reason) {
  std::printf("cannot open file %s\n", name);
  std::fprintf(stderr, "pxsend: %s: %s\n", name, reason);
  return 1;
}

// Opens the file to send: a regular file only, since its size is announced
// before it is sent.  A FIFO is opened without waiting for a writer, so that
// it can be refused at once.  The descriptor, or -1 after refuse_file.
int open_spool_file(const char* name) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return refuse_file(name, std::strerror(errno)), -1;
  struct stat info {};
  const char* refusal = nullptr;
  if (fstat(fd, &info) != 0)
    refusal = std::strerror(errno);
  else if (S_ISDIR(info.st_mode))
    refusal = std::strerror(EISDIR);
  else if (!S_ISREG(info.st_mode))
    refusal = "not a regular file";
  if (refusal == nullptr && fcntl(fd, F_SETFL, 0) != 0) refusal = std::strerror(errno);
  if (refusal != nullptr) {
    close(fd);
    return refuse_file(name, refusal), -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  // Each mark shows the moment it is written, on a terminal or not.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  int status = 0;
  static const option OPTS[] = {CMDLINE_PORT_OPTION, CMDLINE_PRINTER_DIR_OPTION, {}};
  for (int c; (c = cmdline_next(CLI, argc, argv, "+", OPTS, &status)) != -1;)
    if (c == CMDLINE_EXIT || cmdline_port_option(CLI, c, &status) == CMDLINE_EXIT) return close_stdout(status);
  if (argc - optind != 1) {
    std::fputs(USAGE, stdout);
    return close_stdout(1);
  }
  const char* name = argv[optind];
  const int fd = open_spool_file(name);
  if (fd < 0) return close_stdout(1);

  // From here a signal only notes itself, so that the printer, once open,
  // is always closed with what it took.
  keys_start();
  std::string error;
  port_set_virtual_backend(open_virtual_port);
  port_tell_pages_on_stderr();
  if (!clock_configure_from_env(&error) || !port_open_from_env(SENDER_PORT, &error)) {
    std::fprintf(stderr, "pxsend: %s\n", error.c_str());
    return close_stdout(2);
  }

  std::string read_error;
  const SendOutcome outcome = send_spool_file(SpoolFile{fd, name, read}, &read_error);
  close(fd);
  // The printer keeps what it took as the port closes; a signal that came
  // meanwhile (a file size limit met by that save) still ends the program.
  // What it could not keep is said, and is never a success.
  std::string lost;
  const bool kept = port_close(&lost);
  if (!kept) std::fprintf(stderr, "%s\n", lost.c_str());
  if (stop_signal() != 0) end_program(128 + stop_signal());
  switch (outcome) {
    case SendOutcome::SENT: end_program(kept ? 0 : 1);
    case SendOutcome::SPACE: end_program(1);
    case SendOutcome::SIGNALLED: end_program(128 + stop_signal());
    case SendOutcome::READ_FAILED: {
      // The printer has only part of the file: say so, on a line of its own.
      std::fputc('\n', stdout);
      const std::string message = std::string("pxsend: cannot read file ") + name + ": " + read_error;
      end_program(1, message.c_str());
    }
  }
  return close_stdout(1);
}
