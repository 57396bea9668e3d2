// The printer's control-language parser: the forward channel's bytes, one
// at a time, as they arrive one per strobe.
//
// It recognises the printer's own traffic (ESC '|' service frames, whose
// length stands in bytes 2-3, and the ESC 0x01 remote request up to its LF)
// and hands it to the device; everything that prints (ESC @, ESC +, ESC (,
// ESC U, ESC 3, ESC . raster blocks, CR, LF, FF, text) goes to the
// PrintEngine, or nowhere when none is attached.  Bytes it does not know are
// skipped and reported, never fatal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vprinter/engine.h"

// What the parser hands to the device itself.
class LanguageSink {
 public:
  virtual ~LanguageSink() = default;
  // A whole ESC '|' frame, from ESC to its last parameter byte.
  virtual void service_frame(const uint8_t* frame, size_t length) = 0;
  // ESC 0x01 "@KVL ID" CR LF.
  virtual void id_request() = 0;
  // A command the printer does not know, skipped.
  virtual void unknown_command(const std::string& what) = 0;
  // The same unknown command `count` times in a row.
  virtual void unknown_command_run(const std::string& what, size_t count) {
    for (size_t i = 0; i < count; i++) unknown_command(what);
  }
};

class LanguageParser {
 public:
  explicit LanguageParser(LanguageSink* sink) : sink_(sink) {}
  void set_engine(PrintEngine* engine) { engine_ = engine; }

  void feed(uint8_t byte);
  // Plain text in text mode (printable bytes, CR, LF, FF, and runs of one
  // unknown control byte), exactly as feed() would take it byte by byte, in
  // one call: stops before ESC, or after `count`.  Returns the number of
  // bytes taken.
  size_t feed_text(const uint8_t* bytes, size_t count);
  // Every byte of `bytes`, as feed() would take them one by one, runs of
  // plain text through feed_text: what the printer's fast path does for
  // what it takes, for print data read from a file.
  void feed_all(const uint8_t* bytes, size_t count);
  // Back to text mode, nothing half-read (the printer's reset).
  void reset();
  // The bytes of a command begun and not complete (0 when none).
  size_t incomplete() const {
    return mode_ == Mode::ESCAPE ? 1 : mode_ == Mode::SEQUENCE ? received_ : 0;
  }

  // The longest sequence kept whole; longer ones are skipped and reported.
  static constexpr size_t MAX_SEQUENCE = 4096;

 private:
  enum class Mode { TEXT, ESCAPE, SEQUENCE, RASTER };
  // What the sequence being collected is.
  enum class Kind { FRAME, REMOTE, SETUP, PAREN, RASTER_BEGIN, RASTER_MOVE, RASTER_DATA };

  void text_byte(uint8_t byte);
  // CR, LF and FF go to the engine (true); any other byte is left (false).
  bool paper_control(uint8_t byte);
  void escape_byte(uint8_t byte);
  void raster_byte(uint8_t byte);
  void sequence_byte(uint8_t byte);
  void begin_sequence(Kind kind, size_t need, const uint8_t* head, size_t head_length);
  void finish_sequence();
  void unknown(const char* what, uint8_t byte, size_t count = 1);

  LanguageSink* sink_;
  PrintEngine* engine_ = nullptr;
  Mode mode_ = Mode::TEXT;
  bool in_raster_ = false;     // a sequence inside a raster block returns there
  Kind kind_ = Kind::SETUP;
  std::vector<uint8_t> sequence_;  // the bytes kept, at most MAX_SEQUENCE
  std::string last_unknown_;       // the text of the last unknown command told
  const char* last_unknown_what_ = nullptr;
  uint8_t last_unknown_byte_ = 0;
  size_t received_ = 0;        // bytes of the sequence so far
  size_t need_ = 0;            // its whole length, 0 while not yet known
};
