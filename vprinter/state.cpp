// The state directory: where it is, creating it, locked atomic writes and
// appends, and eeprom.bin with its factory contents.
#include "vprinter/state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string reason(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Holds the exclusive lock of a state directory while it lives.
class DirLock {
 public:
  explicit DirLock(const std::string& dir) {
    const std::string path = dir + "/printer.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      error_ = reason(path, "cannot open the lock file");
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = reason(path, "cannot lock");
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~DirLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
  }
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  bool held(std::string* error) const {
    if (fd_ < 0) *error = error_;
    return fd_ >= 0;
  }

 private:
  int fd_ = -1;
  std::string error_;
};

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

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

bool state_make_dirs(const std::string& dir, std::string* error) {
  for (size_t pos = 1; pos <= dir.size(); pos++) {
    if (pos < dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    const mode_t mode = pos == dir.size() ? 0700 : 0755;
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      *error = reason(part, "cannot create the directory");
      return false;
    }
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = dir + ": not a directory";
    return false;
  }
  return true;
}

bool state_read_file(const std::string& path, std::string* text, bool* exists,
                     std::string* error) {
  text->clear();
  *exists = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *error = reason(path, "cannot open");
    return false;
  }
  *exists = true;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = reason(path, "cannot read");
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool state_write_file(const std::string& path, const std::string& bytes,
                      std::string* error) {
  const std::string dir = dir_of(path);
  DirLock lock(dir);
  if (!lock.held(error)) return false;
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = reason(temp, "cannot create");
    return false;
  }
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  if (!written) *error = reason(temp, "cannot write");
  if (::close(fd) != 0 && written) {
    *error = reason(temp, "cannot write");
    ::unlink(temp.c_str());
    return false;
  }
  if (!written) {
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    *error = reason(path, "cannot replace");
    ::unlink(temp.c_str());
    return false;
  }
  // The rename is durable once the directory entry is.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

bool state_append_file(const std::string& path, const std::string& bytes,
                       std::string* error) {
  DirLock lock(dir_of(path));
  if (!lock.held(error)) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = reason(path, "cannot open");
    return false;
  }
  // An append that fails part-way is taken back, so that the caller, who
  // keeps the bytes to try again, never leaves them in the file twice.
  const off_t before = ::lseek(fd, 0, SEEK_END);
  const bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  if (!ok) {
    *error = reason(path, "cannot append");
    if (before >= 0 && ::ftruncate(fd, before) != 0) *error += " (and cannot take the part back)";
  }
  ::close(fd);
  return ok;
}

void eeprom_factory(char model, uint8_t eeprom[EEPROM_BYTES]) {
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
  if (model == 'A') {
    std::memcpy(eeprom + 0x4A, "7410", 4);
    eeprom[0x6C] = 0x1F;  // protect counter 8000
    eeprom[0x6D] = 0x40;
  } else {
    std::memcpy(eeprom + 0x4A, "9600", 4);
    eeprom[0x89] = 0x00;  // protect counter 12000
    eeprom[0x8A] = 0x2E;
    eeprom[0x8B] = 0xE0;
  }
}

bool eeprom_load(const std::string& dir, char model, uint8_t eeprom[EEPROM_BYTES],
                 std::string* error) {
  const std::string path = dir + "/eeprom.bin";
  std::string bytes;
  bool exists = false;
  if (!state_read_file(path, &bytes, &exists, error)) return false;
  if (!exists) {
    eeprom_factory(model, eeprom);
    return eeprom_store(dir, eeprom, error);
  }
  if (bytes.size() != EEPROM_BYTES) {
    *error = path + ": " + std::to_string(bytes.size()) +
             " bytes, an EEPROM image is exactly 256; the file is left as it is";
    return false;
  }
  std::memcpy(eeprom, bytes.data(), EEPROM_BYTES);
  return true;
}

bool eeprom_store(const std::string& dir, const uint8_t eeprom[EEPROM_BYTES],
                  std::string* error) {
  return state_write_file(dir + "/eeprom.bin",
                          std::string(reinterpret_cast<const char*>(eeprom), EEPROM_BYTES),
                          error);
}
