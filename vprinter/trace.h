// What the virtual printer took, in words: the decoder behind
// `vprinter trace`.  Bytes go through the printer's own control-language
// parser; each event becomes one line, starting with the offset of its first
// byte in the input:
//
//        0  session of svcprog
//        0  initialize (ESC @)
//        2  frame prepare: taken
//       12  frame set head gap 200 CPS to +1: taken
//       25  text "   LQ Mode GAP Pattern : Data = 1"
//       60  line feed x2
//       62  raster block: black, 1440 x 41 dots, mode 3
//      900  form feed: sheet 1 put out as DIR/pages/page-0007.png
//
// A frame is taken or ignored as the printer of `model` decides (its own
// frame check).  Text is gathered into lines, line feeds in a row into one
// event, a raster block into its colours and size; an event repeated in a
// row is one line with its count ("unknown control byte 0x00, skipped
// (10485760 times)").
//
// Sheets are the printer's own: the page renderer runs inside the trace on
// a page store that only counts (PageStore::counting), so a sheet is put
// out where the printer puts one out: at a form feed, when the paper moves
// past the end of the sheet (line feeds, a raster block), and as a program
// ends.  Sheets are counted from the start of the input.  On the printer's
// own capture.bin, printer.log tells where each program's session begins
// and ends (a hand-over or a kill carries the sheet on to the next one, as
// the printer does), and what became of each sheet the session put out:
// the page file written, a page lost, or the page bound reached.  Any other
// input is one job, its last sheet put out at its end, and no file is named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vprinter/mechanics.h"
#include "vprinter/page_list.h"
#include "vprinter/render.h"

struct TraceSetup {
  char model = 'B';
  const Paper* paper = nullptr;  // A4 when null
  TrueOffsets offsets = default_true_offsets();
  // The EEPROM the input starts from (null: all zero), copied: the
  // adjustment frames the printer takes change the copy, as they changed
  // the printer's.
  const uint8_t* eeprom = nullptr;
  // For the printer's own capture.bin: its printer.log as read so far;
  // `refresh` (may be empty) reads what it has gained.  `pages_dir` names
  // the files of the pages it tells.  Null: the input is one job.
  const PageLog* log = nullptr;
  std::function<void()> refresh;
  std::string pages_dir;
};

class TraceDecoder {
 public:
  using Out = std::function<void(const std::string& line)>;
  explicit TraceDecoder(const TraceSetup& setup, Out out);
  // Any input but a capture, on model `model` and A4.
  TraceDecoder(char model, Out out);
  ~TraceDecoder();
  TraceDecoder(const TraceDecoder&) = delete;
  TraceDecoder& operator=(const TraceDecoder&) = delete;

  // The input's next bytes, in chunks of any size.
  void feed(const uint8_t* bytes, size_t n);
  // Puts out what is still gathered (a text line, line feeds); the input may
  // go on afterwards.
  void flush();
  // The input is over: one job's last sheet is put out, as a program's end
  // puts it out; on a capture, a sheet still in the printer is told.
  void finish();
  // Bytes taken so far.
  uint64_t offset() const;
  // The input starts again (a file that was replaced): a line "-- why",
  // and the parser, the sheet, the offset and the sheet count back to their
  // start, the log read again.
  void restart(const std::string& why);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Follows a regular file as it grows, like tail -f (anything else, such as
// a FIFO, is refused without waiting for it): decodes what it holds, then
// whenever `wait` returns, what has been added.  Ends when `go_on` returns
// false, or with false (and the reason in *error) when the file cannot be
// read.  A file that shrinks or is replaced is read again from its start,
// with a line that says so.
bool trace_follow(const std::string& path, TraceDecoder* decoder,
                  const std::function<bool()>& go_on, const std::function<void()>& wait,
                  std::string* error);
