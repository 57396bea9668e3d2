// The vprinter tool's command table and what its subcommands share: the
// usage, the option parser, the printer's files.  The subcommands are told
// in tool.h.
#include "vprinter/tool.h"

#include <cstdio>
#include <string>

#include "platform/cmdline.h"

namespace {

// The commands are listed here and again in COMMANDS below, so a new one has to be added in both
// places.
const char* const USAGE_MAIN =
    "usage: vprinter show [--json]\n"
    "       vprinter set ADDRESS|NAME VALUE\n"
    "       vprinter render [--paper A4|A3|B4] FILE [OUTDIR]\n"
    "       vprinter trace [--follow] [FILE]\n"
    "       vprinter reset [--eeprom | --all]\n"
    "       vprinter train [--seed N] [--range R] | --reveal\n"
    "       vprinter score [--json]\n"
    "       vprinter pages [--json]\n"
    "       vprinter eject\n"
    "       vprinter clean [--pages] [--capture] [--log]\n"
    "       vprinter view [PAGE] [--zoom N] [--region auto|X,Y,W,H] [-o FILE | --terminal]\n"
    "       vprinter COMMAND --help\n"
    "The virtual printer lives in SVC_PRINTER_DIR (default ~/.local/state/svcprog/printer).\n";

}  // namespace

// Returns the status so that a caller can complain and leave in one statement. With a null
// message, as when no command is given, the usage stands alone.
int usage_error(const char* message, const char* usage) {
  if (message) fprintf(stderr, "vprinter: %s\n", message);
  fputs(usage, stderr);
  return EXIT_USAGE;
}

bool parse_options(const char* usage, int argc, char** argv, const char* shorts, const option* longs,
                   const std::function<void(int)>& take, int* status) {
  const CommandLine cli = {"vprinter", usage, usage};
  // vprinter_tool_main has already run the same parser over the whole command line; its position
  // is reset so that this scan starts afresh in the subcommand's own argv.
  cmdline_restart();
  for (int c; (c = cmdline_next(cli, argc, argv, shorts, longs, status)) != -1;) {
    if (c == CMDLINE_EXIT) return false;
    take(c);
  }
  return true;
}

// The order matters: the configuration is read from the open directory, and the EEPROM is loaded
// for the model that configuration names. A directory already open is kept, so a caller with a
// hold goes on working in the directory it holds.
bool open_printer(PrinterFiles* p) {
  std::string error;
  bool ok = p->dir.is_open();
  if (!ok) {
    const std::string path = printer_state_dir(&error);
    ok = !path.empty() && state_open_dir(path, &p->dir, &error);
  }
  if (!ok || !config_load(p->dir, &p->config, &error) ||
      !eeprom_load(p->dir, p->config.model, p->eeprom, &error)) {
    fprintf(stderr, "vprinter: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The whole tool but the check of its standard output (the fuzz target
// runs it many times in one process).
int vprinter_tool_main(int argc, char** argv) {
  static const CommandLine CLI = {"vprinter", USAGE_MAIN, USAGE_MAIN};
  int status = 0;
  // The "+" stops the scan at the first operand, so options after the command's name are left for
  // that command: in "vprinter show --json" the scan ends at show.
  for (int c; (c = cmdline_next(CLI, argc, argv, "+", nullptr, &status)) != -1;)
    if (c == CMDLINE_EXIT) return status;
  if (optind >= argc) return usage_error(nullptr, USAGE_MAIN);
  const std::string command = argv[optind];
  if (command == "help") return fputs(USAGE_MAIN, stdout), 0;
  struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
  };
  static const Command COMMANDS[] = {{"show", cmd_show},   {"set", cmd_set},     {"render", cmd_render},
                                     {"trace", cmd_trace}, {"reset", cmd_reset},
                                     {"pages", cmd_pages},   {"eject", cmd_eject},
                                     {"clean", cmd_clean},   {"view", cmd_view},
                                     {"train", cmd_train}, {"score", cmd_score}};
  // The command gets its own name as argv[0]: for "vprinter set gap200 5", optind is 1, so cmd_set
  // sees argc 3 and gap200 in argv[1].
  for (const Command& c : COMMANDS)
    if (command == c.name) return c.run(argc - optind, argv + optind);
  return usage_error(("unknown command '" + command + "'").c_str(), USAGE_MAIN);
}

