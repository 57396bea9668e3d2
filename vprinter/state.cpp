// The state directory: where it is, its safety checks, its files read and
// replaced (through platform/files.h, the safe write every program uses),
// the session hold on printer.lock, and eeprom.bin with its factory
// contents.
#include "vprinter/state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr mode_t FILE_MODE = 0600;
constexpr mode_t DIR_MODE = 0700;
// The width in the sscanf format of holder_of is this same number, so the two change together;
// both buffers there have one byte more for the terminating zero.
constexpr size_t HOLDER_MAX = 256;
constexpr char EEPROM_FILE[] = "eeprom.bin";
constexpr char LOCK_FILE[] = "printer.lock";

// Takes its text from errno, so callers build the message before they close a descriptor, which
// could overwrite errno.
std::string reason(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// A temporary file left by a process that was killed while writing: a safe
// write's (write_file_safely), and the names earlier versions used
// (NAME.tmp.PID, NAME.tmp).
bool is_leftover_temp(const char* name) {
  // With the older names, "printer.conf.tmp" and "printer.conf.tmp.123" match, while
  // "printer.conf.tmp.12a", "printer.conf.tmp." and a bare ".tmp" do not, so a file that merely
  // has .tmp somewhere in its name is kept.
  const std::string n = name;
  if (n.size() > 1 && n[0] == '.' && n.find(SAFE_WRITE_TEMP_MARK) != std::string::npos) return true;
  const size_t dot = n.rfind(".tmp");
  if (dot == std::string::npos || dot == 0) return false;
  const std::string rest = n.substr(dot + 4);
  if (rest.empty()) return true;
  if (rest[0] != '.' || rest.size() == 1) return false;
  return rest.find_first_not_of("0123456789", 1) == std::string::npos;
}

// Works by best effort: a directory that cannot be listed or a name that cannot be unlinked is
// passed over in silence. The caller must hold the printer's lock, since the temporary file of a
// writer still at work looks the same as a leftover.
void remove_leftover_temps(const HeldDir& dir) {
  // closedir closes the descriptor given to fdopendir; a duplicate keeps dir.fd() open for the
  // unlinkat calls in the loop. The two share one read position, hence the rewinddir before the
  // listing.
  const int fd = ::dup(dir.fd());  // the stream owns and closes its own
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d)) {
    if (is_leftover_temp(e->d_name)) ::unlinkat(dir.fd(), e->d_name, 0);
  }
  ::closedir(d);
}

// Fills a file with `bytes`, all of them.
FileFiller filler_of(const std::string& bytes) {
  // The bytes are captured by reference, not copied, so the string must outlive the filler. The
  // callers here use it within one call, where even a temporary string argument is still alive.
  return [&bytes](int fd, std::string* why) {
    if (write_all(fd, bytes.data(), bytes.size())) return true;
    *why = std::string("cannot write: ") + std::strerror(errno);
    return false;
  };
}

// "PROG, pid N" from the lock file, as the holder wrote it.
std::string holder_of(int fd) {
  char text[HOLDER_MAX + 1];
  ssize_t n = ::pread(fd, text, HOLDER_MAX, 0);
  // An empty file is an ordinary case: take and release both cut the record to nothing, so a
  // reader can arrive while there is no name in it.
  if (n <= 0) return "another program";
  text[n] = '\0';
  char program[HOLDER_MAX + 1];
  long pid = 0;
  if (std::sscanf(text, "%256s %ld", program, &pid) != 2 || pid <= 0) return "another program";
  return std::string(program) + ", pid " + std::to_string(pid);
}

}  // namespace

// A variable set to the empty string counts as unset. SVC_PRINTER_DIR is taken as it stands,
// relative or not, while the other two must begin with a slash or are passed over. The empty
// result is what callers test for failure.
std::string printer_state_dir(std::string* error) {
  const char* dir = std::getenv("SVC_PRINTER_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/svcprog/printer";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/svcprog/printer";
  *error = "no printer state directory: set SVC_PRINTER_DIR or HOME";
  return "";
}

bool state_open_dir(const std::string& dir, HeldDir* held, std::string* error) {
  // Starting at 1 keeps a leading slash from giving an empty first part, and running up to
  // dir.size() includes the last part. For "/a/b" the calls are mkdir "/a" at pos 2 and mkdir
  // "/a/b" at pos 4.
  for (size_t pos = 1; pos <= dir.size(); pos++) {
    if (pos < dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    // EEXIST is the usual answer for the upper directories. It also comes back for a plain file in
    // a middle part's place, and then the mkdir of the next part fails with ENOTDIR.
    if (::mkdir(part.c_str(), DIR_MODE) != 0 && errno != EEXIST) {
      *error = reason(part, "cannot create the directory");
      return false;
    }
  }
  return held->open(dir, error) && state_check_held_dir(*held, error);
}

bool state_check_held_dir(const HeldDir& dir, std::string* error) {
  struct stat st;
  // The open handle is examined, not the path, so the answer holds for the very directory the
  // later openat calls work in.
  if (::fstat(dir.fd(), &st) != 0) {
    *error = reason(dir.path(), "cannot look at the printer directory");
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *error = dir.path() + ": the printer directory belongs to another user (uid " +
             std::to_string(st.st_uid) + "); refused";
    return false;
  }
  // Only write permission for group and others counts: 0755 passes, 0770 is refused, and so is
  // 1777, because the sticky bit does not offset the write bits.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *error = dir.path() + ": the printer directory is writable by others (mode " + mode +
             "); refused: make it 0700 or choose another";
    return false;
  }
  return true;
}

bool state_open_subdir(const HeldDir& dir, const std::string& name, bool create, HeldDir* held,
                       std::string* error) {
  // Mode 0 asks open_in not to create the directory. The ownership and mode check runs on a
  // directory just made as well as on one found.
  return held->open_in(dir, name, create ? DIR_MODE : 0, error) && state_check_held_dir(*held, error);
}

bool state_make_dirs(const std::string& dir, std::string* error) {
  HeldDir held;
  return state_open_dir(dir, &held, error);
}

bool state_check_dir(const std::string& dir, std::string* error) {
  HeldDir held;
  return held.open(dir, error) && state_check_held_dir(held, error);
}

bool state_open_read(const HeldDir& dir, const std::string& name, size_t max_bytes, int* fd,
                     size_t* size, bool* exists, std::string* error) {
  // The outputs are reset before the open, so each failure leaves *fd at -1. On success with
  // *exists true the descriptor belongs to the caller, who must close it.
  const std::string path = dir.name(name);
  *fd = -1;
  *size = 0;
  *exists = false;
  // O_NONBLOCK: a FIFO in a state file's place must not block the open.
  const int f = ::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (f < 0) {
    // Success without a file: callers must look at *exists or *fd before they read.
    if (errno == ENOENT) return true;
    *error = errno == ELOOP ? link_refused(path) : reason(path, "cannot open");
    return false;
  }
  struct stat st;
  if (::fstat(f, &st) != 0) {
    *error = reason(path, "cannot look at");
    ::close(f);
    return false;
  }
  if (!is_own_regular_file(st, path, error)) {
    ::close(f);
    return false;
  }
  // A file of exactly max_bytes passes. The size is that of this moment, so a reader that must
  // keep to the limit counts again as it reads, as state_read_pieces does.
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    *error = path + ": " + std::to_string(st.st_size) + " bytes, more than the " +
             std::to_string(max_bytes) + " it can have; the file is left as it is";
    ::close(f);
    return false;
  }
  ::fcntl(f, F_SETFL, 0);  // blocking reads from here on
  *fd = f;
  *size = static_cast<size_t>(st.st_size);
  *exists = true;
  return true;
}

bool state_open_read(const std::string& path, size_t max_bytes, int* fd, size_t* size,
                     bool* exists, std::string* error) {
  HeldDir dir;
  std::string name;
  *fd = -1;
  *exists = false;
  // The test below reads errno as open_parent_of left it, so nothing that may change errno can go
  // between the two.
  if (!dir.open_parent_of(path, &name, error)) {
    // A directory that is not there holds no file: as missing as the file.
    if (errno == ENOENT) return true;
    *error = reason(path, "cannot open");
    return false;
  }
  return state_open_read(dir, name, max_bytes, fd, size, exists, error);
}

// A missing file gives true without a call of `take`. A failure can come after some pieces were
// handed over, so `take` must not treat what it has received as the whole file until this returns
// true.
bool state_read_pieces(const HeldDir& dir, const std::string& name, size_t max_bytes,
                       const std::function<void(const char*, size_t)>& take, bool* exists,
                       std::string* error) {
  const std::string path = dir.name(name);
  int fd = -1;
  size_t size = 0;
  if (!state_open_read(dir, name, max_bytes, &fd, &size, exists, error)) return false;
  if (fd < 0) return true;
  char buffer[4096];
  size_t taken = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = reason(path, "cannot read");
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    taken += static_cast<size_t>(n);
    // With a limit of 10000 and full reads of 4096, the third read brings the count to 12288 and
    // is refused before it is handed on; `take` has had 8192 bytes by then.
    if (taken > max_bytes) {  // it grew while being read
      *error = path + ": more than the " + std::to_string(max_bytes) + " bytes it can have";
      ::close(fd);
      return false;
    }
    take(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool state_read_file(const HeldDir& dir, const std::string& name, size_t max_bytes,
                     std::string* text, bool* exists, std::string* error) {
  // Cleared first because the pieces are appended. After a failed read the text may hold the
  // beginning of the file.
  text->clear();
  return state_read_pieces(
      dir, name, max_bytes, [text](const char* bytes, size_t n) { text->append(bytes, n); }, exists, error);
}

bool state_read_file(const std::string& path, size_t max_bytes, std::string* text,
                     bool* exists, std::string* error) {
  HeldDir dir;
  std::string name;
  text->clear();
  *exists = false;
  if (!dir.open_parent_of(path, &name, error)) {  // as state_open_read
    if (errno == ENOENT) return true;
    *error = reason(path, "cannot open");
    return false;
  }
  return state_read_file(dir, name, max_bytes, text, exists, error);
}

bool state_write_file(const HeldDir& dir, const std::string& name, const std::string& bytes,
                      std::string* error) {
  return write_file_safely(dir, name, FILE_MODE, true, filler_of(bytes), error);
}

bool state_write_file(const std::string& path, const std::string& bytes, std::string* error) {
  return write_file_safely(path, FILE_MODE, true, filler_of(bytes), error);
}

// Tries a plain unlink first, which removes a file or the link itself, and treats the name as a
// directory only when that is refused. Directories are emptied depth first, each reached through
// its parent's handle, and the first failure ends the removal with the remaining entries still
// there.
bool state_remove(const HeldDir& dir, const std::string& name, std::string* error) {
  if (::unlinkat(dir.fd(), name.c_str(), 0) == 0 || errno == ENOENT) return true;
  // Linux answers EISDIR for unlinking a directory and POSIX names EPERM. EPERM can also mean a
  // file that may not be removed; such a name goes on to open_in, which has to open it as a
  // directory.
  if (errno != EISDIR && errno != EPERM) {
    *error = reason(dir.name(name), "cannot remove");
    return false;
  }
  HeldDir sub;
  if (!sub.open_in(dir, name, 0, error)) return false;
  // The stream takes over the duplicate, and `sub` keeps its own descriptor for the recursive
  // calls.
  const int fd = ::dup(sub.fd());
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (d == nullptr) {
    if (fd >= 0) ::close(fd);
    *error = reason(sub.path(), "cannot list");
    return false;
  }
  bool ok = true;
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    // Without this the recursion would enter the directory itself and its parent.
    if (entry == "." || entry == "..") continue;
    if (!state_remove(sub, entry, error)) {
      ok = false;
      break;
    }
  }
  ::closedir(d);
  if (ok && ::unlinkat(dir.fd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    *error = reason(dir.name(name), "cannot remove");
    ok = false;
  }
  return ok;
}

int state_open_lock_file(const HeldDir& dir, const std::string& name, std::string* error) {
  const std::string path = dir.name(name);
  // There is no O_TRUNC because the file is opened before the lock is won, and its text may be the
  // record of the present holder, which holder_of reads. O_CLOEXEC keeps a program started by exec
  // from inheriting the descriptor and with it the flock.
  const int fd = ::openat(dir.fd(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, FILE_MODE);
  if (fd < 0) {
    *error = errno == ELOOP ? link_refused(path) : reason(path, "cannot open the lock file");
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = reason(path, "cannot look at");
    ::close(fd);
    return -1;
  }
  if (!is_own_regular_file(st, path, error)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool StateHold::take(const HeldDir& dir, long wait_ms,
                     const std::function<void(long)>& pause, std::string* error) {
  // An flock belongs to one open of the file, so a hold this object already had would block its
  // own second attempt.
  release();
  const std::string path = dir.name(LOCK_FILE);
  const int fd = state_open_lock_file(dir, LOCK_FILE, error);
  if (fd < 0) return false;
  // Counts pauses, not measured time. With wait_ms 2000 and steps of 100 there are 21 tries and 20
  // pauses, the last try at waited 2000; with wait_ms 0 there is one try.
  for (long waited = 0;; waited += HOLD_STEP_MS) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *error = reason(path, "cannot lock");
      ::close(fd);
      return false;
    }
    if (!pause || waited >= wait_ms) {
      *error = "the virtual printer in " + dir.path() + " is in use by " + holder_of(fd);
      ::close(fd);
      return false;
    }
    pause(HOLD_STEP_MS);
  }
  // Stored only once the lock is won, so held() stays false after every failure above.
  fd_ = fd;
  const std::string holder =
      std::string(program_invocation_short_name) + " " + std::to_string(::getpid()) + "\n";
  // Cut to nothing before writing, since a shorter record laid over a longer one would leave the
  // old tail behind it.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, holder.data(), holder.size(), 0) < 0) {
    // The hold stands without the record; others then see "another program".
  }
  // Done only now that the lock is held, when a temporary file can no longer belong to another
  // session's write in progress.
  remove_leftover_temps(dir);
  HeldDir pages;
  std::string no_pages;
  // A missing or refused pages directory does not fail the hold; its message is dropped.
  if (pages.open_in(dir, "pages", 0, &no_pages)) remove_leftover_temps(pages);
  return true;
}

void StateHold::release() {
  if (fd_ < 0) return;
  // The record is erased while the lock is still held. After the close another program may already
  // have written its own name, which this would wipe out.
  if (::ftruncate(fd_, 0) != 0) {
    // a stale record only names a program that no longer holds the lock
  }
  ::close(fd_);  // closing releases the flock
  fd_ = -1;
}

bool state_hold_for_edit(HeldDir* dir, StateHold* hold, std::string* error) {
  const std::string path = printer_state_dir(error);
  // The order matters: the hold needs the opened directory, and each step runs only if the one
  // before succeeded, so *error keeps the message of the step that failed.
  return !path.empty() && state_open_dir(path, dir, error) && hold->take(*dir, 0, nullptr, error);
}

void eeprom_factory(char model, uint8_t eeprom[EEPROM_BYTES]) {
  // Every address not named below stays 0; the table entries with value 0 just spell out that
  // state.
  std::memset(eeprom, 0, EEPROM_BYTES);
  struct Byte {
    uint8_t address;
    uint8_t value;
  };
  // Shared by both models: destination group 1, head IDs 05207 (black) and
  // 05209 (color), adjustment values a step or two off 0.
  constexpr Byte COMMON[] = {
      {0x02, 0x00}, {0x03, 0x00},                                       // destination
      {0x05, 0x01}, {0x06, 0xFF}, {0x07, 0x00},                          // bi-d, uni-d
      {0x08, 0x05}, {0x0C, 0x02}, {0x0A, 0x07},                          // black head ID
      {0x09, 0x05}, {0x0D, 0x02}, {0x0B, 0x09},                          // color head ID
      {0x1C, 0x02}, {0x1D, 0xFE},                                        // head gap
  };
  for (const Byte& b : COMMON) eeprom[b.address] = b.value;
  // Any model other than 'A' takes the second branch.
  if (model == 'A') {
    std::memcpy(eeprom + 0x4A, "7410", 4);
    // High byte first: 0x1F * 256 + 0x40 = 7936 + 64 = 8000.
    eeprom[0x6C] = 0x1F;  // protect counter 8000
    eeprom[0x6D] = 0x40;
  } else {
    std::memcpy(eeprom + 0x4A, "9600", 4);
    // Three bytes here, high byte first: 0x2E * 256 + 0xE0 = 11776 + 224 = 12000.
    eeprom[0x89] = 0x00;  // protect counter 12000
    eeprom[0x8A] = 0x2E;
    eeprom[0x8B] = 0xE0;
  }
}

bool eeprom_load(const HeldDir& dir, char model, uint8_t eeprom[EEPROM_BYTES],
                 std::string* error) {
  const std::string path = dir.name(EEPROM_FILE);
  int fd = -1;
  size_t size = 0;
  bool exists = false;
  // Any size is let through the open, so that the refusal below can say
  // what the file holds; nothing is read before the size is known.
  if (!state_open_read(dir, EEPROM_FILE, SIZE_MAX, &fd, &size, &exists, error)) return false;
  if (!exists) {
    eeprom_factory(model, eeprom);
    // The factory contents are already in `eeprom` when the store fails, but the result is still
    // false.
    return eeprom_store(dir, eeprom, error);
  }
  bool ok = size == EEPROM_BYTES;
  if (!ok) {
    *error = path + ": " + std::to_string(size) +
             " bytes, an EEPROM image is exactly 256; the file is left as it is";
  } else {
    size_t done = 0;
    // A read may return fewer bytes than asked, so it goes on from `done` until all 256 are in. If
    // the file shrank after its size was taken, read returns 0 and the load fails with `eeprom`
    // partly overwritten.
    while (ok && done < EEPROM_BYTES) {
      const ssize_t n = ::read(fd, eeprom + done, EEPROM_BYTES - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = n == 0 ? path + ": shorter than 256 bytes" : reason(path, "cannot read");
        ok = false;
      }
      // The failing pass also comes through here; without the test, an n of -1 would wrap to a
      // huge size_t.
      done += n > 0 ? static_cast<size_t>(n) : 0;
    }
  }
  ::close(fd);
  return ok;
}

bool eeprom_store(const HeldDir& dir, const uint8_t eeprom[EEPROM_BYTES],
                  std::string* error) {
  // The length is given explicitly because the image contains zero bytes, at which a string built
  // from the pointer alone would end.
  return state_write_file(dir, EEPROM_FILE,
                          std::string(reinterpret_cast<const char*>(eeprom), EEPROM_BYTES),
                          error);
}
