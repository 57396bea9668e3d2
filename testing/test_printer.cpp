// The scratch virtual printer of the tests.
#include "testing/test_printer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/port.h"
#include "vprinter/port_virtual.h"

// Gives tests a throwaway directory and a virtual printer living in one. The printer's constructor
// writes its configuration and opens it as the port through the environment; what it was sent is
// then read back from its capture file and cut into frames, from which the parameters of one
// command can be picked.
std::vector<uint8_t> read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/svc-test-XXXXXX";
  path = mkdtemp(tmpl);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

TestPrinter::TestPrinter(char model, const std::string& conf_lines) {
  char tmpl[] = "/tmp/svc-printer-XXXXXX";
  dir_ = mkdtemp(tmpl);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // reopen() opens the port.
  std::ofstream(dir_ + "/printer.conf") << "model = " << model << "\n" << conf_lines;
  reopen();
}

TestPrinter::~TestPrinter() {
  // Closing comes first, since the printer saves its state into the directory about to be removed.
  close();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void TestPrinter::reopen() {
  close();
  setenv("SVC_PRINTER_DIR", dir_.c_str(), 1);
  unsetenv("SVC_PORT");
  std::string error;
  port_set_virtual_backend(open_virtual_port);
  if (!port_open_from_env(0, &error)) {
    std::fprintf(stderr, "TestPrinter: %s\n", error.c_str());
    std::abort();
  }
  open_ = true;
}

void TestPrinter::close() {
  // The flag makes a second close harmless, as when a test closes the printer before the
  // destructor does.
  if (open_) port_close();
  open_ = false;
}

std::vector<uint8_t> TestPrinter::capture() const { return read_file_bytes(dir_ + "/capture.bin"); }
std::vector<uint8_t> TestPrinter::eeprom() const { return read_file_bytes(dir_ + "/eeprom.bin"); }

std::vector<std::vector<uint8_t>> TestPrinter::frames() const {
  const std::vector<uint8_t> bytes = capture();
  std::vector<std::vector<uint8_t>> found;
  for (size_t i = 0; i + 5 <= bytes.size(); i++) {
    if (bytes[i] != 0x1B || bytes[i + 1] != '|') continue;
    // The length is high byte first and counts what follows the five-byte head: 0x00 0x03 gives 3,
    // a frame of 8 bytes. A frame cut off by the end of the capture stops the scan.
    size_t length = bytes[i + 2] * 256u + bytes[i + 3];
    size_t end = i + 5 + length;
    if (end > bytes.size()) break;
    found.emplace_back(bytes.begin() + i, bytes.begin() + end);
    // The loop's own increment then lands on the byte after the frame, so parameter bytes are not
    // searched for a frame start.
    i = end - 1;
  }
  return found;
}

std::vector<std::vector<uint8_t>> TestPrinter::params(uint8_t code) const {
  std::vector<std::vector<uint8_t>> found;
  for (const auto& frame : frames())
    if (frame.size() >= 10 && frame[7] == code) found.emplace_back(frame.begin() + 10, frame.end());
  return found;
}
