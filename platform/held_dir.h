// A directory held open by its handle.
//
// A program that checks a directory by its name and then works in it by
// name can be led elsewhere between the two: whoever can write the
// directory's parent can put a symbolic link to another directory in its
// place.  A HeldDir is opened once, never through a link in its own place
// (O_DIRECTORY | O_NOFOLLOW), checked through the handle, and everything in
// it is then reached relative to the handle (openat, renameat, unlinkat,
// fstatat with AT_SYMLINK_NOFOLLOW): a name swapped afterwards changes
// nothing.  Its path is kept only to name files in messages.
#pragma once

#include <sys/types.h>

#include <string>

class HeldDir {
 public:
  HeldDir() = default;
  ~HeldDir() { close(); }
  HeldDir(HeldDir&& other) noexcept;
  HeldDir& operator=(HeldDir&& other) noexcept;
  HeldDir(const HeldDir&) = delete;
  HeldDir& operator=(const HeldDir&) = delete;

  // Opens the directory at `path`; a symbolic link at its last component is
  // refused.  false with "PATH: reason" in *error.
  bool open(const std::string& path, std::string* error);
  // Opens the directory `name` in `parent` the same way; with `create_mode`
  // not 0 it is first created with that mode when missing.
  bool open_in(const HeldDir& parent, const std::string& name, mode_t create_mode,
               std::string* error);
  // The directory a file path lies in (its parent, followed as named): the
  // handle for path-named files outside any held directory.  *name is the
  // file's name in it.  On failure errno is the open's.
  bool open_parent_of(const std::string& path, std::string* name, std::string* error);
  void close();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // "PATH/NAME", to name a file of the directory in a message.
  std::string name(const std::string& file) const;

  // fsync of the directory: the names made or renamed in it are durable.
  void sync() const;

 private:
  int fd_ = -1;
  std::string path_;
};
