// The virtual printer's service unit: the service frames it takes, the
// EEPROM they change, and the timed activities that keep the printer busy.
//
// A frame (ESC '|', its length, 0x00, the model identifier, the command
// code, the code's guard pair, the parameters) is checked first: a frame
// that fails the check is ignored, as a real printer ignores it, and told in
// printer.log with the reason; one that passes is told ("took EEPROM write
// 1D 03") and carried out by its command's handler.  The commands are one
// table in service_unit.cpp, a row each: code, parameter bytes by model,
// the model identifiers it is taken with, its name, its handler.
//
// Answers (the EEPROM read, the ID request) go to the reply queue the
// handshake hands over on the reverse channel, each behind the configured
// number of status replies.  The activities (the restart after a reset, a
// cleaning, an ink charge) run for fixed times measured on the printer's
// clock; cleaning and charge add their waste ink to the protect counter.
// Every EEPROM change is stored at once (eeprom.bin); a store that fails is
// a loss in the journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "vprinter/config.h"
#include "vprinter/handshake.h"  // ReplyQueue
#include "vprinter/journal.h"
#include "vprinter/state.h"

// Why the printer of `model` ('A' or 'B') ignores this service frame (the
// whole frame, ESC '|' to its last parameter byte), or nullptr when it takes
// it.  The printer's own check; its tools use it to tell what it did.
const char* frame_refusal(const uint8_t* frame, size_t length, char model);
// Where an adjustment command (code 0x00, 0x01 or 0x02) with this selector
// stores its value in the EEPROM, or -1 for a selector it does not know.
int adjustment_address(uint8_t code, uint8_t selector);
// What an adjustment frame the printer of `model` takes does to the
// EEPROM, done to `eeprom` (EEPROM_BYTES, a copy): true when it stored its
// value there; any other frame changes nothing.  For the tools that replay
// print data with the patterns printed as they were (render, trace).
bool apply_adjustment_frame(const uint8_t* frame, size_t length, char model, uint8_t* eeprom);

// Virtual microseconds, as the program's clock sees them.
using PrinterClock = std::function<uint64_t()>;

class ServiceUnit {
 public:
  enum class Activity { NONE, RESTART, CLEANING, CHARGE };

  // Wired to the printer's settings, clock, journal and reply queue, all of
  // which outlive it.
  ServiceUnit(const PrinterConfig& config, PrinterClock now_us, Journal* journal,
              ReplyQueue* replies);
  ServiceUnit(const ServiceUnit&) = delete;
  ServiceUnit& operator=(const ServiceUnit&) = delete;

  // Reads eeprom.bin in `dir` (eeprom_load), where every change is stored;
  // the directory outlives the unit.
  bool load(const HeldDir& dir, std::string* error);

  // A whole ESC '|' frame from the forward channel: checked, told, carried
  // out, and the journal flushed (a frame on disk has been carried out).
  void frame(const uint8_t* frame, size_t length);
  // The ID request: answered with the model name.
  void id_request();

  // The activity under way; one whose time has passed ends here.
  Activity activity();
  // Whether an activity was under way at the last look (activity()),
  // without looking at the clock.
  bool idle() const { return activity_ == Activity::NONE; }

  const uint8_t* eeprom() const { return eeprom_; }  // EEPROM_BYTES bytes
  long ignored_frames() const { return ignored_frames_; }

 private:
  friend const char* frame_refusal(const uint8_t* frame, size_t length, char model);

  // A row of the command table: the code, the number of parameter bytes
  // (model A, model B), whether the frame is also taken with the model
  // bytes 0x00 0x00 (only the prepare command is), the name printer.log
  // gives it, and what it does.
  struct Command {
    uint8_t code;
    int params_a;
    int params_b;
    bool any_model;
    const char* name;
    void (ServiceUnit::*run)(uint8_t code, const uint8_t* params);
  };
  static const Command COMMANDS[];
  static const Command* find(uint8_t code);

  // The handlers, one per row of the table: the command's code and its
  // parameter bytes.
  void eeprom_read(uint8_t code, const uint8_t* p);
  void eeprom_write(uint8_t code, const uint8_t* p);
  void reset(uint8_t code, const uint8_t* p);
  void prepare(uint8_t code, const uint8_t* p);
  void adjustment(uint8_t code, const uint8_t* p);
  void cleaning(uint8_t code, const uint8_t* p);
  void ink_charge(uint8_t code, const uint8_t* p);
  void sensor_capture(uint8_t code, const uint8_t* p);
  void check_range(uint8_t code, const uint8_t* p);
  void sensor_write(uint8_t code, const uint8_t* p);

  void answer(const std::string& text);
  void store(uint8_t address, uint8_t value);
  void store_eeprom();  // eeprom.bin rewritten
  void add_counter(uint32_t points);
  void start(Activity what, uint64_t duration_us);

  const PrinterConfig& config_;
  PrinterClock now_us_;
  Journal* journal_;
  ReplyQueue* replies_;
  const HeldDir* dir_ = nullptr;
  uint8_t eeprom_[EEPROM_BYTES] = {};
  Activity activity_ = Activity::NONE;
  uint64_t busy_until_ = 0;
  uint8_t last_sensor_ = 0;  // the sensor of the last capture
  long ignored_frames_ = 0;
};
