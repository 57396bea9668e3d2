// The virtual printer: the device at the far end of the port when no real
// printer is cabled.
//
// It is modelled like an emulator's device model, in parts the printer owns
// and wires together: the port side with its shadow registers, one read and
// one write handler, and the IEEE 1284 handshakes (handshake.h); the
// control-language parser (language.h); the service unit, with the EEPROM
// and the timed activities (service_unit.h); and the journal, capture.bin
// and printer.log (journal.h).  The handshakes advance on the host's
// register accesses, never on timers.  Durations (the restart after a
// reset, a cleaning cycle, an ink charge) are measured against the clock
// callback at those accesses, so a test host running on virtual time sees
// them pass at no real cost.
//
// The printer lives in a state directory (printer.conf, eeprom.bin,
// capture.bin, printer.log; see state.h), which the object holds for its
// whole life: one program at a time.  Two processes use it one after the
// other: the port layer opens it, hands it over when it lends the port to a
// child program and drops the object, and opens it again afterwards.
//
// printer.log (journal.h) tells the start of each session ("session of
// PROG: its bytes begin at capture.bin offset N") and its end, every
// service command taken ("took EEPROM write 1D 03") and every frame
// refused, unknown commands skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vprinter/config.h"
#include "vprinter/engine.h"
#include "vprinter/service_unit.h"  // frame_refusal, adjustment_address, PrinterClock
#include "vprinter/state.h"

struct PrinterDevice;  // the parts, wired (printer.cpp)

class Printer {
 public:
  // Opens the printer in `state_dir`, creating the directory, a commented
  // printer.conf and a factory eeprom.bin when they are missing.  nullptr on
  // failure, with a one-line reason in *error (naming the file, and for
  // printer.conf the line and key).  The directory is taken for this
  // program (StateHold); while another holds it, `pause` (when given) waits
  // up to HOLD_WAIT_MS for it, else it is refused at once.
  static std::unique_ptr<Printer> open(const std::string& state_dir,
                                       PrinterClock now_us, std::string* error,
                                       const std::function<void(long)>& pause = nullptr);
  ~Printer();  // drops what is not saved: call save() or close() first

  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // The port registers and the fast path, as Handshake::read, write and
  // take_run tell them: the register handlers, and up to `count` forward
  // bytes as the register path would take them, with the register accesses
  // that costs in *accesses for the caller's clock.  The fast path stops
  // after a byte whose state could not be saved (failed()).
  uint8_t read(int reg);
  void write(int reg, uint8_t value);
  size_t take_run(const uint8_t* bytes, size_t count, uint8_t idle_control,
                  uint64_t* accesses);

  // Print data goes to `engine` (not owned; nullptr drops it).  Attaching
  // takes up a page that a previous process left in the state directory.
  void attach_engine(PrintEngine* engine);

  // The program waits: capture.bin and printer.log are written out and the
  // engine keeps its page in progress (engine->save, only when something
  // was printed since the last save).  The EEPROM is written on every change
  // already.  false with what was lost when anything could not be kept.
  bool save(std::string* error);
  // Another program takes the printer over: save(), and the files synced.
  bool hand_over(std::string* error);
  // The program is done with the printer: the engine puts out its page
  // (engine->finish), then hand_over().
  bool close(std::string* error);
  // A write of the printer's state failed since the last save: true, with
  // what was lost in *error.
  bool failed(std::string* error) const;

  // A line in printer.log, timed and folded like the printer's own (the
  // engine's pages, for one: its setup's log can be [&printer](line) {
  // printer.log("render: " + line); }).
  void log(const std::string& line) const;

  // For this session only, the printer shows `fault` whatever printer.conf
  // says (a fault asked for on a command line: ppdev-model --fault); the
  // file is not changed, and printer.log says so.
  void set_session_fault(PrinterFault fault);

  // Read access for tests and the vprinter tool.
  const PrinterConfig& config() const;
  const uint8_t* eeprom() const;  // EEPROM_BYTES bytes
  const std::string& state_dir() const;
  // The state directory as opened and checked once: its files are reached
  // relative to it (state.h).
  const HeldDir& state_handle() const;
  // Frames ignored for failing the check, and control-language commands the
  // parser did not know, since open.
  long ignored_frames() const;
  long unknown_commands() const;

 private:
  explicit Printer(std::unique_ptr<PrinterDevice> device);
  std::unique_ptr<PrinterDevice> device_;
};
