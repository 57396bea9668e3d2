// One command-line parser for every program of the system: getopt_long with
// the options they all share (-h/--help, --version) and one wording for a
// usage error, so that the programs answer alike.
//
//   static const CommandLine CLI = {"vprinter", "usage: vprinter COMMAND ...\n", HELP};
//   static const option OPTS[] = {{"json", no_argument, nullptr, 'j'}, {}};
//   int status;
//   for (int c; (c = cmdline_next(CLI, argc, argv, "+j", OPTS, &status)) != -1;) {
//     if (c == CMDLINE_EXIT) return status;
//     if (c == 'j') json = true;
//   }
//   // argv[optind...] are the operands
//
// A leading '+' in the short options stops at the first operand, which is
// what a program with subcommands wants (each subcommand then parses its own
// options from there, after cmdline_restart()).
#pragma once

#include <getopt.h>

struct CommandLine {
  const char* program;  // the name used in messages: "pxsend"
  const char* usage;    // one or more "usage: ..." lines, ending in '\n'
  const char* help;     // the whole --help text, ending in '\n'
};

// What cmdline_next returns when the program is to end now with *status:
// 0 after --help or --version (printed on standard output), 2 after an
// unknown option or a missing option argument (named on standard error,
// then "Try 'PROG --help' for more information.").
constexpr int CMDLINE_EXIT = 0x7FFF0000;

// The next option of argv, as getopt_long returns it: the option's value
// (`val` of its struct option, or its short letter), or -1 after the last
// option (optind then indexes the first operand).  -h, --help and --version
// are handled here and need not be listed in `longopts`; `longopts` may be
// nullptr.
int cmdline_next(const CommandLine& cli, int argc, char* const* argv,
                 const char* shortopts, const option* longopts, int* status);

// The printer a program uses, for every program that uses one: --port
// PATH|virtual and --printer-dir DIR stand over SVC_PORT and SVC_PRINTER_DIR.
// Each value is put in the environment, so that the port is opened as it
// says and a program started from here (svcprog's pxsend) uses the same
// printer.  List both in the program's long options.
constexpr int CMDLINE_OPT_PORT = 0x7FFF0101;
constexpr int CMDLINE_OPT_PRINTER_DIR = 0x7FFF0102;
constexpr option CMDLINE_PORT_OPTION = {"port", required_argument, nullptr, CMDLINE_OPT_PORT};
constexpr option CMDLINE_PRINTER_DIR_OPTION = {"printer-dir", required_argument, nullptr,
                                               CMDLINE_OPT_PRINTER_DIR};
// Takes option `c` (with optarg) when it is one of the two: 1; 0 when it is
// not; CMDLINE_EXIT with *status 2 after a usage error (a --port that is
// neither "virtual" nor a path, an empty --printer-dir).
int cmdline_port_option(const CommandLine& cli, int c, int* status);

// Resets getopt so that a subcommand can parse the rest of argv afresh.
void cmdline_restart();

// A usage error found after parsing (a bad operand): "PROG: MESSAGE" and the
// "Try" line on standard error.  Returns 2, the status to end with.
int cmdline_usage_error(const CommandLine& cli, const char* message);

// The version line every program prints for --version: "PROG VERSION".
void cmdline_print_version(const CommandLine& cli);
// The project's version alone: "3.1.0".
const char* cmdline_version();

// A whole number operand in decimal or 0x hex, with an optional sign, within
// [low, high].  A leading 0 is not octal: 010 is ten.  Blanks, a second sign
// or a bare "0x" are refused.
bool cmdline_number(const char* text, long low, long high, long* value);
