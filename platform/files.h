// What Linux gives every program for the files it keeps: a write of all
// bytes, the safe replacement of a whole file, and an append.  The virtual
// printer's state and pages, svcctl's EEPROM dumps, the service record and
// ppdev-model's counts are all written through these, so that a file is
// either the old one or the whole new one, and no write goes through a link
// planted where the file should be.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/held_dir.h"

// The directory a file named `path` is in: "." for a bare name, "/" for
// one at the root.
std::string dir_of(const std::string& path);

// Writes all of `count` bytes to `fd`, through short writes and
// interruptions; false with errno set.
bool write_all(int fd, const void* bytes, size_t count);

// A file of its own: a regular file (not a FIFO, a device or a directory)
// with one link (a hard link would have the writer write into, or truncate,
// whatever other file shares it).  Otherwise false with one line naming
// `path` and what it is.
bool is_own_regular_file(const struct stat& st, const std::string& path, std::string* error);
// "PATH: a symbolic link where a state file should be; refused".
std::string link_refused(const std::string& path);

// Replaces a whole file the one safe way: a new temporary file beside
// `name` in the directory held open as `dir` (".NAME" SAFE_WRITE_TEMP_MARK "XXXXXX", made with O_EXCL, so no
// link is followed, no name is shared, and one a killed process left is
// known by its name) is filled by `fill` (false with a reason in *why),
// given `mode`, synced, closed and renamed to `name`; then the directory is
// synced, so that the new name is durable too.  Every step is taken
// relative to `dir` (openat, renameat, unlinkat, fstatat), so a link put
// in the directory's place meanwhile leads nowhere else.  With `replace`, a
// symbolic link or anything but a file of its own at `name` is refused;
// without it an existing `name` is kept and the call fails with errno
// EEXIST.  On any failure the temporary file is removed, the previous file
// stays, and *error is "DIR/NAME: reason".
using FileFiller = std::function<bool(int fd, std::string* why)>;
// When the file and its name are made durable: before the call returns
// (NOW), or by a later sync_files() on the names written (LATER), so that
// many files written in a row cost one sync each and one of their
// directory at the end, not two each as they go.  Either way the file is
// whole under its name once the call returns, to every other program; a
// LATER file is left to a power failure until it is synced.
enum class Durable { NOW, LATER };
bool write_file_safely(const HeldDir& dir, const std::string& name, int mode, bool replace,
                       const FileFiller& fill, std::string* error, Durable durable = Durable::NOW);
// The same for the file at `path`, in its directory as named.
bool write_file_safely(const std::string& path, int mode, bool replace, const FileFiller& fill,
                       std::string* error);
constexpr char SAFE_WRITE_TEMP_MARK[] = ".tmp-";
// The mode of a file of the user's own, as one made by a shell's
// redirection gets it: 0666 less the umask.
int user_file_mode();

// Makes the files `names` of `dir` (written Durable::LATER) durable under
// their names: each synced, then the directory once.  All are tried; false
// with "DIR/NAME: cannot sync: reason" of the first that fails.
bool sync_files(const HeldDir& dir, const std::vector<std::string>& names, std::string* error);

// An append-only file, kept open: created with `mode` when missing, never
// through a symbolic link, refused when it is not a file of its own (a
// FIFO nobody reads does not block the open).  A write that fails part-way
// is taken back, so bytes kept to be tried again are never in the file
// twice.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // `name` in the directory held open as `dir`, or the file at `path`.
  bool open(const HeldDir& dir, const std::string& name, std::string* error, int mode = 0600);
  bool open(const std::string& path, std::string* error, int mode = 0600);
  // `name` made anew in `dir`, as no other program can make it at the same
  // time (O_EXCL: whatever has the name, a symbolic link included, is left
  // alone); false with errno EEXIST when the name is taken.
  bool create(const HeldDir& dir, const std::string& name, std::string* error, int mode = 0600);
  bool append(const char* bytes, size_t count, std::string* error);
  bool sync(std::string* error);  // fsync, when anything was appended since the last
  // The file's size as last opened or appended to.
  uint64_t size() const { return size_; }
  bool is_open() const { return fd_ >= 0; }
  void close();

 private:
  bool open_with(const HeldDir& dir, const std::string& name, int flags, std::string* error, int mode);

  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  bool unsynced_ = false;
};
// Appends `bytes` to the file once (opened, appended, synced, closed).
bool append_file(const std::string& path, const std::string& bytes, std::string* error,
                 int mode = 0600);

// For tests: each durable step of the functions above (the file's fsync,
// the rename, the directory's fsync) is first shown to the hook with the
// file's path; a hook that returns false makes that step fail as the system
// would (errno EIO), and one that counts the steps sees a step that was
// left out.  nullptr (the default): none.
enum class FileStep { FILE_SYNC, RENAME, DIR_SYNC };
using FileStepHook = bool (*)(FileStep step, const std::string& path);
void set_file_step_hook(FileStepHook hook);
