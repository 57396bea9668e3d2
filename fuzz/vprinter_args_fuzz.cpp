// The vprinter tool's command line, whatever is typed: it ends with status
// 0, 1 or 2 and leaves the printer's EEPROM a whole 256-byte image.
//
// The input is the arguments, separated by NUL bytes.  The tool runs in a
// scratch directory on a scratch printer; arguments that could name a path
// outside it (a '/' or a leading '.') are dropped, and the one print-data
// file there ("data") prints nothing, so no run writes pages.  Arguments
// that could ask trace to follow are dropped too: following waits, as it
// should, for a capture that no program here will ever add to.
#include <getopt.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vprinter/state.h"
#include "vprinter/tool.h"

namespace {

std::string printer_dir;

// -f in a cluster of short options, or a long option getopt could take for
// --follow (any abbreviation of it).
bool could_follow(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  if (arg[1] != '-') return arg.find('f') != std::string::npos;
  return arg.size() > 2 && std::string("follow").rfind(arg.substr(2, arg.find('=') - 2), 0) == 0;
}

void set_up() {
  const std::string& dir = fuzz_scratch_dir();
  printer_dir = dir + "/printer";
  if (chdir(dir.c_str()) != 0) fuzz_fail("chdir to the scratch directory", __FILE__, __LINE__);
  const uint8_t reset[] = {0x1B, '@'};
  fuzz_write_file(dir + "/data", reset, sizeof reset);
  setenv("SVC_PRINTER_DIR", printer_dir.c_str(), 1);
  // What the tool prints is of no interest here.
  if (!freopen("/dev/null", "w", stdout)) fuzz_fail("stdout to /dev/null", __FILE__, __LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (printer_dir.empty()) set_up();
  std::vector<std::string> args = {"vprinter"};
  std::string arg;
  for (size_t i = 0; i <= size && args.size() < 8; ++i) {
    if (i < size && data[i] != 0) {
      arg += static_cast<char>(data[i]);
      continue;
    }
    if (arg.find('/') == std::string::npos && arg.rfind('.', 0) != 0 && !could_follow(arg)) args.push_back(arg);
    arg.clear();
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  optind = 0;  // getopt starts afresh, as in a new process
  const int status = vprinter_tool_main(static_cast<int>(args.size()), argv.data());
  fflush(stdout);
  FUZZ_CHECK(status == 0 || status == 1 || status == 2);
  std::string eeprom, error;
  bool exists = false;
  FUZZ_CHECK(state_read_file(printer_dir + "/eeprom.bin", EEPROM_BYTES, &eeprom, &exists, &error));
  FUZZ_CHECK(!exists || eeprom.size() == EEPROM_BYTES);
  return 0;
}
