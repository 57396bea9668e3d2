// What the virtual printer took, in words: the decoder behind
// `vprinter trace`.  Bytes go through the printer's own control-language
// parser; each event becomes one line, starting with the offset of its first
// byte in the input:
//
//        0  initialize (ESC @)
//        2  frame prepare: taken
//       12  frame set head gap 200 CPS to +1: taken
//       25  text "   LQ Mode GAP Pattern : Data = 1"
//       60  line feed x2
//       62  raster block: black, 1440 x 41 dots, mode 3
//      900  form feed: page 1 put out
//
// A frame is taken or ignored as the printer of `model` decides (its own
// frame check).  Text is gathered into lines, line feeds in a row into one
// event, a raster block into its colours and size; an event repeated in a
// row is one line with its count ("unknown control byte 0x00, skipped
// (10485760 times)").  A form feed puts out a
// page only when something was printed on the sheet; pages are counted from
// the start of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TraceDecoder {
 public:
  using Out = std::function<void(const std::string& line)>;
  TraceDecoder(char model, Out out);
  ~TraceDecoder();
  TraceDecoder(const TraceDecoder&) = delete;
  TraceDecoder& operator=(const TraceDecoder&) = delete;

  // The input's next bytes, in chunks of any size.
  void feed(const uint8_t* bytes, size_t n);
  // Puts out what is still gathered (a text line, line feeds); the input may
  // go on afterwards.
  void flush();
  // Bytes taken so far.
  uint64_t offset() const;
  // The input starts again (a file that was replaced): a line "-- why",
  // and the parser, the offset and the page count back to their start.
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
