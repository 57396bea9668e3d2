// ppdev-model: runs a program with the model of the kernel's ppdev device in
// front of the virtual printer, so that the real-port path (SVC_PORT set to
// a device such as /dev/parport0) runs without a parallel port.  The program
// is started with the interposer in LD_PRELOAD and the model's settings in
// its environment (ppdev_preload.cpp); its children inherit both.
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "platform/exit.h"
#include "platform/held_dir.h"
#include "platform/port_machine.h"
#include "vprinter/config.h"
#include "ppdev/ppdev_model.h"
#include "vprinter/state.h"
#include "platform/shell.h"

namespace {

const char USAGE[] =
    "usage: ppdev-model [--device PATH] [--fault FAULT] [--counts FILE]\n"
    "                   [--trace FILE] -- COMMAND [ARG...]\n";
const char HELP[] =
    "usage: ppdev-model [--device PATH] [--fault FAULT] [--counts FILE]\n"
    "                   [--trace FILE] -- COMMAND [ARG...]\n"
    "Runs COMMAND with a model of the kernel's ppdev device at PATH, the virtual\n"
    "printer of SVC_PRINTER_DIR on its lines.  Run the programs with SVC_PORT set\n"
    "to PATH to try the real-port path without a printer:\n"
    "  SVC_PORT=/dev/parport0 ppdev-model -- svcprog\n"
    "\n"
    "  --device PATH   the device the model serves (default /dev/parport0)\n"
    "  --fault FAULT   what the port shows: none, no-device (ppdev not loaded),\n"
    "                  permission (not in the group lp), not-a-port, held-by-lp,\n"
    "                  status-read-fails, line-write-fails (a port that stops\n"
    "                  answering after the claim: EIO);\n"
    "                  or a printer fault for this run, in place of printer.conf's\n"
    "                  (no-reply-data, ack-stays-high-first, ack-stays-high-second,\n"
    "                  ack-stays-low, offline, busy, endless-reply; none: no fault)\n"
    "  --counts FILE   each closed device file appends its ioctl counts to FILE\n"
    "  --trace FILE    the host's line changes are appended to FILE\n"
    "  -h, --help      this text\n"
    "  --version       the version\n";

const CommandLine CLI = {"ppdev-model", USAGE, HELP};

// The dynamic loader splits LD_PRELOAD at each of these, and no quoting
// keeps one in a path: a path holding one would be loaded as fragments (one
// perhaps found in the current directory), the model missing, and the
// program would open the real device.
constexpr char PRELOAD_SEPARATORS[] = " :";

// The interposer: beside the program in the build tree and when installed,
// at the library directory's svcprog/ below the prefix.
std::string preload_path() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = '\0';
  std::string dir = exe;
  dir.erase(dir.find_last_of('/'));
  return dir + "/" PPDEV_PRELOAD_RELATIVE;
}

// GCC says it builds with AddressSanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif

#if defined(ADDRESS_SANITIZER)
// A sanitizer build of the programs needs the AddressSanitizer runtime first
// in the preload list: the one this runner itself is linked with (GCC's
// libasan, or clang's shared libclang_rt.asan).
int find_asan(dl_phdr_info* info, size_t, void* out) {
  const char* name = info->dlpi_name;
  if (std::strstr(name, "/libasan.") == nullptr && std::strstr(name, "/libclang_rt.asan") == nullptr) return 0;
  *static_cast<std::string*>(out) = name;
  return 1;
}
std::string sanitizer_runtime() {
  std::string path;
  dl_iterate_phdr(find_asan, &path);
  return path;
}
#else
std::string sanitizer_runtime() { return ""; }
#endif

// The directories of `path` (names separated by "/") made below `base`,
// each reached from the one before, never through a link; the last one
// held in *held.
bool make_dirs_below(const HeldDir& base, const std::string& path, HeldDir* held, std::string* error) {
  HeldDir parent;
  const HeldDir* at = &base;
  for (size_t from = 0; from < path.size();) {
    const size_t to = std::min(path.find('/', from), path.size());
    HeldDir next;
    if (!state_open_subdir(*at, path.substr(from, to - from), true, &next, error)) return false;
    parent = std::move(next);
    at = &parent;
    from = to + 1;
  }
  *held = std::move(parent);
  return true;
}

// The machine the model stands in for, as its /proc, /sys and /etc would
// show it, in DIR/ppdev-model.machine: what the programs read to say why the
// port cannot be had (platform/port_machine.h, under SVC_SYSTEM_ROOT).  The
// parport layer with the model's port, ppdev loaded unless the fault is
// no-device, and under held-by-lp the printer driver lp, loaded at boot as
// CUPS's filters have it.  The directory is made anew for each run, every
// part of it reached from the printer directory's handle (a link in its
// place is removed, never followed).
bool write_machine(const std::string& device, PpdevFault fault, std::string* root, std::string* error) {
  const std::string dir = printer_state_dir(error);
  HeldDir state, machine;
  if (dir.empty() || !state_open_dir(dir, &state, error) || !state_remove(state, "ppdev-model.machine", error) ||
      !state_open_subdir(state, "ppdev-model.machine", true, &machine, error))
    return false;
  *root = machine.path();
  const int number = port_number_of(device);
  const std::string port = "parport" + std::to_string(number < 0 ? 0 : number);
  const bool ppdev = fault != PpdevFault::NO_DEVICE, lp = fault == PpdevFault::HELD_BY_LP;
  std::string modules = "parport_pc 53248 0 - Live 0x0000000000000000\n";
  if (ppdev) modules += "ppdev 24576 0 - Live 0x0000000000000000\n";
  if (lp) modules += "lp 20480 0 - Live 0x0000000000000000\n";
  modules += "parport 69632 2 parport_pc, Live 0x0000000000000000\n";
  HeldDir proc, held;
  if (!make_dirs_below(machine, "proc", &proc, error) ||
      !make_dirs_below(machine, "sys/bus/parport/devices/" + port, &held, error) ||
      (ppdev && !make_dirs_below(machine, "sys/class/ppdev/" + port, &held, error)) ||
      !state_write_file(proc, "modules", modules, error))
    return false;
  return !lp || (make_dirs_below(machine, "etc/modules-load.d", &held, error) &&
                 state_write_file(held, "cups-filters.conf", "lp\nppdev\nparport_pc\n", error));
}

// A file named relative to where ppdev-model was started stays that file
// when the program changes directory.
std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// Everything but the check of standard output; returns only when the
// program cannot be run.
int run(int argc, char** argv) {
  static const option OPTIONS[] = {{"device", required_argument, nullptr, 'd'},
                                   {"fault", required_argument, nullptr, 'f'},
                                   {"counts", required_argument, nullptr, 'c'},
                                   {"trace", required_argument, nullptr, 't'},
                                   {}};
  std::string device = "/dev/parport0", fault = "none", counts, trace;
  bool fault_given = false;
  int status = 0;
  for (int c; (c = cmdline_next(CLI, argc, argv, "+", OPTIONS, &status)) != -1;) {
    if (c == CMDLINE_EXIT) return status;
    if (c == 'd') device = optarg;
    if (c == 'f') fault = optarg, fault_given = true;
    if (c == 'c') counts = absolute(optarg);
    if (c == 't') trace = absolute(optarg);
  }
  if (optind >= argc) return cmdline_usage_error(CLI, "no COMMAND to run");
  if (device.empty() || device[0] != '/')
    return cmdline_usage_error(CLI, "--device takes an absolute path such as /dev/parport0");

  // A port fault is the model's; a printer fault (none included, when
  // given) is the printer's for this run only: printer.conf is not changed.
  PpdevFault port_fault = PpdevFault::NONE;
  PrinterFault printer_fault = PrinterFault::NONE;
  const bool for_printer = !ppdev_fault_from_name(fault, &port_fault) || (fault == "none" && fault_given);
  if (for_printer && !fault_from_name(fault, &printer_fault)) {
    std::fprintf(stderr, "ppdev-model: unknown fault '%s' (port faults: %s; printer faults: see --help)\n",
                 fault.c_str(), ppdev_fault_names());
    return 2;
  }
  if (for_printer) setenv("PPDEV_MODEL_PRINTER_FAULT", fault.c_str(), 1);
  else unsetenv("PPDEV_MODEL_PRINTER_FAULT");

  std::string machine, error;
  if (!write_machine(device, port_fault, &machine, &error)) {
    std::fprintf(stderr, "ppdev-model: %s\n", error.c_str());
    return 2;
  }
  setenv("SVC_SYSTEM_ROOT", machine.c_str(), 1);

  const std::string preload = preload_path();
  if (access(preload.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "ppdev-model: the interposer %s is missing\n", preload.c_str());
    return 2;
  }
  const std::string runtime = sanitizer_runtime();
  for (const std::string& path : {runtime, preload}) {
    if (path.find_first_of(PRELOAD_SEPARATORS) == std::string::npos) continue;
    std::fprintf(stderr,
                 "ppdev-model: cannot preload %s: LD_PRELOAD splits its list at spaces and colons, so "
                 "the program would run without the model (install it at a path without them)\n",
                 path.c_str());
    return 2;
  }
  std::string preloads = runtime;
  preloads += (preloads.empty() ? "" : ":") + preload;
  if (const char* before = std::getenv("LD_PRELOAD"); before && before[0])
    preloads += std::string(":") + before;
  setenv("LD_PRELOAD", preloads.c_str(), 1);
  setenv("PPDEV_MODEL_DEVICE", device.c_str(), 1);
  setenv("PPDEV_MODEL_FAULT", port_fault == PpdevFault::NONE ? "none" : fault.c_str(), 1);
  if (!counts.empty()) setenv("PPDEV_MODEL_COUNTS", counts.c_str(), 1);
  if (!trace.empty()) setenv("PPDEV_MODEL_TRACE", trace.c_str(), 1);

  execvp(argv[optind], argv + optind);
  std::fflush(stdout);
  exec_failed(argv[optind]);
}

}  // namespace

int main(int argc, char** argv) { return close_stdout(run(argc, argv)); }
