// The trace decoder on small inputs: each kind of event in its words and at
// its offset, however the bytes are split, and the follow loop as a file
// grows and is replaced (driven by the test, not by time).
#include "vprinter/trace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "wire/guard.h"
#include <filesystem>

namespace {

// A scratch directory, removed with what it holds.
struct ScratchDir {
  ScratchDir() {
    char name[] = "/tmp/trace-test-XXXXXX";
    path = mkdtemp(name);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string path;
};

std::vector<uint8_t> frame(uint8_t code, std::vector<uint8_t> params, uint8_t id1 = 0x45, uint8_t id2 = 0x3B) {
  const GuardPair g = guard_for_code(code);
  std::vector<uint8_t> f = {0x1B, '|', 0, static_cast<uint8_t>(5 + params.size()), 0, id1, id2, code, g.first, g.second};
  for (uint8_t p : params) f.push_back(p);
  return f;
}

std::vector<std::string> trace(const std::vector<uint8_t>& bytes, size_t chunk) {
  std::vector<std::string> lines;
  TraceDecoder decoder('B', [&lines](const std::string& line) { lines.push_back(line); });
  for (size_t i = 0; i < bytes.size(); i += chunk)
    decoder.feed(bytes.data() + i, std::min(chunk, bytes.size() - i));
  decoder.flush();
  return lines;
}

void append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) { to->insert(to->end(), bytes.begin(), bytes.end()); }
// A literal's bytes, NULs included.
template <size_t N>
void append(std::vector<uint8_t>* to, const char (&text)[N]) {
  to->insert(to->end(), text, text + N - 1);
}

TEST(Trace, EachEventInWordsAtTheOffsetOfItsFirstByte) {
  std::vector<uint8_t> in;
  append(&in, "\x1b@");                         // 0
  append(&in, frame(0x02, {1, 0xFD, 0xFF}));                 // 2
  append(&in, frame(0x42, {0x1D, 3}, 0x45, 0x63));           // 15: model A's frame
  append(&in, " Data = -3\r\n\n");              // 27
  append(&in, "\x1b(U\x01\x00\x0a");            // 40
  append(&in, "\x1b.\x03\x0a\x0a\x01\x00\x00"); // 46: a block
  append(&in, "\x82\x22\xff\xf0\x61\x22\x00\x0f\x80\xe3");
  append(&in, "\f\f");                          // 64, 65
  append(&in, "\x1b\x01@KVL ID\r\n");           // 66
  append(&in, "\x07");                          // 77
  const std::vector<std::string> expected = {
      "       0  initialize (ESC @)",
      "       2  frame set head gap 200 CPS to -3: taken",
      "      15  frame EEPROM write 0x1D := 0x03: ignored (not this model's identifier)",
      "      27  text \" Data = -3\"",
      "      38  line feed x2",
      "      40  unit (1B 28 55 01 00 0A)",
      "      46  raster block: cyan+black, 16 x 2 dots, mode 3",
      "      64  form feed: page 1 put out",
      "      65  form feed: nothing on the sheet, no page",
      "      66  ID request: taken",
      "      77  unknown control byte 0x07, skipped",
  };
  for (size_t chunk : {in.size(), size_t(1), size_t(7)}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(trace(in, chunk), expected);
  }
}

TEST(TraceFollow, GoesOnAsTheFileGrowsAndStartsAgainWhenItIsReplaced) {
  ScratchDir dir;
  const std::string path = dir.path + "/capture.bin";
  std::ofstream(path, std::ios::binary) << "one\n";
  std::vector<std::string> lines;
  TraceDecoder decoder('B', [&lines](const std::string& line) { lines.push_back(line); });
  int step = 0;
  const auto wait = [&] {
    ++step;
    if (step == 1) std::ofstream(path, std::ios::binary | std::ios::app) << "two\f";
    if (step == 2) {  // a reset put a new, shorter file in its place
      std::ofstream(path + ".new", std::ios::binary) << "x\n";
      std::rename((path + ".new").c_str(), path.c_str());
    }
  };
  std::string error;
  ASSERT_TRUE(trace_follow(path, &decoder, [&] { return step < 3; }, wait, &error)) << error;
  const std::vector<std::string> expected = {
      "       0  text \"one\"",
      "       3  line feed",
      "       4  text \"two\"",
      "       7  form feed: page 1 put out",
      "-- " + path + " started again",
      "       0  text \"x\"",
      "       1  line feed",
  };
  EXPECT_EQ(lines, expected);
}

TEST(TraceFollow, WaitsForAFileThatIsNotThereYet) {
  ScratchDir dir;
  const std::string path = dir.path + "/capture.bin";
  std::vector<std::string> lines;
  TraceDecoder decoder('B', [&lines](const std::string& line) { lines.push_back(line); });
  int step = 0;
  std::string error;
  ASSERT_TRUE(trace_follow(path, &decoder, [&] { return step < 2; },
                           [&] {
                             if (++step == 1) std::ofstream(path, std::ios::binary) << "late\n";
                           },
                           &error)) << error;
  EXPECT_EQ(lines, (std::vector<std::string>{"       0  text \"late\"", "       4  line feed"}));
}

TEST(Trace, ARunOfOneEventIsOneLineWithItsCount) {
  std::vector<uint8_t> in(100000, 0x00);                                  // 0: unknown bytes
  append(&in, "\x1b@\x1b@\x1b@");                                         // 100000: three resets
  append(&in, "\x00");                                                     // 100006
  const std::vector<std::string> expected = {
      "       0  unknown control byte 0x00, skipped (100000 times)",
      "  100000  initialize (ESC @) (3 times)",
      "  100006  unknown control byte 0x00, skipped",
  };
  for (size_t chunk : {size_t{1}, size_t{4096}, in.size()}) EXPECT_EQ(trace(in, chunk), expected) << chunk;
}

TEST(TraceFollow, AFifoIsRefusedAtOnceNotWaitedOn) {
  ScratchDir dir;
  const std::string fifo = dir.path + "/capture.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TraceDecoder decoder('B', [](const std::string&) {});
  std::string error;
  EXPECT_FALSE(trace_follow(fifo, &decoder, [] { return false; }, [] {}, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
