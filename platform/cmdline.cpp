// The shared command-line parser: getopt_long, plus the options and the
// error wording that every program has.
#include "platform/cmdline.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/exit.h"

#ifndef SVC_VERSION
#define SVC_VERSION "3.1.0"
#endif

namespace {

constexpr int OPT_HELP = 'h';
constexpr int OPT_VERSION = 0x7FFF0001;

void print_try(const CommandLine& cli) {
  std::fprintf(stderr, "Try '%s --help' for more information.\n", cli.program);
}

}  // namespace

int cmdline_next(const CommandLine& cli, int argc, char* const* argv,
                 const char* shortopts, const option* longopts, int* status) {
  // The program's own options, then the shared ones.  getopt_long reads the
  // table on every call, so it is built each time; it is a handful of entries.
  std::vector<option> all;
  for (const option* o = longopts; o && o->name; ++o) all.push_back(*o);
  all.push_back({"help", no_argument, nullptr, OPT_HELP});
  all.push_back({"version", no_argument, nullptr, OPT_VERSION});
  all.push_back({});

  // ':' first (after a '+' or '-') makes getopt report a missing argument as
  // ':' and stay quiet, so that every message here has one wording.
  std::string shorts;
  const char* rest = shortopts ? shortopts : "";
  if (*rest == '+' || *rest == '-') shorts += *rest++;
  shorts += ':';
  shorts += rest;
  shorts += 'h';

  opterr = 0;
  const int c = getopt_long(argc, argv, shorts.c_str(), all.data(), nullptr);
  switch (c) {
    case OPT_HELP:
      std::fputs(cli.help, stdout);
      std::fflush(stdout);
      stdout_failed();  // the reason of a loss, for close_stdout (an unbuffered stdout forgets it)
      *status = 0;
      return CMDLINE_EXIT;
    case OPT_VERSION:
      cmdline_print_version(cli);
      *status = 0;
      return CMDLINE_EXIT;
    case '?':
      if (optopt)
        std::fprintf(stderr, "%s: unknown option '-%c'\n", cli.program, optopt);
      else
        std::fprintf(stderr, "%s: unknown option '%s'\n", cli.program, argv[optind - 1]);
      print_try(cli);
      *status = 2;
      return CMDLINE_EXIT;
    case ':':
      std::fprintf(stderr, "%s: option '%s' needs a value\n", cli.program, argv[optind - 1]);
      print_try(cli);
      *status = 2;
      return CMDLINE_EXIT;
    default:
      return c;
  }
}

int cmdline_port_option(const CommandLine& cli, int c, int* status) {
  if (c != CMDLINE_OPT_PORT && c != CMDLINE_OPT_PRINTER_DIR) return 0;
  const char* value = optarg ? optarg : "";
  if (c == CMDLINE_OPT_PORT && std::strcmp(value, "virtual") != 0 && value[0] != '/') {
    *status = cmdline_usage_error(cli, "--port is 'virtual' or a parallel port device such as /dev/parport0");
    return CMDLINE_EXIT;
  }
  if (c == CMDLINE_OPT_PRINTER_DIR && value[0] == '\0') {
    *status = cmdline_usage_error(cli, "--printer-dir needs a directory");
    return CMDLINE_EXIT;
  }
  setenv(c == CMDLINE_OPT_PORT ? "SVC_PORT" : "SVC_PRINTER_DIR", value, 1);
  return 1;
}

void cmdline_restart() { optind = 0; }

int cmdline_usage_error(const CommandLine& cli, const char* message) {
  std::fprintf(stderr, "%s: %s\n", cli.program, message);
  print_try(cli);
  return 2;
}

void cmdline_print_version(const CommandLine& cli) {
  std::printf("%s %s\n", cli.program, cmdline_version());
  std::fflush(stdout);
  stdout_failed();
}

const char* cmdline_version() { return SVC_VERSION; }

bool cmdline_number(const char* text, long low, long high, long* value) {
  const char* digits = text + (text[0] == '+' || text[0] == '-');
  const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  const unsigned char first = hex ? digits[2] : digits[0];
  // strtol would also take blanks, a second sign or a bare "0x".
  if (!(hex ? std::isxdigit(first) : std::isdigit(first))) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, hex ? 16 : 10);
  if (errno || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}
