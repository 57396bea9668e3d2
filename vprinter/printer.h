// The virtual printer: the device at the far end of the port when no real
// printer is cabled.
//
// It is modelled like an emulator's device model: a set of shadow registers
// with one read and one write handler.  The handshakes (a forward byte's
// Busy / nAck sequence, nibble-mode negotiation, the nibble reply, the
// termination) advance on the host's register accesses, status reads and
// control writes, never on timers.  Durations (the restart after a reset,
// a cleaning cycle, an ink charge) are measured against the clock callback
// at those accesses, so a test host running on virtual time sees them pass
// at no real cost.
//
// The printer lives in a state directory (printer.conf, eeprom.bin,
// capture.bin, printer.log; see state.h).  Two processes use it one after the
// other: the port layer opens it, saves it when it lends the port to a child
// program and drops the object, and opens it again afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vprinter/config.h"
#include "vprinter/engine.h"
#include "vprinter/state.h"

// Why the printer of `model` ('A' or 'B') ignores this service frame (the
// whole frame, ESC '|' to its last parameter byte), or nullptr when it takes
// it.  The printer's own check; its tools use it to tell what it did.
const char* frame_refusal(const uint8_t* frame, size_t length, char model);
// Where an adjustment command (code 0x00, 0x01 or 0x02) with this selector
// stores its value in the EEPROM, or -1 for a selector it does not know.
int adjustment_address(uint8_t code, uint8_t selector);

// Virtual microseconds, as the program's clock sees them.
using PrinterClock = std::function<uint64_t()>;

struct PrinterDevice;  // the device's registers and state, printer.cpp

class Printer {
 public:
  // Opens the printer in `state_dir`, creating the directory, a commented
  // printer.conf and a factory eeprom.bin when they are missing.  nullptr on
  // failure, with a one-line reason in *error (naming the file, and for
  // printer.conf the line and key).
  static std::unique_ptr<Printer> open(const std::string& state_dir,
                                       PrinterClock now_us, std::string* error);
  ~Printer();  // drops what is not saved: call save() or close() first

  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // The port registers (PORT_DATA, PORT_STATUS, PORT_CONTROL of
  // platform/parport_bits.h).  Only the status register reads back; the
  // others read 0xFF.
  uint8_t read(int reg);
  void write(int reg, uint8_t value);

  // Print data goes to `engine` (not owned; nullptr drops it).  Attaching
  // takes up a page that a previous process left in the state directory.
  void attach_engine(PrintEngine* engine);

  // Flushes capture.bin and printer.log and has the engine keep its page in
  // progress (engine->save).  The EEPROM is written on every change already.
  bool save(std::string* error);
  // The program is done with the printer: the engine puts out its page
  // (engine->finish), then save().
  bool close(std::string* error);

  // Read access for tests and the vprinter tool.
  const PrinterConfig& config() const;
  const uint8_t* eeprom() const;  // EEPROM_BYTES bytes
  const std::string& state_dir() const;
  // Frames ignored for failing the check, and control-language commands the
  // parser did not know, since open.
  long ignored_frames() const;
  long unknown_commands() const;

 private:
  explicit Printer(std::unique_ptr<PrinterDevice> device);
  std::unique_ptr<PrinterDevice> device_;
};
