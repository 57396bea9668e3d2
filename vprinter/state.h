// The virtual printer's state directory and its files.
//
//   printer.conf  the settings (config.h)
//   eeprom.bin    the EEPROM, exactly 256 bytes
//   capture.bin   every byte taken on the forward channel, appended
//   printer.log   what the printer took and refused, one timed line each
//   printer.lock  the hold: the program using the printer and its pid
//   training      the sealed true offsets of a training (training.h)
//
// The directory is treated as ssh treats ~/.ssh: it must belong to the user
// and be writable by nobody else, or nothing in it is touched.  Directories
// are created 0700 and files 0600.  Whole files are replaced through
// write_file_safely and capture.bin and printer.log appended through
// AppendFile (platform/files.h), so a failed write keeps the previous good
// file.  No open, read or append follows a symbolic link where a state file
// should be, and none takes a file with another name besides (a hard link):
// its link count is 1.
//
// The directory is opened once (state_open_dir), never through a symbolic
// link in its place, and checked through that handle; every file in it is
// then reached relative to the handle (HeldDir, platform/held_dir.h), so a
// directory swapped for a link after the check leads nowhere else.  The
// functions that take a path are for files named outside a printer's
// session (a page read back, a printer.conf looked at by a tool): they open
// the file's directory as named and do the same in it.
//
// One program at a time uses a printer: it holds printer.lock (an flock)
// for its whole session, as a kernel port claim would, and while it holds
// it no other process writes anything in the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/files.h"

// SVC_PRINTER_DIR, else $XDG_STATE_HOME/svcprog/printer (an absolute
// XDG_STATE_HOME only), else $HOME/.local/state/svcprog/printer.  "" with a
// reason in *error when none of them can be formed.
std::string printer_state_dir(std::string* error);

// mkdir -p with mode 0700 for every directory it creates, then the last one
// held open in *held (never a link in its place) and checked through the
// handle (state_check_held_dir).
bool state_open_dir(const std::string& dir, HeldDir* held, std::string* error);
// A directory owned by this user and writable by no one else (mode 1777
// included); otherwise false with one line naming it and what is wrong.
bool state_check_held_dir(const HeldDir& dir, std::string* error);
// The directory `name` in `dir` (pages/), held and checked the same way;
// with `create`, made 0700 when missing.
bool state_open_subdir(const HeldDir& dir, const std::string& name, bool create, HeldDir* held,
                       std::string* error);
// The same by path, the handle closed again.
bool state_make_dirs(const std::string& dir, std::string* error);
bool state_check_dir(const std::string& dir, std::string* error);

// Opens the state file `name` in `dir` for reading: a regular file (not a
// FIFO, a device, a symbolic link or a hard link) of at most `max_bytes`,
// checked before anything is read.  A missing file is no error: *exists
// false, *fd -1.
bool state_open_read(const HeldDir& dir, const std::string& name, size_t max_bytes, int* fd,
                     size_t* size, bool* exists, std::string* error);
bool state_open_read(const std::string& path, size_t max_bytes, int* fd, size_t* size,
                     bool* exists, std::string* error);
// Reads a whole state file of at most `max_bytes` (state_open_read).
bool state_read_file(const HeldDir& dir, const std::string& name, size_t max_bytes,
                     std::string* text, bool* exists, std::string* error);
bool state_read_file(const std::string& path, size_t max_bytes, std::string* text,
                     bool* exists, std::string* error);
// The same in pieces of any size handed to `take` as they are read, for a
// file too large to hold (printer.log).
bool state_read_pieces(const HeldDir& dir, const std::string& name, size_t max_bytes,
                       const std::function<void(const char*, size_t)>& take, bool* exists,
                       std::string* error);

// Replaces the file with `bytes` (mode 0600), safely (write_file_safely).
bool state_write_file(const HeldDir& dir, const std::string& name, const std::string& bytes,
                      std::string* error);
bool state_write_file(const std::string& path, const std::string& bytes, std::string* error);

// Removes `name` from `dir`, a directory with everything in it; a symbolic
// link is removed, never followed.  A missing name is no error.
bool state_remove(const HeldDir& dir, const std::string& name, std::string* error);

// Opens the lock file `name` in `dir` for reading and writing, created 0600
// when missing: never through a symbolic link, and only a file of its own
// (is_own_regular_file), so that neither its flock nor what is written in
// it reaches another file.  The descriptor, or -1 with one line in *error.
// printer.lock, and the files ppdev-model shares a port's registration and
// claim through.
int state_open_lock_file(const HeldDir& dir, const std::string& name, std::string* error);

// The hold of a printer: printer.lock, flocked for the session, with the
// program's name and pid in it for anyone who finds it taken.
class StateHold {
 public:
  StateHold() = default;
  ~StateHold() { release(); }
  StateHold(const StateHold&) = delete;
  StateHold& operator=(const StateHold&) = delete;

  // Takes the printer held open in `dir`.  While another program holds it, tries
  // again every HOLD_STEP_MS, pausing through `pause` (nullptr: no wait),
  // until `wait_ms` have passed; then false with "the virtual printer in DIR
  // is in use by PROG, pid N".  Once held, temporary files a killed process
  // left behind (in DIR and DIR/pages) are removed.
  bool take(const HeldDir& dir, long wait_ms, const std::function<void(long)>& pause,
            std::string* error);
  bool held() const { return fd_ >= 0; }
  void release();

  static constexpr long HOLD_STEP_MS = 100;

 private:
  int fd_ = -1;
};
// The hold a one-shot edit of the printer in printer_state_dir() takes
// (vprinter set), with the directory held open in *dir: no wait, false with
// the holder named while another program uses the printer.
bool state_hold_for_edit(HeldDir* dir, StateHold* hold, std::string* error);

// How long a program waits for a printer another one holds, in ms of real
// time (the pause given to StateHold::take sleeps for real).
constexpr long HOLD_WAIT_MS = 2000;

constexpr size_t EEPROM_BYTES = 256;
constexpr size_t CONFIG_MAX_BYTES = 64 * 1024;

// The EEPROM as a new printer of the model leaves the factory: a destination
// set, head actuator voltage IDs, adjustment values near 0, a protect count.
void eeprom_factory(char model, uint8_t eeprom[EEPROM_BYTES]);
// Reads eeprom.bin in `dir`; a missing file is created with the factory
// contents.  A file of any other size than 256 bytes is refused and left as
// it is, before any of it is read.
bool eeprom_load(const HeldDir& dir, char model, uint8_t eeprom[EEPROM_BYTES],
                 std::string* error);
bool eeprom_store(const HeldDir& dir, const uint8_t eeprom[EEPROM_BYTES],
                  std::string* error);
