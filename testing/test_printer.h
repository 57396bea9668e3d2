// A virtual printer in a scratch state directory, for tests: opened as the
// port, its files read back afterwards.
//
//   TestPrinter printer('B');
//   ... run a scenario ...
//   auto writes = printer.frames(CMD_EEPROM_WRITE);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TestPrinter {
 public:
  // A fresh state directory with printer.conf naming `model` ('A' or 'B')
  // plus `conf_lines`, opened as the port (SVC_PORT unset).
  explicit TestPrinter(char model = 'B', const std::string& conf_lines = "");
  ~TestPrinter();
  TestPrinter(const TestPrinter&) = delete;
  TestPrinter& operator=(const TestPrinter&) = delete;

  const std::string& dir() const { return dir_; }
  // Closes the port (the printer saves its state); files are complete then.
  void close();
  // Opens the port again on the same directory (a second process).
  void reopen();

  std::vector<uint8_t> capture() const;
  std::vector<uint8_t> eeprom() const;

  // Service frames found in the capture, in order: each the whole frame
  // from ESC '|' to its last parameter byte.
  std::vector<std::vector<uint8_t>> frames() const;
  // Parameter bytes of the frames with command code `code`.
  std::vector<std::vector<uint8_t>> params(uint8_t code) const;

 private:
  std::string dir_;
  bool open_ = false;
};

// A scratch directory under /tmp, removed with everything in it.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
};

// A file's bytes, and its text ("" when missing).
std::vector<uint8_t> read_file_bytes(const std::string& path);
std::string read_file_text(const std::string& path);
