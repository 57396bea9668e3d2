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
// (it can be closed, polled or inherited).  Like the kernel's open file, it
// may have several descriptors: one made from a model descriptor by dup,
// dup2, dup3 or fcntl (F_DUPFD, F_DUPFD_CLOEXEC) is a model descriptor too;
// one that close, close_range or closefrom closes, or that a dup2 or dup3
// puts another file on, no longer is; the file is closed with its last
// descriptor.  A descriptor inherited by a child is plain /dev/null there.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <sys/stat.h>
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
using DupFn = int (*)(int);
using Dup2Fn = int (*)(int, int);
using Dup3Fn = int (*)(int, int, int);
using FcntlFn = int (*)(int, int, ...);
using CloseRangeFn = int (*)(unsigned, unsigned, int);

template <typename F>
F next_symbol(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The C library's own, for the interposer's work on paths and descriptors.
int real_openat(int dirfd, const char* path, int flags) {
  static const OpenatFn real = next_symbol<OpenatFn>("openat");
  return real(dirfd, path, flags);
}
int real_close(int fd) {
  static const CloseFn real = next_symbol<CloseFn>("close");
  return real(fd);
}

// The model files by descriptor, a file shared by the descriptors made from
// one open.  Never destroyed: the end of the process (ProcessEnd below)
// still needs them, whatever order statics go in.
std::map<int, std::shared_ptr<PpdevFile>>& files() {
  static auto* open_files = new std::map<int, std::shared_ptr<PpdevFile>>;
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

// Which opens are the model's: a path that names what the device's path
// names, as the kernel resolves both (relative to the current directory, or
// to openat's directory):
//   - the device's path character for character;
//   - where a node stands at the device's path (a real port on this
//     machine): any path that leads to that node, a hard link included;
//   - where none does (no port here, the model's usual case): a path whose
//     last name lies in the device's directory (the same directory on
//     disk, however the way to it is spelt: "//", "/./", "..", symbolic
//     links) and is the device's last name, once the symbolic links at
//     that last name are followed (at most MAX_LINKS, as the kernel
//     allows): /dev//parport0, /dev/../dev/parport0, a link to
//     /dev/parport0 anywhere, parport0 opened in /dev.
// A path the kernel cannot resolve at all (a directory on the way missing,
// a loop of links) is left to the C library, which fails it.
constexpr int MAX_LINKS = 40;

// A name in a directory, the directory known by its inode.
struct Place {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
};

// Where `path`, relative to `dirfd`, leads: the directory of its last name
// and that name, after the symbolic links there.  false when the kernel
// would find no such name, or none that could be a device (a path ending
// in "/", ".", "..").
bool place_of(int dirfd, std::string path, Place* place) {
  int held = -1;  // the directory a link's target is resolved in, ours to close
  bool found = false;
  for (int links = 0; links <= MAX_LINKS; links++) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") break;
    const int d = real_openat(held >= 0 ? held : dirfd, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (held >= 0) real_close(held);
    held = d;
    struct stat st;
    if (d < 0 || fstat(d, &st) != 0) break;
    char target[PATH_MAX];
    struct stat at;
    const ssize_t n = fstatat(d, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(at.st_mode)
                          ? readlinkat(d, name.c_str(), target, sizeof target)
                          : -1;
    if (n < 0 || n == static_cast<ssize_t>(sizeof target)) {
      *place = {st.st_dev, st.st_ino, name};
      found = n < 0;
      break;
    }
    path.assign(target, static_cast<size_t>(n));  // a link: its target, from its directory
  }
  if (held >= 0) real_close(held);
  return found;
}

// The last name of a path ("" after a final "/").
const char* last_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool is_link(int dirfd, const char* path) {
  struct stat st;
  return fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

bool is_model_device(int dirfd, const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const char* device = device_path();
  if (std::strcmp(path, device) == 0) return true;
  // A node there: the path leads to it when it leads to the same inode.
  struct stat node, at_path;
  if (stat(device, &node) == 0)
    return fstatat(dirfd, path, &at_path, 0) == 0 && node.st_dev == at_path.st_dev && node.st_ino == at_path.st_ino;
  // None: the same name in the same directory.  Only a path that ends in
  // the device's name, or a link at either end, can come to that; any other
  // (nearly every open of a program) is let through at once.
  if (std::strcmp(last_name(path), last_name(device)) != 0 && !is_link(dirfd, path) && !is_link(AT_FDCWD, device))
    return false;
  Place opened, served;
  return place_of(dirfd, path, &opened) && place_of(AT_FDCWD, device, &served) && opened.dev == served.dev &&
         opened.ino == served.ino && opened.name == served.name;
}

// The open of the model's device: -1 with errno for a fault, else a new
// descriptor with a model file behind it.  Other paths: -2.
int open_model(int dirfd, const char* path, int flags) {
  if (!is_model_device(dirfd, path)) return -2;
  PpdevSettings settings = current_settings();
  if (const int err = ppdev_open_errno(settings.fault)) {
    errno = err;
    return -1;
  }
  static const OpenFn real_open = next_symbol<OpenFn>("open");
  const int fd = real_open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
  if (fd < 0) return -1;
  files()[fd] = std::make_shared<PpdevFile>(std::move(settings));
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

// `fd` is no model descriptor any more; the file it was one of is closed
// (released, unregistered, the printer saved, its counts written) when it
// was the file's last.
void forget_descriptor(int fd) {
  auto it = files().find(fd);
  if (it == files().end()) return;
  std::shared_ptr<PpdevFile> file = std::move(it->second);
  files().erase(it);
  if (file.use_count() == 1) write_counts(*file);
}

// `to` is now a copy of `from`: a model descriptor of the same file when
// `from` is one, and whatever model file `to` was one of is let go.
void copy_descriptor(int from, int to) {
  if (from == to) return;
  forget_descriptor(to);
  auto it = files().find(from);
  if (it != files().end()) files()[to] = it->second;
}

void forget_descriptors(unsigned first, unsigned last) {
  for (auto it = files().lower_bound(static_cast<int>(first > INT_MAX ? INT_MAX : first));
       it != files().end() && static_cast<unsigned>(it->first) <= last;)
    forget_descriptor((it++)->first);
}

// A child made by fork shares the parent's open files in the kernel, which
// the model cannot share: the child's copies of the model files are set
// aside untouched (never closed, saved or counted there), so that its
// descriptors are plain /dev/null and the parent's port stays the parent's.
void forget_after_fork() {
  // Reachable, never freed: the files belong to the parent.
  static auto* set_aside = new std::vector<std::shared_ptr<PpdevFile>>;
  for (auto& [fd, file] : files()) set_aside->push_back(std::move(file));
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
    // Each file closed with its last descriptor: the printer saved, its
    // claim given up.
    while (!files().empty()) forget_descriptor(files().begin()->first);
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
  forget_descriptor(fd);
  return real_close(fd);
}

EXPORT int dup(int fd) {
  static const DupFn real = next_symbol<DupFn>("dup");
  const int copy = real(fd);
  if (copy >= 0) copy_descriptor(fd, copy);
  return copy;
}

EXPORT int dup2(int fd, int to) {
  static const Dup2Fn real = next_symbol<Dup2Fn>("dup2");
  const int copy = real(fd, to);
  if (copy >= 0) copy_descriptor(fd, copy);
  return copy;
}

EXPORT int dup3(int fd, int to, int flags) {
  static const Dup3Fn real = next_symbol<Dup3Fn>("dup3");
  const int copy = real(fd, to, flags);
  if (copy >= 0) copy_descriptor(fd, copy);
  return copy;
}

namespace {

// fcntl and fcntl64 alike: a copy made by F_DUPFD or F_DUPFD_CLOEXEC is
// tracked; every other command is the C library's.
int fcntl_with(FcntlFn real, int fd, int command, void* arg) {
  const int result = real(fd, command, arg);
  if (result >= 0 && (command == F_DUPFD || command == F_DUPFD_CLOEXEC)) copy_descriptor(fd, result);
  return result;
}

}  // namespace

EXPORT int fcntl(int fd, int command, ...) {
  va_list args;
  va_start(args, command);
  void* arg = va_arg(args, void*);
  va_end(args);
  static const FcntlFn real = next_symbol<FcntlFn>("fcntl");
  return fcntl_with(real, fd, command, arg);
}

EXPORT int fcntl64(int fd, int command, ...) {
  va_list args;
  va_start(args, command);
  void* arg = va_arg(args, void*);
  va_end(args);
  static const FcntlFn real = next_symbol<FcntlFn>("fcntl64");
  return fcntl_with(real, fd, command, arg);
}

EXPORT int close_range(unsigned first, unsigned last, int flags) {
  static const CloseRangeFn real = next_symbol<CloseRangeFn>("close_range");
  const int result = real(first, last, flags);
  if (result == 0 && !(flags & CLOSE_RANGE_CLOEXEC)) forget_descriptors(first, last);
  return result;
}

EXPORT void closefrom(int first) {
  using CloseFromFn = void (*)(int);
  static const CloseFromFn real = next_symbol<CloseFromFn>("closefrom");
  real(first);
  forget_descriptors(static_cast<unsigned>(first < 0 ? 0 : first), UINT_MAX);
}
