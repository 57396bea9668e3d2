// Writing files safely: all bytes through short writes, a whole file
// replaced through an exclusive temporary file beside it, and appends that
// never follow a link and take back a write that failed part-way.  Every
// durable step goes through one helper, where the tests' hook sees it.
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

FileStepHook StepHook = nullptr;

std::string reason(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One durable step: shown to the hook first, then made.  0 when done, -1
// with errno set as the call left it (EIO when the hook refused it).
int durable_step(FileStep step, const std::string& path, const std::function<int()>& call) {
  if (StepHook && !StepHook(step, path)) {
    errno = EIO;
    return -1;
  }
  return call();
}

// What stands at `path` may be replaced: nothing, or a file of its own.
bool may_replace(const std::string& path, std::string* error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *error = reason(path, "cannot look at");
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    *error = link_refused(path);
    return false;
  }
  return is_own_regular_file(st, path, error);
}

// The directory's entries are durable once it is synced.  A directory that
// cannot be opened for it (no read permission) keeps the rename all the
// same: the file is whole either way.
void sync_dir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  durable_step(FileStep::DIR_SYNC, dir, [fd] { return ::fsync(fd); });
  ::close(fd);
}

}  // namespace

void set_file_step_hook(FileStepHook hook) { StepHook = hook; }

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool write_all(int fd, const void* bytes, size_t count) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd, at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool is_own_regular_file(const struct stat& st, const std::string& path, std::string* error) {
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file; refused";
    return false;
  }
  if (st.st_nlink != 1) {
    *error = path + ": " + std::to_string(st.st_nlink) +
             " links to one file (a hard link shares it with another name); refused";
    return false;
  }
  return true;
}

std::string link_refused(const std::string& path) {
  return path + ": a symbolic link where a state file should be; refused";
}

bool write_file_safely(const std::string& path, int mode, bool replace, const FileFiller& fill,
                       std::string* error) {
  if (replace && !may_replace(path, error)) return false;
  const std::string dir = dir_of(path);
  std::string temp = dir + "/." + base_of(path) + SAFE_WRITE_TEMP_MARK + "XXXXXX";
  // mkostemp creates the file with O_EXCL, mode 0600: never an existing
  // file, never through a link.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = reason(path, "cannot create a temporary file beside");
    return false;
  }
  std::string why;
  bool ok = fill(fd, &why);
  if (!ok && why.empty()) why = "not written";
  if (ok && (::fchmod(fd, static_cast<mode_t>(mode)) != 0 ||
             durable_step(FileStep::FILE_SYNC, path, [fd] { return ::fsync(fd); }) != 0)) {
    why = std::string("cannot write: ") + std::strerror(errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    why = std::string("cannot write: ") + std::strerror(errno);
    ok = false;
  }
  if (ok) {
    const int moved = durable_step(FileStep::RENAME, path, [&] {
      return replace ? ::rename(temp.c_str(), path.c_str())
                     : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    });
    if (moved != 0) {
      why = std::string(replace ? "cannot replace: " : "cannot put in place: ") + std::strerror(errno);
      ok = false;
    }
  }
  if (!ok) {
    const int saved = errno;  // EEXIST tells a kept file
    ::unlink(temp.c_str());
    errno = saved;
    *error = path + ": " + why;
    return false;
  }
  sync_dir(dir);
  return true;
}

int user_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

AppendFile::~AppendFile() { close(); }

bool AppendFile::open(const std::string& path, std::string* error, int mode) {
  close();
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
               static_cast<mode_t>(mode));
  if (fd_ < 0) {
    if (errno == ELOOP)
      *error = link_refused(path);
    else if (errno == ENXIO)  // a FIFO nobody reads, a device
      *error = path + ": not a regular file; refused";
    else
      *error = reason(path, "cannot open");
    return false;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    *error = reason(path, "cannot look at");
    close();
    return false;
  }
  if (!is_own_regular_file(st, path, error)) {
    close();
    return false;
  }
  ::fcntl(fd_, F_SETFL, O_APPEND);  // blocking writes from here on
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool AppendFile::append(const char* bytes, size_t count, std::string* error) {
  if (fd_ < 0) {
    *error = path_ + ": not open";
    return false;
  }
  if (count == 0) return true;
  // Where this write begins: the file's end now, which another program
  // appending to the same file (a shared service record) may have moved
  // since the last append here; taking a part back goes no further.
  struct stat st;
  if (::fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  if (write_all(fd_, bytes, count)) {
    size_ += count;
    unsynced_ = true;
    return true;
  }
  *error = reason(path_, "cannot append");
  const int append_errno = errno;
  if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) *error += " (and cannot take the part back)";
  errno = append_errno;
  return false;
}

bool AppendFile::sync(std::string* error) {
  if (fd_ < 0 || !unsynced_) return true;
  if (durable_step(FileStep::FILE_SYNC, path_, [this] { return ::fsync(fd_); }) != 0) {
    *error = reason(path_, "cannot sync");
    return false;
  }
  unsynced_ = false;
  return true;
}

void AppendFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  unsynced_ = false;
}

bool append_file(const std::string& path, const std::string& bytes, std::string* error, int mode) {
  AppendFile file;
  return file.open(path, error, mode) && file.append(bytes.data(), bytes.size(), error) &&
         file.sync(error);
}
