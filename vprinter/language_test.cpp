// The control-language parser: every command form reaches the engine as its
// event, the printer's own traffic reaches the device, unknown bytes are
// skipped and reported, and random input never breaks it.
#include "vprinter/language.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}

// Writes every event down as one line.
class RecordingEngine : public PrintEngine {
 public:
  std::vector<std::string> events;
  void initialize() override { events.push_back("init"); }
  void command(const uint8_t* s, size_t n) override { events.push_back("cmd " + hex(s, n)); }
  void text(uint8_t ch) override { events.push_back(std::string("text ") + char(ch)); }
  void carriage_return() override { events.push_back("cr"); }
  void line_feed() override { events.push_back("lf"); }
  void form_feed() override { events.push_back("ff"); }
  void raster_begin(uint8_t mode, const uint8_t p[5]) override {
    events.push_back("begin " + std::to_string(mode) + " " + hex(p, 5));
  }
  void raster_colour(uint8_t c) override { events.push_back("colour " + std::to_string(c)); }
  void raster_move_x(uint16_t x) override { events.push_back("x " + std::to_string(x)); }
  void raster_advance(int rows) override { events.push_back("rows " + std::to_string(rows)); }
  void raster_data(const uint8_t* p, size_t n) override { events.push_back("data " + hex(p, n)); }
  void raster_end() override { events.push_back("end"); }
  bool finish(std::string*) override { return true; }
  bool save(const std::string&, std::string*) override { return true; }
  void load(const std::string&) override {}
};

class RecordingSink : public LanguageSink {
 public:
  std::vector<std::string> events;
  void service_frame(const uint8_t* f, size_t n) override { events.push_back("frame " + hex(f, n)); }
  void id_request() override { events.push_back("id"); }
  void unknown_command(const std::string& what) override { events.push_back("unknown " + what); }
};

struct Parsed {
  std::vector<std::string> engine;
  std::vector<std::string> device;
};

Parsed parse(const Bytes& bytes) {
  RecordingEngine engine;
  RecordingSink sink;
  LanguageParser parser(&sink);
  parser.set_engine(&engine);
  for (uint8_t b : bytes) parser.feed(b);
  return {engine.events, sink.events};
}

// Fed as the fast path feeds it: plain text in runs, anything else a byte
// at a time.
Parsed parse_in_runs(const Bytes& bytes) {
  RecordingEngine engine;
  RecordingSink sink;
  LanguageParser parser(&sink);
  parser.set_engine(&engine);
  for (size_t i = 0; i < bytes.size();) {
    const size_t taken = parser.feed_text(&bytes[i], bytes.size() - i);
    if (taken == 0) parser.feed(bytes[i++]);
    i += taken;
  }
  return {engine.events, sink.events};
}

// A run of text ends at every byte that is not printable, wherever it falls
// among the eight bytes the run is looked at in, and takes every one that is
// (0x80 to 0xFF too).
TEST(LanguageParser, TextInRunsIsTextByteByByte) {
  Bytes text;
  for (int i = 0; i < 24; i++) text.push_back(static_cast<uint8_t>(i % 3 == 0 ? 0x80 + i : ' ' + i * 4));
  text[5] = 0x7E;
  text[9] = 0xFF;
  for (uint8_t stop : {0x00, 0x0A, 0x0C, 0x0D, 0x1B, 0x1F, 0x7F})
    for (size_t at = 0; at < 17; at++) {
      SCOPED_TRACE("byte " + std::to_string(stop) + " at " + std::to_string(at));
      Bytes bytes = text;
      bytes[at] = stop;
      const Parsed runs = parse_in_runs(bytes), single = parse(bytes);
      EXPECT_EQ(runs.engine, single.engine);
      EXPECT_EQ(runs.device, single.device);
    }
}

TEST(LanguageParser, PrintCommandsBecomeEngineEvents) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> engine;
  };
  const Case cases[] = {
      {"init and setup", {0x1B, '@', 0x1B, '+', 0x01, 0x1B, 'U', 0x00, 0x1B, '3', 0x18},
       {"init", "cmd 1B 2B 01", "cmd 1B 55 00", "cmd 1B 33 18"}},
      {"ESC ( with a little-endian length, zeros kept",
       {0x1B, '(', 'e', 0x02, 0x00, 0x00, 0x02, 0x1B, '(', 'G', 0x01, 0x00, 0x01},
       {"cmd 1B 28 65 02 00 00 02", "cmd 1B 28 47 01 00 01"}},
      {"text and paper", {'O', 'K', 0x0D, 0x0A, 0x0C}, {"text O", "text K", "cr", "lf", "ff"}},
      {"raster block",
       {0x1B, '.', 0x03, 0x14, 0x14, 0x01, 0x00, 0x00, 0x81, 0x52, 0x50, 0x0A, 0x22, 0xCF, 0xFF,
        0x24, 0x02, 0x00, 0x00, 0x08, 0x61, 0x64, 0xE3, 'A'},
       {"begin 3 14 14 01 00 00", "colour 1", "x 2640", "data CF FF", "data 02 00 00 08", "rows 1",
        "rows 4", "end", "text A"}},
      // 0x61 inside the block is a row advance, whichever path it took; it is
      // text only outside.
      {"0x61 inside and outside a block",
       {0x61, 0x1B, '.', 0x02, 0x0A, 0x0A, 0x01, 0x00, 0x00, 0x61, 0x61, 0xE3, 0x61},
       {"text a", "begin 2 0A 0A 01 00 00", "rows 1", "rows 1", "end", "text a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = parse(c.bytes);
    EXPECT_EQ(p.engine, c.engine);
    EXPECT_EQ(p.device, std::vector<std::string>{});
  }
}

TEST(LanguageParser, ServiceFramesAndTheIdRequestGoToTheDevice) {
  const Bytes bytes = {0x1B, '|', 0x00, 0x06, 0x00, 0x45, 0x3B, 0x41, 0x1B, 0x4E, 0x02,  // frame
                       0x1B, 0x01, '@', 'K', 'V', 'L', ' ', 'I', 'D', 0x0D, 0x0A,        // ID
                       0x1B, 0x01, '@', 'X', 0x0A,                                      // other
                       'z'};
  const Parsed p = parse(bytes);
  EXPECT_EQ(p.device, (std::vector<std::string>{"frame 1B 7C 00 06 00 45 3B 41 1B 4E 02", "id",
                                                "unknown remote request starting 0x40"}));
  EXPECT_EQ(p.engine, std::vector<std::string>{"text z"});
}

TEST(LanguageParser, UnknownBytesAreSkippedAndReported) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> engine;
    std::vector<std::string> device;
  };
  const Case cases[] = {
      {"unknown ESC command", {0x1B, 'Q', 'a'}, {"text a"}, {"unknown command ESC 0x51"}},
      {"control byte", {0x00, 'a'}, {"text a"}, {"unknown control byte 0x00"}},
      {"unknown raster command",
       {0x1B, '.', 0x02, 0, 0, 0, 0, 0, 0x45, 0xE3},
       {"begin 2 00 00 00 00 00", "end"},
       {"unknown raster command 0x45"}},
      // A block cut short does not swallow the service frame after it.
      {"ESC ends a raster block",
       {0x1B, '.', 0x02, 0, 0, 0, 0, 0, 0x1B, '|', 0x00, 0x05, 0x00, 0x00, 0x00, 0x49, 0x13, 0x3C},
       {"begin 2 00 00 00 00 00", "end"},
       {"unknown raster block ended by 0x1B", "frame 1B 7C 00 05 00 00 00 49 13 3C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = parse(c.bytes);
    EXPECT_EQ(p.engine, c.engine);
    EXPECT_EQ(p.device, c.device);
  }
}

TEST(LanguageParser, OversizedSequencesAreSkippedWhole) {
  Bytes bytes = {0x1B, '(', 'x', 0xFF, 0xFF};  // 65535 parameter bytes
// GCC 12 at -O2 sees the vector's reallocating insert, inlined here, copy
// past the end of the old storage (a false -Warray-bounds of libstdc++ 12).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
  bytes.insert(bytes.end(), 65535, 'q');
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  bytes.push_back('k');
  const Parsed p = parse(bytes);
  EXPECT_EQ(p.engine, std::vector<std::string>{"text k"});
  EXPECT_EQ(p.device, std::vector<std::string>{"unknown oversized command ESC 0x28"});
}

// Random bytes never crash the parser (run under the sanitizers), and after
// a reset it reads a frame again.
TEST(LanguageParser, RandomBytesNeverBreakIt) {
  std::mt19937 random(1284);
  RecordingEngine engine;
  RecordingSink sink;
  LanguageParser parser(&sink);
  parser.set_engine(&engine);
  for (int round = 0; round < 200; round++) {
    // Bias towards the bytes that open sequences.
    for (int i = 0; i < 2000; i++) {
      const uint32_t r = random();
      const uint8_t pick[] = {0x1B, '|', '(', '.', 0x01, 0xE3};
      parser.feed(r % 4 == 0 ? pick[(r >> 8) % 6] : static_cast<uint8_t>(r >> 16));
    }
    parser.reset();
    sink.events.clear();
    for (uint8_t b : Bytes{0x1B, '|', 0x00, 0x05, 0x00, 0x00, 0x00, 0x49, 0x13, 0x3C})
      parser.feed(b);
    ASSERT_EQ(sink.events, std::vector<std::string>{"frame 1B 7C 00 05 00 00 00 49 13 3C"});
  }
}

}  // namespace
