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

#include "testing/test_printer.h"
#include "vprinter/frame_fixture.h"

namespace {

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
  append(&in, service_frame(0x02, {1, 0xFD, 0xFF}));                 // 2
  append(&in, service_frame(0x42, {0x1D, 3}, 0x45, 0x63));           // 15: model A's frame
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
      "      64  form feed: sheet 1 put out",
      "      65  form feed: nothing on the sheet, no page",
      "      66  ID request: taken",
      "      77  unknown control byte 0x07, skipped",
  };
  for (size_t chunk : {in.size(), size_t(1), size_t(7)}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(trace(in, chunk), expected);
  }
}

// A capture of seven sessions with the printer.log that goes with it:
// every sheet the printer put out is counted, whatever put it out (a form
// feed, line feeds and a raster block running past the end of the sheet, a
// program's end, vprinter eject), the sheet carried over a hand-over and a
// kill, and each is named as the log tells it: the page file, a page lost,
// the page bound.  The same bytes as a file of print data are one job.
TEST(Trace, EverySheetIsCountedAndNamedAsTheLogTellsIt) {
  std::vector<uint8_t> in;
  append(&in, "\x1b@one\f");                    // 0: pxsend
  append(&in, "x");                              // 6
  in.insert(in.end(), 70, '\n');                 // 7..76: the 69th runs past the sheet
  append(&in, "y");                              // 77, out as the session ends
  append(&in, "two");                            // 78: svcprog, handed over
  append(&in, "\f");                             // 81: pxsend
  append(&in, "a\fb\fc\f");                      // 82: pxsend, bound after one page
  append(&in, "\x1b.\x02\x0a\xff\x01\x00\x00");  // 88: svcprog, rows 1/14 inch apart
  append(&in, "\x80\x22\x00\xff");               //     8 dots
  append(&in, "\x7f\x7f\x7f\x7f\x7f\x7f");       // 100: 6 x 31 rows, past the sheet at 105
  append(&in, "\x22\x00\xff\xe3");               //     killed after this block
  append(&in, "late");                           // 110: eject, then svcprog
  const std::string log =
      "T [10] session of pxsend: its bytes begin at capture.bin offset 0\n"
      "T [10] render: page written: /old/pages/page-0003.png\n"
      "T [10] render: page written: /old/pages/page-0004.png\n"
      "T [10] render: page written: /old/pages/page-0005.png\n"
      "T [10] session end: capture.bin offset 78\n"
      "T [11] session of svcprog: its bytes begin at capture.bin offset 78\n"
      "T [12] session of pxsend: its bytes begin at capture.bin offset 81\n"
      "T [12] render: page lost: /old/pages/page-0006.png: No space left on device\n"
      "T [12] session end: capture.bin offset 82\n"
      "T [13] session of pxsend: its bytes begin at capture.bin offset 82\n"
      "T [13] render: page written: /old/pages/page-0006.png\n"
      "T [13] render: page limit reached: 1 pages put out in this session (max_pages in printer.conf)\n"
      "T [13] session end: capture.bin offset 88\n"
      "T [14] session of svcprog: its bytes begin at capture.bin offset 88\n"
      "T [14] render: page written: /old/pages/page-0007.png\n"
      "T [15] session of vprinter: its bytes begin at capture.bin offset 110\n"
      "T [15] form feed from vprinter eject\n"
      "T [15] render: page written: /old/pages/page-0008.png\n"
      "T [15] session end: capture.bin offset 110\n"
      "T [16] session of svcprog: its bytes begin at capture.bin offset 110\n";
  const std::vector<std::string> expected = {
      "       0  session of pxsend",
      "       0  initialize (ESC @)",
      "       2  text \"one\"",
      "       5  form feed: sheet 1 put out as /p/pages/page-0003.png",
      "       6  text \"x\"",
      "       7  line feed x69",
      "      75  paper past the end of the sheet: sheet 2 put out as /p/pages/page-0004.png",
      "      76  line feed",
      "      77  text \"y\"",
      "      78  session end: sheet 3 put out as /p/pages/page-0005.png",
      "      78  session of svcprog",
      "      78  text \"two\"",
      "      81  session of pxsend",
      "      81  form feed: sheet 4 put out, not written: page lost: /old/pages/page-0006.png: No space left on device",
      "      82  session end",
      "      82  session of pxsend",
      "      82  text \"a\"",
      "      83  form feed: sheet 5 put out as /p/pages/page-0006.png",
      "      84  text \"b\"",
      "      85  form feed: sheet 6 put out, not written: past the session's page bound (max_pages)",
      "      86  text \"c\"",
      "      87  form feed: sheet 7 put out, not written: past the session's page bound (max_pages)",
      "      88  session end",
      "      88  session of svcprog",
      "      88  raster block: black, 8 x 187 dots, mode 2",
      "     105  paper past the end of the sheet: sheet 8 put out as /p/pages/page-0007.png",
      "     110  session of vprinter",
      "     110  form feed from vprinter eject: sheet 9 put out as /p/pages/page-0008.png",
      "     110  session end",
      "     110  session of svcprog",
      "     110  text \"late\"",
      "     114  end of the capture: sheet 10 still in the printer, not put out (vprinter eject puts it out)",
  };
  PageLog page_log;
  page_log.feed(log.data(), log.size());
  TraceSetup setup;
  setup.log = &page_log;
  setup.pages_dir = "/p/pages";
  for (size_t chunk : {in.size(), size_t(1), size_t(7)}) {
    SCOPED_TRACE(chunk);
    std::vector<std::string> lines;
    TraceDecoder decoder(setup, [&lines](const std::string& line) { lines.push_back(line); });
    for (size_t i = 0; i < in.size(); i += chunk) decoder.feed(in.data() + i, std::min(chunk, in.size() - i));
    decoder.finish();
    EXPECT_EQ(lines, expected);
  }

  // No sessions: no program ends, the last sheet out at the end of the input.
  std::vector<std::string> lines;
  TraceDecoder decoder('B', [&lines](const std::string& line) {
    if (line.find("put out") != std::string::npos) lines.push_back(line);
  });
  decoder.feed(in.data(), in.size());
  decoder.finish();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2], "      81  form feed: sheet 3 put out");
  EXPECT_EQ(lines[7], "     114  end of the input: sheet 8 put out");
}

// Following a sender whose log lines come later than its bytes: a sheet
// out before the log names it says so, and the next sheet still gets its
// own page, not the one the first was written to.
TEST(Trace, ASheetTheLogNamesLateLeavesTheNextItsOwnPage) {
  PageLog page_log;
  const auto log = [&page_log](const std::string& text) { page_log.feed(text.data(), text.size()); };
  log("T [10] session of pxsend: its bytes begin at capture.bin offset 0\n");
  TraceSetup setup;
  setup.log = &page_log;
  setup.pages_dir = "/p/pages";
  std::vector<std::string> lines;
  TraceDecoder decoder(setup, [&lines](const std::string& line) { lines.push_back(line); });
  decoder.feed(reinterpret_cast<const uint8_t*>("a\f"), 2);
  log("T [10] render: page written: /p/pages/page-0001.png\nT [10] render: page written: /p/pages/page-0002.png\n");
  decoder.feed(reinterpret_cast<const uint8_t*>("b\f"), 2);
  decoder.flush();
  const std::vector<std::string> expected = {
      "       0  session of pxsend",
      "       0  text \"a\"",
      "       1  form feed: sheet 1 put out (printer.log names no page for it)",
      "       2  text \"b\"",
      "       3  form feed: sheet 2 put out as /p/pages/page-0002.png",
  };
  EXPECT_EQ(lines, expected);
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
      "       7  form feed: sheet 1 put out",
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
