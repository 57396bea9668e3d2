// The interposer that puts the ppdev model in front of a program: loaded
// with LD_PRELOAD (ppdev-model does that), it takes the opens of the model's
// device path and every ioctl and close on the files they return, and passes
// everything else to the C library unchanged.
//
// Settings come from the environment at each open:
//   PPDEV_MODEL_DEVICE  the device path served (default /dev/parport0)
//   PPDEV_MODEL_FAULT   a port fault (ppdev_model.h), default none
//   PPDEV_MODEL_PRINTER_FAULT  a printer fault for this run (printer.conf's
//                       names), in place of printer.conf's
//   PPDEV_MODEL_COUNTS  a file each closed device file appends its counts to
//   PPDEV_MODEL_TRACE   a file the host's line changes are appended to
//   SVC_PRINTER_DIR     the printer on the lines, as for the virtual port
//
// A model file stands on an open /dev/null, so that the descriptor is real
// (it can be closed, polled or inherited); a descriptor duplicated from it
// or inherited by a child is plain /dev/null to the model.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ppdev/ppdev_model.h"
#include "vprinter/config.h"
#include "vprinter/state.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);

template <typename F>
F next_symbol(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The model files by descriptor.  Never destroyed: the end of the process
// (ProcessEnd below) still needs them, whatever order statics go in.
std::map<int, std::unique_ptr<PpdevFile>>& files() {
  static auto* open_files = new std::map<int, std::unique_ptr<PpdevFile>>;
  return *open_files;
}

// The program's own clock, when its port layer offers it
// (ppdev_model_use_clock): the printer then measures by the time the program
// reckons with, as the virtual port's printer does.
uint64_t (*ProgramClock)() = nullptr;

const char* device_path() {
  const char* path = std::getenv("PPDEV_MODEL_DEVICE");
  return path && path[0] ? path : "/dev/parport0";
}

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

PpdevSettings current_settings() {
  PpdevSettings settings;
  if (!ppdev_fault_from_name(env_or_empty("PPDEV_MODEL_FAULT").empty() ? "none"
                                                                         : env_or_empty("PPDEV_MODEL_FAULT"),
                             &settings.fault))
    settings.fault = PpdevFault::NONE;
  std::string ignored;
  settings.printer_dir = printer_state_dir(&ignored);
  if (ProgramClock) settings.now_us = ProgramClock;  // else the model's monotonic clock
  settings.trace_path = env_or_empty("PPDEV_MODEL_TRACE");
  settings.printer_fault_set = fault_from_name(env_or_empty("PPDEV_MODEL_PRINTER_FAULT"), &settings.printer_fault);
  return settings;
}

// The open of the model's device: -1 with errno for a fault, else a new
// descriptor with a model file behind it.  Other paths: -2.
int open_model(int dirfd, const char* path, int flags) {
  if (path == nullptr || std::strcmp(path, device_path()) != 0) return -2;
  if (dirfd != AT_FDCWD && path[0] != '/') return -2;
  PpdevSettings settings = current_settings();
  if (const int err = ppdev_open_errno(settings.fault)) {
    errno = err;
    return -1;
  }
  static const OpenFn real_open = next_symbol<OpenFn>("open");
  const int fd = real_open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
  if (fd < 0) return -1;
  files()[fd] = std::make_unique<PpdevFile>(std::move(settings));
  return fd;
}

int mode_of(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

// The counts of a closing model file, one line for the counts file.
void write_counts(const PpdevFile& file) {
  const std::string path = env_or_empty("PPDEV_MODEL_COUNTS");
  if (path.empty()) return;
  char head[96];
  std::snprintf(head, sizeof head, "program=%s pid=%d ", program_invocation_short_name,
                static_cast<int>(getpid()));
  ppdev_append_text(path, head + ppdev_counts_line(file.counts()));
}

// A child made by fork shares the parent's open files in the kernel, which
// the model cannot share: the child's copies of the model files are set
// aside untouched (never closed, saved or counted there), so that its
// descriptors are plain /dev/null and the parent's port stays the parent's.
std::vector<PpdevFile*> SetAside;  // reachable, not freed: they belong to the parent

void forget_after_fork() {
  for (auto& [fd, file] : files()) SetAside.push_back(file.release());
  files().clear();
  ppdev_model_forget_printer();
}

// At the end of the process files left open are closed, and what their
// printer could not keep is told.  No page is put out here: that happens
// when the program ends its session (ppdev_model_end_session below), before
// any static object is destroyed; a program that never says so leaves the
// sheet in the printer, as on a real one, for the next session to take up.
struct ProcessEnd {
  ProcessEnd() { pthread_atfork(nullptr, nullptr, forget_after_fork); }
  ~ProcessEnd() {
    for (auto& [fd, file] : files()) write_counts(*file);
    files().clear();  // the printer saved, its claim given up
    const std::string lost = ppdev_model_take_loss();
    if (!lost.empty()) std::fprintf(stderr, "ppdev-model: %s\n", lost.c_str());
  }
};
ProcessEnd AtEnd;

}  // namespace

// The port layer of the programs offers its clock here when the model is
// loaded.
EXPORT void ppdev_model_use_clock(uint64_t (*now_us)()) { ProgramClock = now_us; }

// The port layer of the programs asks here how the printer on the lines of
// an open model file is set up, for its lines on a failure: 1 with its state
// directory, its model and the fault its printer.conf keeps ("" for none),
// each string cut to its size; 0 when no file has a printer yet.
EXPORT int ppdev_model_printer_setup(char* dir, size_t dir_size, char* model, char* fault, size_t fault_size) {
  for (const auto& [fd, file] : files()) {
    std::string where;
    PrinterFault kept = PrinterFault::NONE;
    if (!file->printer_setup(&where, model, &kept)) continue;
    std::snprintf(dir, dir_size, "%s", where.c_str());
    std::snprintf(fault, fault_size, "%s", kept == PrinterFault::NONE ? "" : fault_name(kept));
    return 1;
  }
  return 0;
}

// The port layer of the programs says here that the program is done with
// the port: 1 when the printer kept everything, else 0 with what it lost in
// `error` (cut to `size` bytes, terminated).
EXPORT int ppdev_model_end_session(char* error, size_t size) {
  std::string lost;
  if (ppdev_model_close_session(current_settings().now_us, &lost)) return 1;
  if (size > 0) std::snprintf(error, size, "%s", lost.c_str());
  return 0;
}

EXPORT int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_of(flags, args);
  va_end(args);
  const int fd = open_model(AT_FDCWD, path, flags);
  if (fd != -2) return fd;
  static const OpenFn real = next_symbol<OpenFn>("open");
  return real(path, flags, mode);
}

EXPORT int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_of(flags, args);
  va_end(args);
  const int fd = open_model(AT_FDCWD, path, flags);
  if (fd != -2) return fd;
  static const OpenFn real = next_symbol<OpenFn>("open64");
  return real(path, flags, mode);
}

EXPORT int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_of(flags, args);
  va_end(args);
  const int fd = open_model(dirfd, path, flags);
  if (fd != -2) return fd;
  static const OpenatFn real = next_symbol<OpenatFn>("openat");
  return real(dirfd, path, flags, mode);
}

EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = mode_of(flags, args);
  va_end(args);
  const int fd = open_model(dirfd, path, flags);
  if (fd != -2) return fd;
  static const OpenatFn real = next_symbol<OpenatFn>("openat64");
  return real(dirfd, path, flags, mode);
}

// The checked forms a fortified build calls for opens without a mode.
EXPORT int __open_2(const char* path, int flags) { return open(path, flags); }
EXPORT int __open64_2(const char* path, int flags) { return open64(path, flags); }
EXPORT int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
  return openat64(dirfd, path, flags);
}

EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  auto it = files().find(fd);
  if (it == files().end()) {
    static const IoctlFn real = next_symbol<IoctlFn>("ioctl");
    return real(fd, request, arg);
  }
  const int result = it->second->ioctl(request, arg);
  if (result == 0) return 0;
  errno = -result;
  return -1;
}

EXPORT int close(int fd) {
  auto it = files().find(fd);
  if (it != files().end()) {
    std::unique_ptr<PpdevFile> file = std::move(it->second);
    files().erase(it);
    write_counts(*file);
    file.reset();  // released, unregistered, the printer saved
  }
  static const CloseFn real = next_symbol<CloseFn>("close");
  return real(fd);
}
