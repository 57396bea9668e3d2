// The sender against a scripted printer: the handshake of put_bytes_to_port,
// the paced and abandonable wait of send_block, a read that fails part-way.
#include "pxsend/sender.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/port.h"
#include "pxsend/keys.h"

namespace {

// Status register values as a printer shows them.
constexpr uint8_t READY = STATUS_NBUSY | STATUS_NACK | STATUS_SELECT | STATUS_NFAULT;
constexpr uint8_t BUSY = READY & ~STATUS_NBUSY;
constexpr uint8_t PAPER_OUT = READY | STATUS_PERROR;
constexpr uint8_t DESELECTED = READY & ~STATUS_SELECT;
constexpr uint8_t FAULT = READY & ~STATUS_NFAULT;

// What the printer saw.
struct PortLog {
  std::string latched;                       // bytes taken at nStrobe low
  std::vector<std::pair<int, uint8_t>> writes;
  int reads = 0;
};

// A printer whose status lines are given by a function of the read count.
class ScriptedPrinter : public PortDevice {
 public:
  ScriptedPrinter(std::function<uint8_t(int)> lines, PortLog* log)
      : lines_(std::move(lines)), log_(log) {}
  uint8_t read(int reg) override { return reg == PORT_STATUS ? lines_(log_->reads++) : 0xFF; }
  void write(int reg, uint8_t value) override {
    log_->writes.emplace_back(reg, value);
    if (reg == PORT_DATA) data_ = value;
    if (reg == PORT_CONTROL && (value & CONTROL_NSTROBE) && !(control_ & CONTROL_NSTROBE))
      log_->latched += static_cast<char>(data_);
    if (reg == PORT_CONTROL) control_ = value;
  }
  uint16_t base() const override { return 0x3BC; }  // the sender addresses 0x378 all the same
  void release() override {}
  bool reclaim(std::string*) override { return true; }

 private:
  std::function<uint8_t(int)> lines_;
  PortLog* log_;
  uint8_t data_ = 0;
  uint8_t control_ = CONTROL_RELEASE;
};

// The script's values read by read, then READY.
std::function<uint8_t(int)> script(std::vector<uint8_t> values) {
  return [values](int n) { return n < static_cast<int>(values.size()) ? values[n] : READY; };
}

std::vector<uint8_t> repeat(uint8_t value, int times) { return std::vector<uint8_t>(times, value); }

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Not usable until `until_us` of virtual time, then ready.
std::function<uint8_t(int)> offline_until(uint64_t until_us) {
  return [until_us](int) { return clock_now_us() < until_us ? DESELECTED : READY; };
}

class SenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_set_pause_scale(0);
    fresh_start();
  }
  void TearDown() override {
    port_close();
    close_keys();
    keys_use_fd(-1);
  }
  // Time 0, an empty keyboard, nothing seen by the printer.
  void fresh_start() {
    clock_reset();
    close_keys();
    ASSERT_EQ(pipe(keys_), 0);
    keys_use_fd(keys_[0]);
    log_ = PortLog{};
  }
  void close_keys() {
    for (int& fd : keys_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  void printer(std::function<uint8_t(int)> lines) {
    port_use(std::make_unique<ScriptedPrinter>(std::move(lines), &log_), SENDER_PORT);
  }
  void type(const std::string& keys) {
    ASSERT_EQ(write(keys_[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Whatever is left unread on the keyboard.
  std::string unread_keys() {
    close(keys_[1]);
    keys_[1] = -1;
    std::string left;
    char c;
    while (read(keys_[0], &c, 1) == 1) left += c;
    return left;
  }
  static const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

  PortLog log_;
  int keys_[2] = {-1, -1};
};

TEST_F(SenderTest, PutBytesStopsWhenBusyTooLongOrNotUsable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> lines;
    const char* text;
    size_t sent;
    int reads;
  };
  const Case cases[] = {
      {"ready throughout", {}, "ABC", 3, 3},
      {"paper out before the second byte", {READY, PAPER_OUT}, "ABC", 1, 2},
      {"deselected before the second byte", {READY, DESELECTED}, "ABC", 1, 2},
      {"fault before the second byte", {READY, FAULT}, "ABC", 1, 2},
      {"not usable at once", {PAPER_OUT}, "AB", 0, 1},
      {"busy for one read less than the limit", repeat(BUSY, BUSY_READS - 1), "A", 1, BUSY_READS},
      {"busy up to the limit", repeat(BUSY, BUSY_READS), "AB", 0, BUSY_READS},
      {"the limit counts per byte",
       repeat(BUSY, BUSY_READS - 1) + std::vector<uint8_t>{READY} + repeat(BUSY, BUSY_READS - 1), "AB", 2,
       2 * BUSY_READS},
      {"paper out while busy", repeat(BUSY, 3) + std::vector<uint8_t>{BUSY | STATUS_PERROR}, "A", 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_ = PortLog{};
    printer(script(c.lines));
    const std::string text = c.text;
    EXPECT_EQ(put_bytes_to_port(bytes(text), text.size(), SENDER_PORT), c.sent);
    EXPECT_EQ(log_.latched, text.substr(0, c.sent));
    EXPECT_EQ(log_.reads, c.reads);
  }
}

TEST_F(SenderTest, EachByteIsDataThenAStrobePulse) {
  printer(script({}));
  put_bytes_to_port(bytes("xy"), 2, SENDER_PORT);
  const std::vector<std::pair<int, uint8_t>> expected = {
      {PORT_DATA, 'x'}, {PORT_CONTROL, 0x0D}, {PORT_CONTROL, 0x0C},
      {PORT_DATA, 'y'}, {PORT_CONTROL, 0x0D}, {PORT_CONTROL, 0x0C}};
  EXPECT_EQ(log_.writes, expected);
}

TEST_F(SenderTest, NextCallStartsWithTheByteThatWasRefused) {
  printer(script({READY, DESELECTED}));
  const std::string text = "ABC";
  const size_t first = put_bytes_to_port(bytes(text), text.size(), SENDER_PORT);
  ASSERT_EQ(first, 1u);
  EXPECT_EQ(put_bytes_to_port(bytes(text) + first, text.size() - first, SENDER_PORT), 2u);
  EXPECT_EQ(log_.latched, "ABC");
}

// A printer offline for two seconds: the block still goes out whole, and
// the wait reads the status a few hundred times, not two million.
TEST_F(SenderTest, WaitForAnUnusablePrinterIsPaced) {
  printer(offline_until(2000000));
  const std::string text(BLOCK_SIZE, 'q');
  EXPECT_EQ(send_block(bytes(text), text.size()), SendOutcome::SENT);
  EXPECT_EQ(log_.latched, text);
  EXPECT_GE(clock_now_us(), 2000000u);
  EXPECT_LT(log_.reads, 1000 + static_cast<int>(BLOCK_SIZE));
}

TEST_F(SenderTest, SpaceAbandonsTheWaitOtherKeysAreSwallowed) {
  struct Case {
    const char* keys;
    SendOutcome outcome;
    const char* latched;
  };
  const Case cases[] = {
      {"", SendOutcome::SENT, "AB"},
      {"x", SendOutcome::SENT, "AB"},
      {"x ", SendOutcome::SPACE, "A"},
      {" ", SendOutcome::SPACE, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys \"") + c.keys + "\"");
    fresh_start();
    // The first byte goes, then the printer is deselected for 1000 s.
    printer([](int n) { return n == 0 || clock_now_us() > 1000000000u ? READY : DESELECTED; });
    type(c.keys);
    EXPECT_EQ(send_block(bytes("AB"), 2), c.outcome);
    EXPECT_EQ(log_.latched, c.latched);
    EXPECT_EQ(unread_keys(), "");
  }
}

// The line that explains a wait names what the status lines say, and comes
// once, only for a wait of WAIT_NOTICE_MS or more.
TEST_F(SenderTest, WaitIsExplainedOnceAfterAFewSeconds) {
  struct Named {
    uint8_t status;
    const char* says;
  };
  const Named named[] = {
      {DESELECTED, "offline"},
      {PAPER_OUT, "out of paper"},
      {FAULT, "in error"},
      {BUSY, "busy"},
      {static_cast<uint8_t>(DESELECTED | STATUS_PERROR), "offline, out of paper"},
  };
  for (const Named& n : named)
    EXPECT_EQ(wait_notice(n.status),
              std::string("The printer is ") + n.says + "; waiting for it (Space stops the transfer).");

  struct Case {
    uint64_t offline_us;
    bool told;
  };
  const Case cases[] = {{0, false}, {WAIT_NOTICE_MS * 1000 - 100000, false}, {WAIT_NOTICE_MS * 1000 + 500000, true},
                        {600000000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offline_us);
    fresh_start();
    printer(offline_until(c.offline_us));
    testing::internal::CaptureStdout();
    EXPECT_EQ(send_block(bytes("AB"), 2), SendOutcome::SENT);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.told ? "\n" + wait_notice(DESELECTED) + "\n" : "");
  }
}

// read(2) for the first three blocks, then `Then`: an I/O error (-1), or
// the end of the file (0) of a file cut short while it is sent.
int ReadsLeft = 0;
ssize_t Then = -1;
ssize_t read_then(int fd, void* buf, size_t count) {
  if (ReadsLeft-- > 0) return read(fd, buf, count);
  if (Then < 0) errno = EIO;
  return Then;
}

// A file that cannot be read to its end is no success: the read error, or
// the size announced that never arrived, is said.
TEST_F(SenderTest, AFileNotReadToItsEndIsReportedNotTakenAsTheEnd) {
  struct Case {
    ssize_t then;
    const char* why;
  };
  const Case cases[] = {{-1, "Input/output error"}, {0, "it ended after 3072 of the 5000 bytes announced"}};
  const std::string content(5000, 'r');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fresh_start();
    char path[] = "/tmp/pxsend-spool-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    lseek(fd, 0, SEEK_SET);
    printer(script({}));
    ReadsLeft = 3;
    Then = c.then;

    std::string error;
    testing::internal::CaptureStdout();
    const SendOutcome outcome = send_spool_file(SpoolFile{fd, "page.spl", read_then}, &error);
    const std::string out = testing::internal::GetCapturedStdout();
    close(fd);
    EXPECT_EQ(outcome, SendOutcome::READ_FAILED);
    EXPECT_EQ(error, c.why);
    EXPECT_EQ(log_.latched, content.substr(0, 3 * BLOCK_SIZE));
    EXPECT_NE(out.find("Size of this file is 5000\n"), std::string::npos) << out;
  }
}

// Space on the keyboard ends the transfer once the block in progress has
// gone; other keys are swallowed.
TEST_F(SenderTest, SpaceEndsTheTransferAfterTheCurrentBlock) {
  struct Case {
    const char* keys;
    size_t sent;
  };
  const Case cases[] = {{" ", 1024}, {"x ", 2048}, {"xy ", 3072}, {"xyz", 5000}};
  const std::string content(5000, 's');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys \"") + c.keys + "\"");
    fresh_start();
    char path[] = "/tmp/pxsend-spool-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    lseek(fd, 0, SEEK_SET);
    printer(script({}));
    type(c.keys);
    std::string error;
    testing::internal::CaptureStdout();
    const SendOutcome outcome = send_spool_file(SpoolFile{fd, "page.spl", read}, &error);
    testing::internal::GetCapturedStdout();
    close(fd);
    EXPECT_EQ(outcome, c.sent < content.size() ? SendOutcome::SPACE : SendOutcome::SENT);
    EXPECT_EQ(log_.latched, content.substr(0, c.sent));
  }
}

}  // namespace
