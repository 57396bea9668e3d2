// The virtual printer's state directory and its files.
//
//   printer.conf  the settings (config.h)
//   eeprom.bin    the EEPROM, exactly 256 bytes
//   capture.bin   every byte taken on the forward channel, appended
//   printer.log   what the printer ignored (frames that failed their check,
//                 unknown control-language commands), appended
//   printer.lock  the lock file
//
// Every write holds an exclusive flock on printer.lock, so two processes
// never interleave one.  Whole files are replaced atomically (a temporary
// file, fsync, rename); capture and log are appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// SVC_PRINTER_DIR, else $XDG_STATE_HOME/svcprog/printer (an absolute
// XDG_STATE_HOME only), else $HOME/.local/state/svcprog/printer.  "" with a
// reason in *error when none of them can be formed.
std::string printer_state_dir(std::string* error);

// mkdir -p: missing parents with mode 0755, the directory itself 0700.
bool state_make_dirs(const std::string& dir, std::string* error);

// Reads a whole file.  A missing file is no error: *exists false, *text "".
bool state_read_file(const std::string& path, std::string* text, bool* exists,
                     std::string* error);
// Replaces the file atomically, under the directory's lock.
bool state_write_file(const std::string& path, const std::string& bytes,
                      std::string* error);
// Appends to the file (created when missing), under the directory's lock,
// and syncs it.
bool state_append_file(const std::string& path, const std::string& bytes,
                       std::string* error);

constexpr size_t EEPROM_BYTES = 256;

// The EEPROM as a new printer of the model leaves the factory: a destination
// set, head actuator voltage IDs, adjustment values near 0, a protect count.
void eeprom_factory(char model, uint8_t eeprom[EEPROM_BYTES]);
// Reads <dir>/eeprom.bin; a missing file is created with the factory
// contents.  A file of any other size than 256 bytes is refused and left as
// it is.
bool eeprom_load(const std::string& dir, char model, uint8_t eeprom[EEPROM_BYTES],
                 std::string* error);
bool eeprom_store(const std::string& dir, const uint8_t eeprom[EEPROM_BYTES],
                  std::string* error);
