// The vprinter tool: the virtual printer's command line, apart from the
// device.
//
//   vprinter show [--json]            the EEPROM, field by field, and a hex dump
//   vprinter set ADDRESS|NAME VALUE   writes one EEPROM byte
//   vprinter render FILE [OUTDIR]     prints a file of print data to pages
//   vprinter trace [--follow] [FILE]  what the printer took, in words
//   vprinter reset [--eeprom | --all] factory EEPROM, or a fresh state
//   vprinter train [--seed N] [--range R] | --reveal   sealed true offsets
//   vprinter score [--json]           the adjustments against them
//   vprinter pages [--json]           the pages put out, the sheet in progress last
//   vprinter eject                    the sheet in progress put out
//   vprinter clean [--pages] [--capture] [--log]  the records removed, the EEPROM kept
//   vprinter view [PAGE] [--zoom N] [--region auto|X,Y,W,H] [-o FILE | --terminal]
//                                     a page's part enlarged, as a picture or in the terminal
//
// Each subcommand is a file of its own: show, set and reset in
// tool_eeprom.cpp, render in tool_render.cpp, trace in tool_trace.cpp,
// pages and eject in tool_pages.cpp, clean in tool_clean.cpp, train and
// score in tool_train.cpp, view in tool_view.cpp; the command table and what they share in
// tool.cpp, main() in vprinter_main.cpp.  They work on the printer's state directory
// (SVC_PRINTER_DIR, see state.h) through the same state code as the
// device, so their reads and writes are locked and atomic like the
// printer's own.  Exit status 0 on success, 1 when a file cannot be read or
// written (or the printer is in use), 2 for a usage error.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <functional>
#include <string>

#include "vprinter/config.h"
#include "vprinter/state.h"

// The whole tool but the check of its standard output (the fuzz target
// runs it many times in one process).
int vprinter_tool_main(int argc, char** argv);

// ---- shared by the subcommands ----

constexpr int EXIT_USAGE = 2;

// "vprinter: MESSAGE" (when given) and the usage on stderr; EXIT_USAGE.
int usage_error(const char* message, const char* usage);

// Parses the options of a command with the shared parser; false when the
// program is to end now with *status (after --help, --version or an error).
// argv[0] is the command's name; operands are left from optind on.
bool parse_options(const char* usage, int argc, char** argv, const char* shorts, const option* longs,
                   const std::function<void(int)>& take, int* status);

// The printer's state directory (held open), its model and its EEPROM.
struct PrinterFiles {
  HeldDir dir;
  PrinterConfig config;
  uint8_t eeprom[EEPROM_BYTES];
};
// Opens them (creating what is missing, as the printer does), in the
// directory a hold opened (state_hold_for_edit) or else in
// printer_state_dir(); false with the reason said on stderr.
bool open_printer(PrinterFiles* p);

// The subcommands: argv[0] is the command's name.
int cmd_show(int argc, char** argv);
int cmd_set(int argc, char** argv);
int cmd_reset(int argc, char** argv);
int cmd_render(int argc, char** argv);
int cmd_trace(int argc, char** argv);
int cmd_train(int argc, char** argv);
int cmd_score(int argc, char** argv);
int cmd_pages(int argc, char** argv);
int cmd_eject(int argc, char** argv);
int cmd_clean(int argc, char** argv);
int cmd_view(int argc, char** argv);
