// The virtual printer behind the port as its programs meet it: the fast
// path against the register path, one program at a time, what a killed
// sender leaves, unsafe state directories, and failures to keep the state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port.h"
#include "testing/test_printer.h"
#include "testing/tmux_session.h"
#include "testing/pattern_bytes_fixture.h"
#include "vprinter/state.h"
#include "vprinter/frame_fixture.h"
#include "platform/shell.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string bin(const char* program) { return std::string(SVC_BIN_DIR) + "/" + program; }

void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

void append(Bytes* to, const Bytes& more) { to->insert(to->end(), more.begin(), more.end()); }

// Printable text that tells its positions apart, in lines of 80 that
// carriage returns print over each other (`line_end` '\n': one under the
// other, filling pages).
Bytes text(size_t size, int seed = 0, uint8_t line_end = '\r') {
  Bytes b(size);
  for (size_t i = 0; i < size; i++)
    b[i] = i % 81 == 80 ? line_end : static_cast<uint8_t>('!' + (i * 7 + seed) % 94);
  return b;
}

// How a child program is started.
struct Launch {
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=VALUE on top of ours
  rlim_t file_limit = RLIM_INFINITY;
  uid_t uid = 0;  // 0: as we are
};

struct Child {
  pid_t pid = -1;
  std::string err_path;
};

Child start(const Launch& l, const std::string& scratch) {
  static int serial = 0;
  Child c;
  c.err_path = scratch + "/stderr-" + std::to_string(++serial) + ".txt";
  std::vector<char*> argv;
  for (const std::string& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  c.pid = fork();
  if (c.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const std::string& e : l.env) putenv(const_cast<char*>(e.c_str()));
    const int in = open("/dev/null", O_RDONLY);
    const int out = open((c.err_path + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (l.file_limit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);  // a full disk: writes fail with EFBIG
      const rlimit limit{l.file_limit, l.file_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (l.uid != 0 && setuid(l.uid) != 0) _exit(126);
    execv(l.args[0].c_str(), argv.data());
    exec_failed(l.args[0].c_str());
  }
  return c;
}

struct Ended {
  int status;  // exit status, or -signal
  std::string err;
};

Ended wait_for(const Child& c) {
  int status = 0;
  waitpid(c.pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), read_file_text(c.err_path)};
}

Ended run(const Launch& l, const std::string& scratch) { return wait_for(start(l, scratch)); }

// Polls until `done` holds or the child has ended; true when it holds.
// Bounded by the child's own end, not by time.
template <typename Done>
bool watch(const Child& c, Done done) {
  for (;;) {
    if (done()) return true;
    // Ended: its exit is left for wait_for (WNOWAIT).
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(c.pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == c.pid)
      return done();
    usleep(1000);
  }
}

uint64_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool is_prefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Files a process may leave while it writes.
std::vector<std::string> temp_files(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& d : {dir, dir + "/pages"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d, ec)) {
      const std::string name = e.path().filename();
      if (name.find(".tmp") != std::string::npos) found.push_back(name);
    }
  }
  return found;
}

class VirtualPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<TestPrinter>('B');
    printer_->close();
  }
  const std::string& dir() const { return printer_->dir(); }
  std::string spool(const Bytes& bytes, const std::string& name = "data.spl") {
    const std::string path = scratch_.path + "/" + name;
    write_bytes(path, bytes);
    return path;
  }
  Launch pxsend(const std::string& file, const char* scale = "0") const {
    return {{bin("pxsend"), file}, {"SVC_PRINTER_DIR=" + dir(), std::string("SVC_PAUSE_SCALE=") + scale}};
  }
  Launch vprinter(std::vector<std::string> args) const {
    args.insert(args.begin(), bin("vprinter"));
    return {args, {"SVC_PRINTER_DIR=" + dir()}};
  }
  Bytes capture() const { return read_file_bytes(dir() + "/capture.bin"); }

  ScratchDir scratch_;
  std::unique_ptr<TestPrinter> printer_;
};

// ---- the fast path ----------------------------------------------------------

// The register path the fast path stands for: the BIOS printer service,
// byte by byte.
size_t through_registers(const uint8_t* bytes, size_t count, uint16_t) {
  for (size_t i = 0; i < count; i++)
    if (bios_printer(0, bytes[i]) & BIOS_TIME_OUT) return i;
  return count;
}

// What a printer directory holds after print data: capture, EEPROM, pages.
std::vector<std::pair<std::string, Bytes>> printed_files(const std::string& dir) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const char* name : {"capture.bin", "eeprom.bin"})
    files.emplace_back(name, read_file_bytes(dir + "/" + name));
  std::vector<std::string> pages;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir + "/pages", ec)) pages.push_back(e.path());
  std::sort(pages.begin(), pages.end());
  for (const std::string& p : pages) files.emplace_back(fs::path(p).filename(), read_file_bytes(p));
  return files;
}

std::vector<std::pair<std::string, Bytes>> print_with(const Bytes& data, bool fast) {
  clock_set_pause_scale(0);
  clock_reset();
  TestPrinter printer('B');
  for (size_t sent = 0; sent < data.size();) {
    const size_t n = fast ? port_put_run(data.data() + sent, data.size() - sent, bios_lpt_base(),
                                         through_registers)
                          : through_registers(data.data() + sent, data.size() - sent, 0);
    if (n == 0) pause_ms(10);  // busy: the printer's timed activities run on this clock
    sent += n;
  }
  printer.close();
  return printed_files(printer.dir());
}

Bytes shipped(const char* name) {
  return read_file_bytes(std::string(SVC_BIN_DIR) + "/../share/svcprog/spool/" + name);
}

TEST(FastPath, PrintsWhatTheRegisterPathPrints) {
  Bytes mixed = text(3000);
  append(&mixed, service_frame(0x42, {0x24, 0x5A}));  // an EEPROM write between the lines
  append(&mixed, service_frame(0x84, {0x00}));        // a cleaning: busy for a while
  append(&mixed, text(70000, 3, '\n'));       // more than a chunk, pages of it
  append(&mixed, Bytes{0x0C, 0x00, 0x00, 0x1B, '(', 0xFF});  // a form feed, junk, a cut-off command
  struct Case {
    const char* what;
    Bytes data;
  };
  const Case cases[] = {
      {"shipped plain-paper test page", shipped("pln3.spl")},
      {"shipped A3 photo test page", shipped("pht3a3.spl")},
      {"head gap 200 CPS pattern", pattern_bytes::gap_200_pattern(-3)},
      {"bi-d fast pattern", pattern_bytes::bid_fast_pattern(2)},
      {"uni-d pattern", pattern_bytes::unid_pattern(1)},
      {"text, frames and junk", mixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.data.empty());
    const auto registers = print_with(c.data, false);
    const auto fast = print_with(c.data, true);
    ASSERT_EQ(registers.size(), fast.size());
    for (size_t i = 0; i < fast.size(); i++) {
      EXPECT_EQ(registers[i].first, fast[i].first);
      EXPECT_TRUE(registers[i].second == fast[i].second) << fast[i].first << " differs";
    }
    EXPECT_EQ(fast[0].second, c.data) << "the capture is every byte sent";
  }
}

// ---- one program at a time --------------------------------------------------

// A sender stalled on a printer busy with a cleaning: everything it sent
// is on disk while it waits, it holds the printer, and after kill -9 the
// printer is whole and can be used again.
TEST_F(VirtualPortTest, AWaitingSenderHasItsBytesOnDiskAndHoldsThePrinter) {
  Bytes data = text(150000);  // more than two chunks
  append(&data, service_frame(0x84, {0x00}));
  const size_t before_wait = data.size();
  append(&data, text(1000, 5));
  const Child first = start(pxsend(spool(data), "1"), scratch_.path);
  ASSERT_TRUE(watch(first, [&] { return file_size(dir() + "/capture.bin") >= before_wait; }));
  EXPECT_EQ(capture(), Bytes(data.begin(), data.begin() + before_wait));

  const std::string in_use = "the virtual printer in " + dir() + " is in use by pxsend, pid " +
                             std::to_string(first.pid) + "\n";
  const Ended second = run(pxsend(spool(text(10), "small.spl")), scratch_.path);
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.err, "pxsend: " + in_use);
  const Bytes eeprom = printer_->eeprom();
  const Ended set = run(vprinter({"set", "0x24", "7"}), scratch_.path);
  EXPECT_EQ(set.status, 1);
  EXPECT_EQ(set.err, "vprinter: " + in_use);
  EXPECT_EQ(printer_->eeprom(), eeprom);
  EXPECT_EQ(run(vprinter({"show"}), scratch_.path).status, 0) << "show only reads";

  kill(first.pid, SIGKILL);
  EXPECT_EQ(wait_for(first).status, -SIGKILL);
  const Ended after = run(pxsend(spool(text(10), "small.spl")), scratch_.path);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(capture().size(), before_wait + 10);
  EXPECT_EQ(printer_->eeprom().size(), EEPROM_BYTES);
}

// A sender killed while it waits leaves its sheet in the printer: vprinter
// eject (and clean) is refused while the sender has the printer, then eject puts the sheet out
// as the next page, the same picture, and the printer goes on with a fresh
// sheet.
TEST_F(VirtualPortTest, EjectPutsOutTheSheetASenderLeft) {
  Bytes data = text(500, 0, '\n');
  append(&data, service_frame(0x84, {0x00}));  // a cleaning: the sender waits, the sheet is kept
  append(&data, text(100, 3));
  const Child sender = start(pxsend(spool(data), "1"), scratch_.path);
  const std::string sheet = dir() + "/pages/sheet-in-progress.png";
  // The picture first, then the values that say it is there.
  ASSERT_TRUE(watch(sender, [&] {
    return fs::exists(sheet) && read_file_text(dir() + "/page-in-progress.txt").find("marked 1\n") != std::string::npos;
  }));
  const Ended refused = run(vprinter({"eject"}), scratch_.path);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "vprinter: the virtual printer in " + dir() + " is in use by pxsend, pid " +
                             std::to_string(sender.pid) + "\n");
  const uint64_t captured = file_size(dir() + "/capture.bin");
  const Ended not_cleaned = run(vprinter({"clean"}), scratch_.path);
  EXPECT_EQ(not_cleaned.status, 1);
  EXPECT_EQ(not_cleaned.err, refused.err);
  EXPECT_EQ(file_size(dir() + "/capture.bin"), captured);
  EXPECT_TRUE(fs::exists(dir() + "/printer.log"));
  kill(sender.pid, SIGKILL);
  EXPECT_EQ(wait_for(sender).status, -SIGKILL);
  const Bytes kept = read_file_bytes(sheet);
  ASSERT_FALSE(kept.empty());

  const Child listed = start(vprinter({"pages"}), scratch_.path);
  EXPECT_EQ(wait_for(listed).status, 0);
  const std::string before = read_file_text(listed.err_path + ".out");
  EXPECT_NE(before.find("  pxsend  "), std::string::npos) << before;
  EXPECT_NE(before.find(sheet + " (in progress)\n"), std::string::npos) << before;

  const Child ejected = start(vprinter({"eject"}), scratch_.path);
  EXPECT_EQ(wait_for(ejected).status, 0);
  const std::string page = dir() + "/pages/page-0001.png";
  EXPECT_EQ(read_file_text(ejected.err_path + ".out"), "page written: " + page + "\n");
  EXPECT_EQ(read_file_bytes(page), kept) << "the sheet as it was";
  EXPECT_FALSE(fs::exists(sheet));
  EXPECT_NE(read_file_text(dir() + "/page-in-progress.txt").find("marked 0\nx 0\ny 450\n"), std::string::npos)
      << "a fresh sheet, at its top";

  const Child again = start(vprinter({"eject"}), scratch_.path);
  EXPECT_EQ(wait_for(again).status, 0);
  EXPECT_EQ(read_file_text(again.err_path + ".out"), "no sheet in progress in " + dir() + ": nothing put out\n");
  EXPECT_FALSE(fs::exists(dir() + "/pages/page-0002.png"));
}

// pxsend and svcctl name each page the printer puts out on standard error,
// unless svcprog started them (it tells its pages itself).
TEST_F(VirtualPortTest, SendersNameThePagesTheyPutOut) {
  const std::string pages = dir() + "/pages/";
  const Bytes two = {'o', 'n', 'e', '\f', 't', 'w', 'o'};
  const Ended alone = run(pxsend(spool(two)), scratch_.path);
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.err, "page written: " + pages + "page-0001.png\npage written: " + pages + "page-0002.png\n");

  Launch under_svcprog = pxsend(spool(two));
  under_svcprog.env.push_back("SVC_PAGES_TOLD_BY=svcprog");
  const Ended quiet = run(under_svcprog, scratch_.path);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(fs::exists(pages + "page-0004.png"));

  // svcctl puts out the sheet a killed sender left in the printer.
  Bytes data = text(300, 0, '\n');
  append(&data, service_frame(0x84, {0x00}));  // a cleaning: what follows waits for it
  append(&data, text(10));
  const Child sender = start(pxsend(spool(data), "1"), scratch_.path);
  ASSERT_TRUE(watch(sender, [&] {
    return read_file_text(dir() + "/page-in-progress.txt").find("marked 1\n") != std::string::npos;
  }));
  kill(sender.pid, SIGKILL);
  wait_for(sender);
  const Ended status = run({{bin("svcctl"), "status"}, {"SVC_PRINTER_DIR=" + dir(), "SVC_PAUSE_SCALE=0"}},
                           scratch_.path);
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.err, "page written: " + pages + "page-0005.png\n");
}

// Whether process `pid`, running `program`, has `path` open (before its
// exec a child still has its parent's descriptors).
bool has_open(pid_t pid, const std::string& program, const std::string& path) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string running;
  if (!std::getline(comm, running) || running != program) return false;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(fd.path(), link_ec) == path) return true;
  }
  return false;
}

// Two senders at once, each with its own EEPROM writes: one waits for the
// other, and no write of either is lost (no stale image written back).
// The test orders them, whatever the machine's pace: both wait for the
// printer the test holds, each stopped (SIGSTOP) once it is seen waiting,
// so that no wait runs out meanwhile; the first then takes the printer and
// ends while the second, still stopped, waits for it, then the second runs.
TEST_F(VirtualPortTest, TwoSendersAtOnceKeepEveryEepromWrite) {
  const std::string lock = dir() + "/printer.lock";
  for (int trial = 0; trial < 3; trial++) {
    SCOPED_TRACE(trial);
    Bytes a, b;
    for (uint8_t i = 0; i < 8; i++) {
      append(&a, service_frame(0x42, {static_cast<uint8_t>(0xA0 + i), static_cast<uint8_t>(trial * 16 + i)}));
      append(&a, text(2000, i));
      append(&b, service_frame(0x42, {static_cast<uint8_t>(0xC0 + i), static_cast<uint8_t>(trial * 16 + i + 1)}));
      append(&b, text(2000, i + 1));
    }
    const int held = open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const Child one = start(pxsend(spool(a, "a.spl"), "1"), scratch_.path);
    const bool one_waits = watch(one, [&] { return has_open(one.pid, "pxsend", lock); });
    kill(one.pid, SIGSTOP);
    const Child two = start(pxsend(spool(b, "b.spl"), "1"), scratch_.path);
    const bool two_waits = watch(two, [&] { return has_open(two.pid, "pxsend", lock); });
    kill(two.pid, SIGSTOP);
    close(held);
    kill(one.pid, SIGCONT);
    const Ended first = wait_for(one);
    kill(two.pid, SIGCONT);
    const Ended second = wait_for(two);
    ASSERT_TRUE(one_waits && two_waits) << first.err << second.err;
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    const Bytes eeprom = printer_->eeprom();
    ASSERT_EQ(eeprom.size(), EEPROM_BYTES);
    for (uint8_t i = 0; i < 8; i++) {
      EXPECT_EQ(eeprom[0xA0 + i], trial * 16 + i);
      EXPECT_EQ(eeprom[0xC0 + i], trial * 16 + i + 1);
    }
  }
}

// The wait for a printer another program holds is real time, whatever the
// pause scale: a sender started while the printer is held (here by the
// test), run with no pause slept at all, gets it once it is let go.
TEST_F(VirtualPortTest, APrinterInUseIsWaitedForInRealTimeWhateverThePauseScale) {
  const std::string lock = dir() + "/printer.lock";
  const int held = open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const Child sender = start(pxsend(spool(text(2000)), "0"), scratch_.path);
  // It is waiting once it has the lock file open (or it has ended).
  watch(sender, [&] { return has_open(sender.pid, "pxsend", lock); });
  close(held);
  const Ended e = wait_for(sender);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(capture(), text(2000));
}

// A form feed per two bytes: pages stop at the session's bound (max_pages in
// printer.conf), the capture keeps every byte, one log line says so, and
// the sender ends 0.
TEST_F(VirtualPortTest, PagesPastTheBoundAreNotWrittenTheCaptureStaysWhole) {
  printer_ = std::make_unique<TestPrinter>('B', "max_pages = 2\n");
  printer_->close();
  Bytes data;
  for (int i = 0; i < 10; i++) append(&data, {'X', 0x0C});
  const Ended e = run(pxsend(spool(data)), scratch_.path);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(capture(), data);
  EXPECT_TRUE(fs::exists(dir() + "/pages/page-0002.png"));
  EXPECT_FALSE(fs::exists(dir() + "/pages/page-0003.png"));
  const std::string log = read_file_text(dir() + "/printer.log");
  const std::string said = "render: page limit reached: 2 pages put out in this session";
  ASSERT_NE(log.find(said), std::string::npos) << log;
  EXPECT_EQ(log.find(said, log.find(said) + 1), std::string::npos) << log;
}

// ---- kill -9 at any moment --------------------------------------------------

// The EEPROM as the frames in `bytes` leave it, from `start`.
Bytes replay_eeprom_writes(Bytes eeprom, const Bytes& bytes) {
  for (size_t i = 0; i + 12 <= bytes.size(); i++)
    if (bytes[i] == 0x1B && bytes[i + 1] == '|' && bytes[i + 7] == 0x42) eeprom[bytes[i + 10]] = bytes[i + 11];
  return eeprom;
}

TEST_F(VirtualPortTest, KilledAnywhereTheCaptureIsAPrefixAndTheEepromWhole) {
  Bytes data;
  for (int i = 0; i < 60; i++) {
    append(&data, text(6997, i));
    append(&data, service_frame(0x42, {static_cast<uint8_t>(0x90 + i % 32), static_cast<uint8_t>(i)}));
  }
  const std::string file = spool(data);
  const Bytes factory = printer_->eeprom();
  std::mt19937 random(10);  // fixed: the same kill points every run
  for (int trial = 0; trial < 8; trial++) {
    std::remove((dir() + "/capture.bin").c_str());
    write_bytes(dir() + "/eeprom.bin", factory);
    const uint64_t kill_at = random() % data.size();
    SCOPED_TRACE("killed once capture.bin held " + std::to_string(kill_at) + " bytes");
    const Child sender = start(pxsend(file), scratch_.path);
    watch(sender, [&] { return file_size(dir() + "/capture.bin") >= kill_at; });
    kill(sender.pid, SIGKILL);
    wait_for(sender);

    const Bytes taken = capture();
    EXPECT_TRUE(is_prefix(taken, data)) << taken.size() << " bytes";
    const Bytes eeprom = printer_->eeprom();
    ASSERT_EQ(eeprom.size(), EEPROM_BYTES);
    // Every write in the capture is in the EEPROM; at most the one after it
    // was carried out and not yet captured.
    const size_t frame_length = 12;
    const Bytes upto = replay_eeprom_writes(factory, taken);
    const size_t next = std::min(data.size(), taken.size() + 6997 + frame_length);
    const Bytes with_next = replay_eeprom_writes(factory, Bytes(data.begin(), data.begin() + next));
    EXPECT_TRUE(eeprom == upto || eeprom == with_next);

    // The next program finds no temporary file left, whatever the kill hit.
    write_bytes(dir() + "/.eeprom.bin.tmp-Ab12Cd", {1, 2, 3});
    printer_->reopen();
    EXPECT_EQ(temp_files(dir()), std::vector<std::string>{});
    printer_->close();
  }
}

// svcprog killed while it waits for a key after choosing a destination:
// every command it sent is in capture.bin, and the EEPROM is what they make
// of it.
TEST_F(VirtualPortTest, SvcprogKilledAtAKeyWaitLeavesEveryCommandItSent) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  const Bytes factory = printer_->eeprom();
  TmuxSession t(bin("svcprog"), {"SVC_PRINTER_DIR=" + dir(), "SVC_PAUSE_SCALE=0"});
  ASSERT_TRUE(t.wait_for("Please select the model name."));
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("Select the destination."));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Do you start the Service Program ?"));
  const std::string holder = read_file_text(dir() + "/printer.lock");
  ASSERT_EQ(holder.rfind("svcprog ", 0), 0u) << holder;
  kill(std::stoi(holder.substr(8)), SIGKILL);
  t.wait_exit();

  EXPECT_GE(printer_->params(0x42).size(), 10u);
  EXPECT_EQ(replay_eeprom_writes(factory, capture()), printer_->eeprom());
  printer_->reopen();  // the next program takes it
  EXPECT_EQ(temp_files(dir()), std::vector<std::string>{});
  printer_->close();
}

// svcprog on a directory it cannot write: the destination's EEPROM writes
// fail, and svcprog ends at the first with the terminal restored, status 1
// and one line, never showing the destination as written.
TEST_F(VirtualPortTest, SvcprogOnAReadOnlyDirectoryEndsWithStatusOne) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  std::string command = bin("svcprog");
  if (geteuid() == 0) {  // root writes anywhere: svcprog runs as nobody
    for (const auto& e : fs::directory_iterator(dir())) chown(e.path().c_str(), 65534, 65534);
    chown(dir().c_str(), 65534, 65534);
    command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
  }
  chmod(dir().c_str(), 0500);
  const Bytes eeprom = printer_->eeprom();
  TmuxSession t(command, {"SVC_PRINTER_DIR=" + dir(), "SVC_PAUSE_SCALE=0"});
  ASSERT_TRUE(t.wait_for("Please select the model name."));
  t.keys("Down Enter");
  ASSERT_TRUE(t.wait_for("Select the destination."));
  t.keys("Enter");
  EXPECT_EQ(t.wait_exit(), 1);
  chmod(dir().c_str(), 0700);
  EXPECT_EQ(t.pane_format("#{alternate_on}"), "0");
  std::string screen = t.screen();
  screen.erase(std::remove(screen.begin(), screen.end(), '\n'), screen.end());
  EXPECT_NE(screen.find("svcprog: the virtual printer's state was not kept: " + dir() +
                        "/eeprom.bin: cannot create a temporary file beside: Permission denied "
                        "(the EEPROM change is lost)"),
            std::string::npos)
      << t.screen();
  EXPECT_EQ(printer_->eeprom(), eeprom);
}

// ---- unsafe state directories -----------------------------------------------

void replace_by_link(const std::string& target, const std::string& path) {
  std::remove(path.c_str());
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
}

void replace_by_hard_link(const std::string& target, const std::string& path) {
  std::remove(path.c_str());
  ASSERT_EQ(link(target.c_str(), path.c_str()), 0);
}

TEST_F(VirtualPortTest, UnsafeStateIsRefusedWithOneLine) {
  const std::string target = scratch_.path + "/someone-elses-file";
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> make;
    const char* said;  // in the one line on standard error
  };
  const Case cases[] = {
      {"a directory writable by all", [](const std::string& d) { chmod(d.c_str(), 0777); },
       "writable by others (mode 0777)"},
      {"a shared temporary directory", [](const std::string& d) { chmod(d.c_str(), 01777); },
       "writable by others (mode 1777)"},
      {"capture.bin a link", [&](const std::string& d) { replace_by_link(target, d + "/capture.bin"); },
       "capture.bin: a symbolic link where a state file should be; refused"},
      {"printer.log a link", [&](const std::string& d) { replace_by_link(target, d + "/printer.log"); },
       "printer.log: a symbolic link"},
      {"printer.lock a link", [&](const std::string& d) { replace_by_link(target, d + "/printer.lock"); },
       "printer.lock: a symbolic link"},
      {"eeprom.bin a link", [&](const std::string& d) { replace_by_link(target, d + "/eeprom.bin"); },
       "eeprom.bin: a symbolic link"},
      // A hard link: the other name's file would be truncated or written to.
      {"printer.lock a hard link", [&](const std::string& d) { replace_by_hard_link(target, d + "/printer.lock"); },
       "printer.lock: 2 links to one file (a hard link shares it with another name); refused"},
      {"capture.bin a hard link", [&](const std::string& d) { replace_by_hard_link(target, d + "/capture.bin"); },
       "capture.bin: 2 links to one file"},
      {"printer.log a hard link", [&](const std::string& d) { replace_by_hard_link(target, d + "/printer.log"); },
       "printer.log: 2 links to one file"},
      {"eeprom.bin a hard link", [&](const std::string& d) { replace_by_hard_link(target, d + "/eeprom.bin"); },
       "eeprom.bin: 2 links to one file"},
      {"eeprom.bin a FIFO", [](const std::string& d) {
         std::remove((d + "/eeprom.bin").c_str());
         mkfifo((d + "/eeprom.bin").c_str(), 0600);
       }, "eeprom.bin: not a regular file; refused"},
      {"eeprom.bin of 1 GiB", [](const std::string& d) {
         (void)!truncate((d + "/eeprom.bin").c_str(), 1 << 30);
       }, "eeprom.bin: 1073741824 bytes, an EEPROM image is exactly 256"},
      {"printer.conf of 1 GiB", [](const std::string& d) {
         (void)!truncate((d + "/printer.conf").c_str(), 1 << 30);
       }, "printer.conf: 1073741824 bytes, more than the 65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();  // a fresh printer directory
    write_bytes(target, {'m', 'i', 'n', 'e'});
    c.make(dir());
    const Ended e = run(pxsend(spool(text(100))), scratch_.path);
    EXPECT_EQ(e.status, 2);
    EXPECT_NE(e.err.find(c.said), std::string::npos) << e.err;
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
    EXPECT_EQ(read_file_text(target), "mine");
    chmod(dir().c_str(), 0700);
  }
}

// ---- failures end with status 1 ---------------------------------------------

TEST_F(VirtualPortTest, StateThatCannotBeKeptEndsTheSenderWithStatusOne) {
  // A disk that fills up: the file-size limit stops capture.bin.
  Launch full = pxsend(spool(text(300000)));
  full.file_limit = 100000;
  const Ended e = run(full, scratch_.path);
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.err.find("pxsend: the virtual printer's state was not kept: " + dir() +
                       "/capture.bin: cannot append: File too large"),
            std::string::npos)
      << e.err;
  EXPECT_TRUE(is_prefix(capture(), text(300000)));

  // A directory that cannot be written: the EEPROM write is lost, and said,
  // and eeprom.bin stays as it was.
  SetUp();
  const Bytes eeprom = printer_->eeprom();
  Launch read_only = pxsend(spool(service_frame(0x42, {0x24, 0x5A})));
  if (geteuid() == 0) {  // root writes anywhere: the sender runs as nobody
    read_only.uid = 65534;
    for (const auto& e : fs::directory_iterator(dir())) chown(e.path().c_str(), 65534, 65534);
    chown(dir().c_str(), 65534, 65534);
    chmod(scratch_.path.c_str(), 0755);
    chmod((scratch_.path + "/data.spl").c_str(), 0644);
    // The sender nobody runs is a copy in the test's own directory: the
    // checkout may be out of nobody's reach (a clone in root's home).
    const std::string sender = scratch_.path + "/pxsend";
    fs::copy_file(bin("pxsend"), sender, fs::copy_options::overwrite_existing);
    chmod(sender.c_str(), 0755);
    read_only.args[0] = sender;
  }
  chmod(dir().c_str(), 0500);
  const Ended ro = run(read_only, scratch_.path);
  chmod(dir().c_str(), 0700);
  EXPECT_EQ(ro.status, 1);
  EXPECT_NE(ro.err.find("eeprom.bin: cannot create a temporary file beside: Permission denied "
                        "(the EEPROM change is lost)"),
            std::string::npos)
      << ro.err;
  EXPECT_EQ(printer_->eeprom(), eeprom);
}

// A file under one chunk of the capture is kept only as the sender closes
// the port: what cannot be kept then is said, in one line, and is status 1.
TEST_F(VirtualPortTest, StateLostAsTheSenderEndsIsStatusOne) {
  struct Case {
    const char* what;
    std::function<void(Launch*)> make;
    const char* said;  // after "...state was not kept: "; %s the printer's directory
  };
  const Case cases[] = {
      {"pages a FIFO", [this](Launch*) { mkfifo((dir() + "/pages").c_str(), 0600); },
       "page lost: %s/pages: not a directory"},
      {"a file size limit below the capture", [](Launch* l) { l->file_limit = 20000; },
       "%s/capture.bin: cannot append: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Launch l = pxsend(spool(text(30000, 0, '\n')));
    c.make(&l);
    const Ended e = run(l, scratch_.path);
    EXPECT_EQ(e.status, 1);
    std::string said = c.said;
    said.replace(said.find("%s"), 2, dir());
    EXPECT_NE(e.err.find("pxsend: the virtual printer's state was not kept: " + said), std::string::npos)
        << e.err;
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
  }
}

// A disk that is full: the printer's directory on a tmpfs of 60 KiB, in a
// mount namespace of the sender's own (skipped where none can be made).
TEST_F(VirtualPortTest, AFullDiskIsStatusOne) {
  if (std::system("unshare -rm mount -t tmpfs -o size=60k none / >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
  const std::string on = scratch_.path + "/disk";
  ASSERT_EQ(mkdir(on.c_str(), 0700), 0);
  const std::string script = "mount -t tmpfs -o size=60k none '" + on + "' && mkdir -m 700 '" + on +
                             "/p' && exec " + bin("pxsend") + " '" + spool(text(30000, 0, '\n')) + "'";
  const Launch full = {{"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script},
                       {"SVC_PRINTER_DIR=" + on + "/p", "SVC_PAUSE_SCALE=0"}};
  const Ended e = run(full, scratch_.path);
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.err.find("pxsend: the virtual printer's state was not kept: "), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("No space left on device"), std::string::npos) << e.err;
}

}  // namespace

namespace {

// Whenever the program waits, what the printer took is on disk: bytes of
// less than a chunk, and the sheet they print in progress.
TEST(WaitHook, APauseKeepsWhatThePrinterTook) {
  clock_set_pause_scale(0);
  TestPrinter printer('B');
  const std::string line = "a line that stays on the sheet\r\n";
  for (char c : line) ASSERT_FALSE(bios_printer(0, static_cast<uint8_t>(c)) & BIOS_TIME_OUT);
  EXPECT_TRUE(printer.capture().empty()) << "not a chunk yet, nor a frame";
  pause_ms(1);
  EXPECT_EQ(read_file_text(printer.dir() + "/capture.bin"), line);
  EXPECT_NE(read_file_text(printer.dir() + "/page-in-progress.txt"), "");
}

}  // namespace
