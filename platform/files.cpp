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
#include <random>

namespace {

FileStepHook StepHook = nullptr;

std::string reason(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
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

// What stands at `name` in `dir` may be replaced: nothing, or a file of
// its own.
bool may_replace(const HeldDir& dir, const std::string& name, std::string* error) {
  const std::string path = dir.name(name);
  struct stat st;
  if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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

// A new temporary file beside `name` in `dir`, ".NAME" SAFE_WRITE_TEMP_MARK
// "XXXXXX", made with O_EXCL (never an existing file, never through a
// link), mode 0600: its descriptor and *temp, or -1 with errno set.
int make_temp_beside(const HeldDir& dir, const std::string& name, std::string* temp) {
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 pick{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  for (int attempt = 0; attempt < 100; attempt++) {
    *temp = "." + name + SAFE_WRITE_TEMP_MARK;
    for (int i = 0; i < 6; i++) *temp += LETTERS[pick() % (sizeof LETTERS - 1)];
    const int fd = ::openat(dir.fd(), temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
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

bool write_file_safely(const HeldDir& dir, const std::string& name, int mode, bool replace,
                       const FileFiller& fill, std::string* error, Durable durable) {
  const bool now = durable == Durable::NOW;
  const std::string path = dir.name(name);
  if (replace && !may_replace(dir, name, error)) return false;
  std::string temp;
  const int fd = make_temp_beside(dir, name, &temp);
  if (fd < 0) {
    *error = reason(path, "cannot create a temporary file beside");
    return false;
  }
  std::string why;
  bool ok = fill(fd, &why);
  if (!ok && why.empty()) why = "not written";
  if (ok && (::fchmod(fd, static_cast<mode_t>(mode)) != 0 ||
             (now && durable_step(FileStep::FILE_SYNC, path, [fd] { return ::fsync(fd); }) != 0))) {
    why = std::string("cannot write: ") + std::strerror(errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    why = std::string("cannot write: ") + std::strerror(errno);
    ok = false;
  }
  if (ok) {
    const int moved = durable_step(FileStep::RENAME, path, [&] {
      return replace ? ::renameat(dir.fd(), temp.c_str(), dir.fd(), name.c_str())
                     : ::renameat2(dir.fd(), temp.c_str(), dir.fd(), name.c_str(), RENAME_NOREPLACE);
    });
    if (moved != 0) {
      why = std::string(replace ? "cannot replace: " : "cannot put in place: ") + std::strerror(errno);
      ok = false;
    }
  }
  if (!ok) {
    const int saved = errno;  // EEXIST tells a kept file
    ::unlinkat(dir.fd(), temp.c_str(), 0);
    errno = saved;
    *error = path + ": " + why;
    return false;
  }
  // The directory's entries are durable once it is synced.
  if (now) durable_step(FileStep::DIR_SYNC, dir.path(), [&dir] { return ::fsync(dir.fd()); });
  return true;
}

bool sync_files(const HeldDir& dir, const std::vector<std::string>& names, std::string* error) {
  bool ok = true;
  for (const std::string& name : names) {
    const std::string path = dir.name(name);
    const int fd = ::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const bool synced = fd >= 0 && durable_step(FileStep::FILE_SYNC, path, [fd] { return ::fsync(fd); }) == 0;
    if (!synced && ok) *error = reason(path, "cannot sync");
    ok = ok && synced;
    if (fd >= 0) ::close(fd);
  }
  durable_step(FileStep::DIR_SYNC, dir.path(), [&dir] { return ::fsync(dir.fd()); });
  return ok;
}

bool write_file_safely(const std::string& path, int mode, bool replace, const FileFiller& fill,
                       std::string* error) {
  HeldDir dir;
  std::string name;
  if (!dir.open_parent_of(path, &name, error)) {  // said of the file, as a failed create would be
    *error = reason(path, "cannot create a temporary file beside");
    return false;
  }
  return write_file_safely(dir, name, mode, replace, fill, error);
}

int user_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

AppendFile::~AppendFile() { close(); }

bool AppendFile::open(const std::string& path, std::string* error, int mode) {
  HeldDir dir;
  std::string name;
  if (!dir.open_parent_of(path, &name, error)) {  // said of the file, as a failed open would be
    *error = reason(path, "cannot open");
    return false;
  }
  return open(dir, name, error, mode);
}

bool AppendFile::open(const HeldDir& dir, const std::string& name, std::string* error, int mode) {
  return open_with(dir, name, O_CREAT, error, mode);
}

bool AppendFile::create(const HeldDir& dir, const std::string& name, std::string* error, int mode) {
  return open_with(dir, name, O_CREAT | O_EXCL, error, mode);
}

bool AppendFile::open_with(const HeldDir& dir, const std::string& name, int flags, std::string* error,
                           int mode) {
  close();
  const std::string path = dir.name(name);
  path_ = path;
  fd_ = ::openat(dir.fd(), name.c_str(), flags | O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 static_cast<mode_t>(mode));
  if (fd_ < 0) {
    const int failed = errno;
    if (errno == ELOOP)
      *error = link_refused(path);
    else if (errno == ENXIO)  // a FIFO nobody reads, a device
      *error = path + ": not a regular file; refused";
    else
      *error = reason(path, "cannot open");
    errno = failed;  // EEXIST tells create's caller to take another name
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
