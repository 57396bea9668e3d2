// The virtual printer against a host written here: register-level
// handshakes, the frame check, every service command's EEPROM effect, the
// faults, the state files, and the timed activities on a virtual clock.
#include "vprinter/printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "testing/test_printer.h"
#include "vprinter/frame_fixture.h"
#include "vprinter/render.h"
#include "wire/parport_bits.h"

namespace {

using Bytes = std::vector<uint8_t>;

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}


const Bytes ID_REQUEST = {0x1B, 0x01, '@', 'K', 'V', 'L', ' ', 'I', 'D', 0x0D, 0x0A};

struct Reply {
  std::string text;
  std::string failure;  // "" when the reply was read to its end byte
};

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vprinter-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    printer_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Opens the printer with these printer.conf lines (none: the default file).
  void open(const std::string& conf = "model = B\n") {
    if (!conf.empty()) write_file(dir_ + "/printer.conf", conf);
    std::string error;
    printer_.reset();  // one printer object at a time holds the directory
    printer_ = Printer::open(dir_, [this] { return now_; }, &error);
    ASSERT_NE(printer_, nullptr) << error;
  }
  void save() {
    std::string error;
    ASSERT_TRUE(printer_->save(&error)) << error;
  }

  // Register access as the port layer does it: 1 µs each.
  uint8_t status() {
    now_ += 1;
    now_ += read_delay_us_;
    return printer_->read(PORT_STATUS);
  }
  void control(uint8_t v) {
    now_ += 1;
    printer_->write(PORT_CONTROL, v);
  }
  void data(uint8_t v) {
    now_ += 1;
    printer_->write(PORT_DATA, v);
  }
  void pause_ms(uint64_t ms) { now_ += ms * 1000; }
  bool poll(uint8_t mask, uint8_t want, long bound = 10000) {
    for (long i = 0; i < bound; i++)
      if ((status() & mask) == want) return true;
    return false;
  }

  // The BIOS print-character service: wait for not busy and selected, data,
  // strobe.
  bool put_byte(uint8_t b, long bound = 100000) {
    if (!poll(STATUS_NBUSY | STATUS_SELECT, STATUS_NBUSY | STATUS_SELECT, bound)) return false;
    data(b);
    control(0x0D);
    control(0x0C);
    return true;
  }
  void send(const Bytes& bytes) {
    for (uint8_t b : bytes) ASSERT_TRUE(put_byte(b));
  }

  // Negotiation, nibble reply and termination, step by step as the link.
  Reply query() {
    Reply r;
    pause_ms(100);
    control(0x0C);
    pause_ms(1);
    data(0x00);
    control(0x06);
    poll(0x78, 0x38);
    control(0x07);
    pause_ms(1);
    control(0x04);
    poll(0x38, 0x00);
    if (!poll(STATUS_NACK, STATUS_NACK)) return {"", "ack not high"};
    if (status() & STATUS_NFAULT) {
      terminate();
      return {"", "not ready"};
    }
    control(0x06);
    control(0x06);
    while (r.text.size() < 200) {
      uint8_t halves[2];
      for (int n = 0; n < 2; n++) {
        pause_ms(n == 0 ? 10 : 1);
        control(0x06);
        control(0x06);
        if (!poll(STATUS_NACK, 0)) {
          control(0x0C);
          return {r.text, n == 0 ? "pre data" : "end data"};
        }
        const uint8_t s = status();
        control(0x04);
        halves[n] = static_cast<uint8_t>(((s >> 3) & 0x07) | ((s & 0x80) ? 0 : 0x08));
        if (n == 0 && !poll(STATUS_NACK, STATUS_NACK)) {
          control(0x0C);
          return {r.text, "ack not high"};
        }
      }
      r.text.push_back(static_cast<char>(halves[1] << 4 | halves[0]));
      if (r.text.back() == 0x0C) break;
    }
    terminate();
    if (r.text.empty() || r.text.back() != 0x0C) r.failure = "no end";
    return r;
  }
  void terminate() {
    control(0x0C);
    term_seen_[0] = poll(0xD8, 0x18);
    control(0x0E);
    term_seen_[1] = poll(0xD0, 0x50);
    control(0x0C);
  }

  std::string dir_;
  uint64_t now_ = 0;
  uint64_t read_delay_us_ = 0;
  bool term_seen_[2] = {false, false};
  std::unique_ptr<Printer> printer_;
};

TEST_F(PrinterTest, ForwardByteGoesBusyThenAcksThenReady) {
  open();
  EXPECT_EQ(status() & 0xF8, STATUS_NBUSY | STATUS_NACK | STATUS_SELECT | STATUS_NFAULT);
  data(0x41);
  control(0x0D);
  control(0x0C);
  const uint8_t seen[3] = {status(), status(), status()};
  EXPECT_EQ(seen[0] & (STATUS_NBUSY | STATUS_NACK), STATUS_NACK);  // busy, nAck high
  EXPECT_EQ(seen[1] & (STATUS_NBUSY | STATUS_NACK), 0);            // busy, nAck low
  EXPECT_EQ(seen[2] & (STATUS_NBUSY | STATUS_NACK), STATUS_NBUSY | STATUS_NACK);
  // A strobe while busy is not taken.
  data(0x42);
  control(0x0D);
  control(0x0C);
  data(0x43);
  control(0x0D);
  control(0x0C);
  save();
  EXPECT_EQ(read_file_text(dir_ + "/capture.bin"), "AB");
}

// The reply is the same however fast or slowly the host polls.
TEST_F(PrinterTest, IdReplyForFastAndSlowHosts) {
  for (uint64_t delay : {0u, 20000u}) {
    SCOPED_TRACE(delay);
    open();
    read_delay_us_ = delay;
    send(ID_REQUEST);
    const Reply r = query();
    ASSERT_EQ(r.failure, "");
    EXPECT_TRUE(term_seen_[0] && term_seen_[1]);
    EXPECT_EQ(r.text, "@BDC PS\r\nMFG:ORMEK;CMD:BDC;MDL:TINTA 9600;CLS:PRINTER;\x0C");
    // Back in compatibility mode: the next byte is taken.
    EXPECT_TRUE(put_byte('x', 10));
    // No reply pending: the negotiation answers without data.
    EXPECT_EQ(query().failure, "not ready");
  }
}

TEST_F(PrinterTest, EepromReadReplyCarriesTheByteAtPositions14And15) {
  open("model = A\nname = Custom 1\n");
  send(service_frame(0x42, {0x30, 0xA7}, 0x45, 0x63));
  send(service_frame(0x41, {0x30}, 0x45, 0x63));
  const Reply r = query();
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(r.text.substr(0, 7), "@BDC PS");
  EXPECT_EQ(r.text.substr(14, 2), "A7");
  send(ID_REQUEST);
  EXPECT_NE(query().text.find("MDL:Custom 1;"), std::string::npos);
}

TEST_F(PrinterTest, StatusRepliesComeBeforeEachAnswer) {
  open("model = B\nstatus_replies = 2\n");
  send(ID_REQUEST);
  for (int i = 0; i < 2; i++) {
    const Reply r = query();
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.text.substr(0, 7), "@BDC ST");
  }
  EXPECT_NE(query().text.find("MDL:TINTA 9600;"), std::string::npos);
  EXPECT_EQ(query().failure, "not ready");
}

TEST_F(PrinterTest, FramesFailingTheCheckChangeNothing) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes bad_guard = service_frame(0x42, {0x10, 0x55});
  bad_guard[9] ^= 0x01;
  Bytes bad_byte4 = service_frame(0x42, {0x10, 0x55});
  bad_byte4[4] = 0x01;
  const Case cases[] = {
      {"other model's identifier", service_frame(0x42, {0x10, 0x55}, 0x45, 0x63)},
      {"unpersonalised write", service_frame(0x42, {0x10, 0x55}, 0x00, 0x00)},
      {"wrong guard", bad_guard},
      {"byte 4", bad_byte4},
      {"length for the code", service_frame(0x42, {0x10, 0x55, 0x00})},
      {"unknown code", service_frame(0x43, {0x10, 0x55})},
      {"unpersonalised reset", service_frame(0x48, {}, 0x00, 0x00)},
      {"model A ink charge length on model B", service_frame(0x80, Bytes(16, 0x01))},
  };
  open();
  const Bytes before(printer_->eeprom(), printer_->eeprom() + EEPROM_BYTES);
  long ignored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    send(c.bytes);
    EXPECT_EQ(printer_->ignored_frames(), ++ignored);
    EXPECT_EQ(Bytes(printer_->eeprom(), printer_->eeprom() + EEPROM_BYTES), before);
    EXPECT_TRUE(put_byte('x', 10)) << "the printer went busy";
  }
  // The unpersonalised prepare command is taken.
  send(service_frame(0x49, {}, 0x00, 0x00));
  EXPECT_EQ(printer_->ignored_frames(), ignored);
  save();
  const std::string log = read_file_text(dir_ + "/printer.log");
  EXPECT_NE(log.find("frame ignored (wrong guard)"), std::string::npos) << log;
  EXPECT_NE(log.find("took prepare"), std::string::npos) << log;
}

TEST_F(PrinterTest, EveryServiceCommandsEepromEffect) {
  struct Case {
    const char* what;
    std::vector<Bytes> frames;
    uint8_t address;
    uint8_t low;   // the byte stored lies in [low, high]
    uint8_t high;
  };
  const Case cases[] = {
      {"eeprom write", {service_frame(0x42, {0x24, 0x5A})}, 0x24, 0x5A, 0x5A},
      {"bi-d 400 CPS", {service_frame(0x00, {0, 0xFC, 0xFF})}, 0x06, 0xFC, 0xFC},
      {"bi-d 200 CPS", {service_frame(0x00, {1, 0x03, 0x00})}, 0x05, 0x03, 0x03},
      {"uni-d", {service_frame(0x01, {0, 0xF6, 0xFF})}, 0x07, 0xF6, 0xF6},
      {"gap 200 CPS", {service_frame(0x02, {1, 0x05, 0x00})}, 0x1D, 0x05, 0x05},
      {"gap 100 CPS", {service_frame(0x02, {2, 0xE0, 0xFF})}, 0x1C, 0xE0, 0xE0},
      {"check range", {service_frame(0xE0, {0x02, 0x93}), service_frame(0x4D, {0x93, 0x08, 0x48, 0x00})},
       0x93, 0x08, 0x48},
      {"check range CR-PWS", {service_frame(0x4D, {0x95, 0x00, 0xCD, 0x00})}, 0x95, 0x00, 0xCD},
      {"length sensor", {service_frame(0xE0, {0x05, 0xFF}), service_frame(0x4C, {0xFF, 0x07})}, 0x90, 7, 7},
      {"PG sensor", {service_frame(0xE0, {0x06, 0xFF}), service_frame(0x4C, {0xFF, 0x01})}, 0x91, 1, 1},
      // 12000 + 180 points of cleaning.
      {"black cleaning", {service_frame(0x84, {0x02})}, 0x8B, 0x94, 0x94},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ + "/eeprom.bin");
    open();
    for (const Bytes& f : c.frames) send(f);
    const uint8_t stored = printer_->eeprom()[c.address];
    EXPECT_GE(stored, c.low);
    EXPECT_LE(stored, c.high);
    EXPECT_EQ(printer_->ignored_frames(), 0);
    // The same on disk.
    EXPECT_EQ(static_cast<uint8_t>(read_file_text(dir_ + "/eeprom.bin")[c.address]), stored);
  }
}

// Busy after the reset for the model's restart time; cleaning for about two
// minutes, the ink charge for over five: a byte sent then waits.
TEST_F(PrinterTest, TimedActivitiesHoldTheForwardChannelBusy) {
  struct Case {
    const char* conf;
    Bytes command;
    uint64_t busy_s;  // still busy at this second
    uint64_t free_s;  // ready again by this one
  };
  const Case cases[] = {
      {"model = B\n", service_frame(0x48, {}), 14, 16},
      {"model = A\n", service_frame(0x48, {}, 0x45, 0x63), 20, 22},
      {"model = B\n", service_frame(0x85, {0x02}), 110, 130},
      {"model = B\n", service_frame(0x80, Bytes(18, 0x00)), 300, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    open(c.conf);
    now_ = 0;
    send(c.command);
    const uint64_t sent = now_;
    now_ = sent + c.busy_s * 1000000;
    EXPECT_FALSE(put_byte('x', 10));
    now_ = sent + c.free_s * 1000000;
    EXPECT_TRUE(put_byte('x', 10));
  }
}

TEST_F(PrinterTest, FaultsShowOnTheLines) {
  struct Case {
    const char* fault;
    const char* failure;  // of the query
  };
  const Case replies[] = {
      {"no-reply-data", "not ready"},
      {"ack-stays-high-first", "pre data"},
      {"ack-stays-high-second", "end data"},
      {"ack-stays-low", "ack not high"},
      {"endless-reply", "no end"},
  };
  for (const Case& c : replies) {
    SCOPED_TRACE(c.fault);
    open(std::string("model = B\nfault = ") + c.fault + "\n");
    send(ID_REQUEST);
    const Reply r = query();
    EXPECT_EQ(r.failure, c.failure);
  }
  open("fault = offline\n");
  EXPECT_EQ(status() & STATUS_SELECT, 0);
  EXPECT_FALSE(put_byte('x', 100));
  open("fault = busy\n");
  EXPECT_EQ(status() & STATUS_NBUSY, 0);
  EXPECT_FALSE(put_byte('x', 100));
}

TEST_F(PrinterTest, CaptureHoldsTheForwardBytesOfBothProcesses) {
  open();
  send(ID_REQUEST);
  query();  // the negotiation's request byte is not captured
  send({'a', 'b'});
  save();
  printer_.reset();
  open();
  send({'c'});
  save();
  const std::string expected =
      std::string(ID_REQUEST.begin(), ID_REQUEST.end()) + "abc";
  EXPECT_EQ(read_file_text(dir_ + "/capture.bin"), expected);
}

TEST_F(PrinterTest, EepromPersistsAcrossInstances) {
  open();
  send(service_frame(0x42, {0x6C, 0x12}));
  printer_.reset();
  open();
  EXPECT_EQ(printer_->eeprom()[0x6C], 0x12);
  send(service_frame(0x41, {0x6C}));
  EXPECT_EQ(query().text.substr(14, 2), "12");
}

TEST_F(PrinterTest, NewStateDirectoryGetsDefaultsAndFactoryEeprom) {
  dir_ += "/deeper/printer";
  open("");
  EXPECT_EQ(printer_->config().model, 'B');
  EXPECT_EQ(printer_->config().name, "TINTA 9600");
  const std::string conf = read_file_text(dir_ + "/printer.conf");
  EXPECT_NE(conf.find("model = B"), std::string::npos);
  EXPECT_NE(conf.find("# "), std::string::npos);
  const std::string eeprom = read_file_text(dir_ + "/eeprom.bin");
  ASSERT_EQ(eeprom.size(), 256u);
  EXPECT_EQ(eeprom.substr(0x4A, 4), "9600");
  EXPECT_EQ(std::filesystem::status(dir_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  dir_ = dir_.substr(0, dir_.size() - std::string("/deeper/printer").size());
}

// The state directory is the one opened and checked: a link in its place is
// refused, and a link put there while the printer is in use leads nowhere
// else (what it keeps goes on into the directory it holds).
TEST_F(PrinterTest, TheStateDirectoryIsTheOneCheckedWhateverItsNameComesToMean) {
  namespace fs = std::filesystem;
  const std::string held = dir_ + ".held", other = dir_ + ".other";
  fs::create_directory(other);
  write_file(other + "/mine", "mine");
  fs::create_directory_symlink(other, dir_ + ".link");
  std::string error;
  EXPECT_EQ(Printer::open(dir_ + ".link", [] { return uint64_t{0}; }, &error), nullptr);
  EXPECT_EQ(error, dir_ + ".link: a symbolic link where a directory should be; refused");

  open();
  const std::unique_ptr<PageRenderer> pages = page_renderer_for(*printer_);
  printer_->attach_engine(pages.get());
  send({'a', 'b', 'c'});
  save();  // the sheet in progress kept: its picture, its values
  fs::rename(dir_, held);
  fs::create_directory_symlink(other, dir_);
  send(service_frame(0x42, {0x6C, 0x12}));  // the EEPROM is written at once
  send({'d', 'e', 'f', 0x0C, 'g'});  // a page out, and the next one begun
  save();
  ASSERT_TRUE(printer_->close(&error)) << error;  // the last page out
  printer_.reset();

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(other)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"mine"});
  const std::string capture = read_file_text(held + "/capture.bin");
  EXPECT_EQ(capture.substr(0, 3), "abc");
  EXPECT_EQ(capture.substr(capture.size() - 5), "def\fg");
  EXPECT_EQ(read_file_text(held + "/eeprom.bin").at(0x6C), 0x12);
  EXPECT_NE(read_file_text(held + "/printer.log").find("session end"), std::string::npos);
  EXPECT_TRUE(fs::exists(held + "/pages/page-0001.png"));
  EXPECT_TRUE(fs::exists(held + "/pages/page-0002.png"));
  EXPECT_FALSE(fs::exists(held + "/pages/sheet-in-progress.png")) << "removed when that sheet went out";
  EXPECT_EQ(read_file_text(held + "/page-counter"), "3\n");
  fs::remove(dir_);
  fs::remove(dir_ + ".link");
  fs::remove_all(other);
  fs::rename(held, dir_);
}

TEST_F(PrinterTest, RefusesEepromOfAnotherSize) {
  write_file(dir_ + "/printer.conf", "model = B\n");
  write_file(dir_ + "/eeprom.bin", std::string(255, '\x11'));
  std::string error;
  EXPECT_EQ(Printer::open(dir_, [] { return uint64_t{0}; }, &error), nullptr);
  EXPECT_NE(error.find("eeprom.bin"), std::string::npos) << error;
  EXPECT_NE(error.find("255 bytes"), std::string::npos) << error;
  EXPECT_EQ(read_file_text(dir_ + "/eeprom.bin"), std::string(255, '\x11'));
}

TEST_F(PrinterTest, RefusesABadPrinterConf) {
  write_file(dir_ + "/printer.conf", "# settings\nmodel = B\nspeed = 3\n");
  std::string error;
  EXPECT_EQ(Printer::open(dir_, [] { return uint64_t{0}; }, &error), nullptr);
  EXPECT_NE(error.find(dir_ + "/printer.conf:3: unknown key 'speed'"), std::string::npos)
      << error;
}

}  // namespace

namespace {

size_t count_lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Input no host should send, as a fast-path run: every byte is taken and
// captured, and printer.log stays a few lines however much arrives (at most
// 100 lines of each kind of event a session, when kinds take turns).
TEST_F(PrinterTest, HostileInputIsTakenWholeInAFewLogLines) {
  Bytes refused_frames;
  for (int i = 0; i < 5000; i++) {
    const Bytes bad = service_frame(0x42, {0x10, static_cast<uint8_t>(i)}, 0x45, 0x3B);
    refused_frames.insert(refused_frames.end(), bad.begin(), bad.end() - 3);  // cut short...
    refused_frames.push_back(0x00);  // ...to a wrong length for its code
    refused_frames.push_back(0x00);
  }
  Bytes alternating(1 << 20);
  for (size_t i = 0; i < alternating.size(); i++) alternating[i] = static_cast<uint8_t>(1 + i % 7);
  Bytes long_frame = {0x1B, '|', 0xFF, 0xFF};  // announces 64 KiB, ends with the data
  long_frame.resize(70000, 0x41);
  Bytes long_setup = {0x1B, '(', 'G', 0xFF, 0xFF};  // likewise for a setup command
  long_setup.resize(70000, 0x42);
  struct Case {
    const char* what;
    Bytes data;
    const char* folded;  // in the log
    size_t max_lines;
  };
  const Case cases[] = {
      {"zeros", Bytes(1 << 21, 0x00), "unknown control byte 0x00 skipped (2097152 times)", 4},
      {"unknown bytes of many values", alternating,
       "unknown control byte 0x01 skipped (1048576 times, with other values)", 4},
      {"frames cut short", refused_frames, "frame ignored (wrong guard): 2400 more not listed", 204},
      {"an oversized frame", long_frame, "oversized service frame", 4},
      {"an oversized setup command", long_setup, "oversized command ESC", 4},
      {"a command cut off by the end", {'x', 0x1B, '(', 'U', 0x01}, "session ended inside a command: its 4 bytes", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ + "/capture.bin");
    std::filesystem::remove(dir_ + "/printer.log");
    open();
    uint64_t accesses = 0;
    EXPECT_EQ(printer_->take_run(c.data.data(), c.data.size(), 0x0C, &accesses), c.data.size());
    EXPECT_GE(accesses, 6 * c.data.size() - 3);
    std::string error;
    ASSERT_TRUE(printer_->close(&error)) << error;
    printer_.reset();
    const std::string capture = read_file_text(dir_ + "/capture.bin");
    EXPECT_TRUE(capture == std::string(c.data.begin(), c.data.end()));
    const std::string log = read_file_text(dir_ + "/printer.log");
    EXPECT_NE(log.find(c.folded), std::string::npos) << log;
    EXPECT_LE(count_lines(log), c.max_lines) << log;
  }
}

// Without a save, capture.bin is behind what the printer took by less than
// a chunk; a save puts the rest out.
TEST_F(PrinterTest, CaptureReachesTheDiskInChunks) {
  open();
  constexpr size_t CHUNK = 64 * 1024;
  Bytes text(3 * CHUNK + 123);
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<uint8_t>('a' + i % 26);
  for (size_t sent = 0; sent < text.size(); sent += 1000) {
    const size_t n = std::min<size_t>(1000, text.size() - sent);
    uint64_t accesses = 0;
    ASSERT_EQ(printer_->take_run(text.data() + sent, n, 0x0C, &accesses), n);
    const std::string on_disk = read_file_text(dir_ + "/capture.bin");
    EXPECT_GT(on_disk.size() + CHUNK, sent + n);
    EXPECT_EQ(on_disk, std::string(text.begin(), text.begin() + on_disk.size()));
  }
  save();
  EXPECT_EQ(read_file_text(dir_ + "/capture.bin"), std::string(text.begin(), text.end()));
  const std::string log = read_file_text(dir_ + "/printer.log");
  EXPECT_NE(log.find("] session of "), std::string::npos) << log;
  EXPECT_NE(log.find(": its bytes begin at capture.bin offset 0"), std::string::npos) << log;
}

}  // namespace
