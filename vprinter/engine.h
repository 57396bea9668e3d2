// What the virtual printer does with the print data it receives.
//
// The printer's language parser (the forward channel's bytes, one at a time)
// recognises the service frames and the ID request itself and hands
// everything that prints to a PrintEngine as events.  The engine keeps the
// page: where the head is, what has been put on the paper, when a page is
// finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class PrintEngine {
 public:
  virtual ~PrintEngine() = default;

  // ESC @: back to the printer's defaults (the page stays).
  virtual void initialize() = 0;
  // A setup command with its parameter bytes, the whole sequence from ESC on
  // (ESC + n, ESC ( G .., ESC ( U .., ESC U n, ESC ( e .., ESC ( s .., ESC 3 n).
  virtual void command(const uint8_t* sequence, size_t length) = 0;

  // Text mode: a printable character, and the paper movements.
  virtual void text(uint8_t ch) = 0;
  // A run of printable characters, as text() of each in turn.
  virtual void text_run(const uint8_t* chars, size_t count) {
    for (size_t i = 0; i < count; i++) text(chars[i]);
  }
  virtual void carriage_return() = 0;
  virtual void line_feed() = 0;
  virtual void form_feed() = 0;

  // A raster block: ESC . mode with its five parameter bytes, then the
  // block's commands up to 0xE3.
  virtual void raster_begin(uint8_t mode, const uint8_t params[5]) = 0;
  virtual void raster_colour(uint8_t colour) = 0;             // 0x80 + c
  virtual void raster_move_x(uint16_t x) = 0;                 // 0x52 lo hi
  virtual void raster_advance(int rows) = 0;                  // 0x60 + n
  virtual void raster_data(const uint8_t* packbits, size_t n) = 0;  // 0x20 + n
  virtual void raster_end() = 0;                              // 0xE3

  // finish and save report what could not be kept: false, with a one-line
  // reason in *error naming what was lost, when a page put out since the
  // last call (or the sheet in progress) could not be written.
  //
  // The program that printed is done: a page in progress is put out.
  virtual bool finish(std::string* error) = 0;
  // The port is handed to another program: the page in progress is kept in
  // the state directory, and taken up again by the next process.
  virtual bool save(const std::string& state_dir, std::string* error) = 0;
  virtual void load(const std::string& state_dir) = 0;
};
