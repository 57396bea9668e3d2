// A directory held open by its handle (held_dir.h).
#include "platform/held_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files.h"

namespace {

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why `name` (relative to `at`, shown as `path`) did not open as a
// directory.  With O_DIRECTORY a link in its place fails as ENOTDIR, so
// what stands there is looked at.
// errno is left as the open set it.
std::string open_failure(int at, const std::string& name, const std::string& path) {
  const int err = errno;
  struct stat st;
  const bool link = err == ELOOP || (err == ENOTDIR && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                     S_ISLNK(st.st_mode));
  errno = err;
  if (link) return path + ": a symbolic link where a directory should be; refused";
  if (err == ENOTDIR) return path + ": not a directory";
  return path + ": cannot open the directory: " + std::strerror(err);
}

// A trailing slash would have the last component followed even with
// O_NOFOLLOW: "dir/" names the directory "dir".
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

HeldDir::HeldDir(HeldDir&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldDir& HeldDir::operator=(HeldDir&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool HeldDir::open(const std::string& path, std::string* error) {
  close();
  const std::string named = without_trailing_slashes(path);
  const int fd = ::open(named.c_str(), DIR_FLAGS);
  if (fd < 0) {
    *error = open_failure(AT_FDCWD, named, named);
    return false;
  }
  fd_ = fd;
  path_ = named;
  return true;
}

bool HeldDir::open_in(const HeldDir& parent, const std::string& name, mode_t create_mode,
                      std::string* error) {
  close();
  const std::string named = parent.name(name);
  if (create_mode != 0 && ::mkdirat(parent.fd(), name.c_str(), create_mode) != 0 && errno != EEXIST) {
    *error = named + ": cannot create the directory: " + std::strerror(errno);
    return false;
  }
  const int fd = ::openat(parent.fd(), name.c_str(), DIR_FLAGS);
  if (fd < 0) {
    *error = open_failure(parent.fd(), name, named);
    return false;
  }
  fd_ = fd;
  path_ = named;
  return true;
}

bool HeldDir::open_parent_of(const std::string& path, std::string* name, std::string* error) {
  close();
  const size_t slash = path.rfind('/');
  const std::string dir = dir_of(path);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = open_failure(AT_FDCWD, dir, dir);
    return false;
  }
  fd_ = fd;
  path_ = slash == std::string::npos ? "" : dir;
  return true;
}

std::string HeldDir::name(const std::string& file) const {
  if (path_.empty()) return file;  // the current directory, as a bare name said
  return path_ == "/" ? "/" + file : path_ + "/" + file;
}

void HeldDir::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void HeldDir::sync() const {
  if (fd_ >= 0) ::fsync(fd_);
}
