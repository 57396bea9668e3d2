// The port layer on a recording device: the BIOS printer service's register
// sequence, its time-out, the status byte it builds, the printer device's
// retries and output status, and the refusals of port_open_from_env.
#include "platform/port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "testing/scenario.h"
#include "vprinter/port_virtual.h"

namespace {

// Deliberately not 0x378, the base the virtual port reports, so a test can tell an address taken
// from the installed device from one that was assumed; the register test relies on 0x379 lying
// outside this port.
constexpr uint16_t BASE = 0x3BC;
constexpr uint8_t READY = STATUS_NBUSY | STATUS_NACK | STATUS_SELECT | STATUS_NFAULT;  // 0xD8

// One register access as the device saw it. The defaulted equality lets a whole log be compared
// with an expected sequence, so order, register and value must all match.
struct Access {
  char op;  // 'r' or 'w'
  int reg;
  uint8_t value;
  bool operator==(const Access&) const = default;
};

// Stands in for the hardware: it answers from `status` and appends each access to `log` in order.
// A test replaces `status` to play a printer that is busy, faulty or changes with time. Lending
// and taking back do nothing, since no real device is held.
class RecordingPort : public PortDevice {
 public:
  std::function<uint8_t()> status = [] { return READY; };
  std::vector<Access> log;
  long status_reads = 0;

  uint8_t read(int reg) override {
    // `status` is called for the status register alone; another register reads 0xFF and leaves
    // `status_reads` as it was.
    const uint8_t v = reg == PORT_STATUS ? status() : 0xFF;
    status_reads += reg == PORT_STATUS;
    log.push_back({'r', reg, v});
    return v;
  }
  void write(int reg, uint8_t value) override { log.push_back({'w', reg, value}); }
  uint16_t base() const override { return BASE; }
  void release() override {}
  bool reclaim(std::string*) override { return true; }

  // The data bytes latched by a strobe (nStrobe set, then cleared).
  std::vector<uint8_t> printed() const {
    // Replays the log, keeping the last data byte written, and takes that byte at each control
    // write with the nStrobe bit set. For 'Q', 0x0D, 0x0C the result is one 'Q': 0x0D has the bit,
    // 0x0C does not. A data byte without a strobe is not counted.
    std::vector<uint8_t> bytes;
    uint8_t data = 0;
    for (size_t i = 0; i < log.size(); i++) {
      if (log[i].op == 'w' && log[i].reg == PORT_DATA) data = log[i].value;
      if (log[i].op == 'w' && log[i].reg == PORT_CONTROL && (log[i].value & CONTROL_NSTROBE))
        bytes.push_back(data);
    }
    return bytes;
  }
};

// Ownership moves to the port layer, so the pointer returned is only borrowed: read the log
// through it before the port is closed or another device installed.
RecordingPort* install() {
  auto device = std::make_unique<RecordingPort>();
  RecordingPort* raw = device.get();
  port_use(std::move(device));
  return raw;
}

TEST(BiosPrinter, PrintsACharacterWithDataThenAStrobePulse) {
  Scenario s;
  RecordingPort* port = install();
  EXPECT_EQ(bios_lpt_base(), BASE);
  uint8_t status = 0;
  s.run([&status] { status = bios_printer(0, 'Q'); });
  // The order is the point: the printer is found ready before the data goes out, the data is on
  // the lines before the strobe, and a last status read supplies the byte returned.
  const std::vector<Access> expected = {
      {'r', PORT_STATUS, READY},  {'w', PORT_DATA, 'Q'},      {'w', PORT_CONTROL, 0x0D},
      {'w', PORT_CONTROL, 0x0C},  {'r', PORT_STATUS, READY},
  };
  EXPECT_EQ(port->log, expected);
  EXPECT_EQ(status, BIOS_NOT_BUSY | BIOS_SELECTED);
}

TEST(BiosPrinter, TimesOutOnAPrinterThatStaysBusyWithoutStrobing) {
  Scenario s;
  RecordingPort* port = install();
  port->status = [] { return uint8_t(READY & ~STATUS_NBUSY); };
  uint8_t status = 0;
  s.run([&status] { status = bios_printer(0, 'Q'); });
  EXPECT_EQ(status, BIOS_SELECTED | BIOS_TIME_OUT);
  EXPECT_TRUE(port->printed().empty());
  EXPECT_GE(s.end_time_ms(), 20000u);
  EXPECT_LT(s.end_time_ms(), 21000u);
  // The limit means more than 4 ms of virtual time between reads on average: 20,000 ms over 5,000
  // reads.
  EXPECT_LT(port->status_reads, 5000);  // paced, not spun
}

TEST(BiosPrinter, StatusByteAsThePcBiosBuildsIt) {
  struct Case {
    uint8_t reg;
    uint8_t bios;
  };
  // Each answer is the register with nAck and nFault inverted and the low three bits dropped, (reg
  // ^ 0x48) & 0xF8. For 0x78 that gives 0x30; for 0xDF, 0x97 and then 0x90.
  const Case cases[] = {
      {0xD8, 0x90},  // idle and ready: not busy, selected
      {0x98, 0xD0},  // nAck low: acknowledge
      {0xD0, 0x98},  // nFault low: I/O error
      {0x78, 0x30},  // busy, paper out, selected
      {0x00, 0x48},  // nothing on the lines: acknowledge and I/O error
      {0xDF, 0x90},  // the unused low bits are never reported
  };
  for (const Case& c : cases) {
    Scenario s;
    RecordingPort* port = install();
    port->status = [c] { return c.reg; };
    uint8_t status = 0;
    s.run([&status] { status = bios_printer(2, 0); });
    EXPECT_EQ(status, c.bios) << std::hex << int(c.reg);
  }
}

// Four accesses advance the clock by 4 us, yet only two reach the device: 0x379 belongs to another
// base, and BASE + 3 lies past the control register. An address nobody answers still costs its
// time.
TEST(Registers, EachAccessCostsOneMicrosecondAndOnlyThePortAnswers) {
  Scenario s;
  RecordingPort* port = install();
  s.run([] {
    const uint64_t before = clock_now_us();
    EXPECT_EQ(inportb(BASE + PORT_STATUS), READY);
    outportb(BASE + PORT_CONTROL, 0x0C);
    EXPECT_EQ(inportb(0x379), 0xFF);  // not this port
    outportb(BASE + 3, 0x00);
    EXPECT_EQ(clock_now_us() - before, 4u);
  });
  EXPECT_EQ(port->log.size(), 2u);
}

// A device without a fast path (a real port) has every byte of a run sent
// through the caller's register path, on the registers.
TEST(PortPutRun, ARealPortKeepsTheRegisterPath) {
  RecordingPort* port = install();
  // Static, so that the lambda below can count without capturing anything and still convert to a
  // plain function pointer. It keeps its value between runs of the test, hence the reset.
  static size_t calls;
  calls = 0;
  const auto register_path = [](const uint8_t* bytes, size_t count, uint16_t) -> size_t {
    calls++;
    for (size_t i = 0; i < count; i++) bios_printer(0, bytes[i]);
    return count;
  };
  // The zero byte shows that the run goes by its count and does not stop at a NUL.
  const uint8_t bytes[] = {'r', 'u', 'n', 0x00, 0x1B};
  EXPECT_EQ(port_put_run(bytes, sizeof bytes, BASE, register_path), sizeof bytes);
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(port->printed(), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
  port_close();
}

TEST(PrnWrite, PassesBytesUnchangedAndRetriesATimedOutByte) {
  Scenario s;
  RecordingPort* port = install();
  // Busy for 30 s of virtual time after the first byte: one BIOS time-out.
  uint64_t busy_until_us = 0;
  // Asked afresh at every status read, so the printer becomes ready by itself once the virtual
  // clock passes `busy_until_us`. At 0 it is ready from the start.
  port->status = [&busy_until_us] {
    return clock_now_us() < busy_until_us ? uint8_t(READY & ~STATUS_NBUSY) : READY;
  };
  s.run([&busy_until_us] {
    prn_write("A\n", 2);
    // The BIOS service gives up after about 20 s, so the first attempt at '\r' fails and the retry
    // succeeds some 10 s later. The byte must then appear once in the output, not twice.
    busy_until_us = clock_now_us() + 30'000'000;
    prn_printf("%s%c", "\r\x1b", 0x0C);
  });
  EXPECT_EQ(port->printed(), (std::vector<uint8_t>{'A', '\n', '\r', 0x1B, 0x0C}));
  EXPECT_GE(s.end_time_ms(), 30000u);
}

TEST(PrnWrite, APrinterThatNeverTakesTheByteEndsTheRun) {
  Scenario s;
  RecordingPort* port = install();
  port->status = [] { return uint8_t(READY & ~STATUS_NBUSY); };
  // The run ends inside prn_write, and the exit status 1 comes back through `run`. The 7 minutes
  // checked below are 420 s, some 21 time-outs of 20 s each.
  EXPECT_EQ(s.run([] { prn_write("A", 1); }), 1);
  EXPECT_TRUE(port->printed().empty());
  EXPECT_GE(s.end_time_ms(), 7u * 60 * 1000);
  EXPECT_NE(s.end_message().find("did not take data"), std::string::npos);
}

TEST(PrnOutputStatus, ReadyOnlyWhenNotBusySelectedWithPaperAndNoFault) {
  struct Case {
    uint8_t reg;
    uint8_t answer;
  };
  // Every row after the first changes a single line from READY, so a wrong answer points at the
  // line that caused it.
  const Case cases[] = {
      {READY, 0xFF},
      {READY & ~STATUS_NBUSY, 0x00},
      {READY & ~STATUS_SELECT, 0x00},
      {READY | STATUS_PERROR, 0x00},
      {READY & ~STATUS_NFAULT, 0x00},
      {READY & ~STATUS_NACK, 0xFF},  // an acknowledge in progress is no fault
  };
  for (const Case& c : cases) {
    Scenario s;
    RecordingPort* port = install();
    port->status = [c] { return c.reg; };
    // Neither of the two possible answers, so a call that never stored its result would fail the
    // comparison.
    uint8_t answer = 0x55;
    s.run([&answer] { answer = prn_output_status(); });
    EXPECT_EQ(answer, c.answer) << std::hex << int(c.reg);
  }
}

// On a machine without ppdev (an empty root for what the reasons read).
std::string open_error(const char* svc_port) {
  // Both settings are removed again before returning, so that they do not reach later tests. A
  // port that opens unexpectedly is closed and reported as "opened", which matches none of the
  // refusals.
  setenv("SVC_SYSTEM_ROOT", "/nonexistent-machine-root", 1);
  setenv("SVC_PORT", svc_port, 1);
  std::string error;
  const bool opened = port_open_from_env(0, &error);
  unsetenv("SVC_PORT");
  unsetenv("SVC_SYSTEM_ROOT");
  if (opened) port_close();
  return opened ? "opened" : error;
}

TEST(PortOpenFromEnv, RefusesWhatIsNoParallelPortWithAReason) {
  // An earlier test may have left its device installed; without this, the final check could not
  // show that the refused names installed nothing.
  port_close();
  EXPECT_EQ(open_error("parport0"),
            "SVC_PORT=parport0: expected 'virtual' or a parallel port device such as /dev/parport0");
  EXPECT_EQ(open_error("/dev/no-such-parport"),
            "SVC_PORT=/dev/no-such-parport: no such device: the ppdev driver must be loaded (sudo "
            "modprobe ppdev; list ppdev in /etc/modules-load.d/ to load it at every boot)");
  // This device exists and opens, so the refusal comes one step later than for a missing one: the
  // exclusive-access ioctl fails on it, and that error is turned into this reason.
  EXPECT_EQ(open_error("/dev/null"),
            "SVC_PORT=/dev/null: not a parallel port (a USB printer adapter offers no register "
            "access and cannot serve)");
  EXPECT_EQ(port_device(), nullptr);
}

TEST(PortOpenFromEnv, NamesTheGroupWhenPermissionIsDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens any file";
  char path[] = "/tmp/svc-port-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // With no permission bits even the file's owner is refused, which is why root, whom the bits do
  // not stop, skips the test.
  chmod(path, 0);
  EXPECT_EQ(open_error(path), std::string("SVC_PORT=") + path +
                                  ": permission denied: the port belongs to the group lp (sudo "
                                  "adduser $USER lp, then log in again)");
  unlink(path);
}

TEST(PortOpenFromEnv, TheVirtualPrinterSitsAtTheUsualBase) {
  char dir[] = "/tmp/svc-port-printer-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("SVC_PRINTER_DIR", dir, 1);
  // The port layer gets the virtual printer as a function, which has to be registered before the
  // opens below.
  port_set_virtual_backend(open_virtual_port);
  for (const char* name : {"virtual", ""}) {
    setenv("SVC_PORT", name, 1);
    std::string error;
    ASSERT_TRUE(port_open_from_env(0, &error)) << error;
    EXPECT_EQ(bios_lpt_base(), 0x378);
    EXPECT_EQ(bios_printer(2, 0) & (BIOS_NOT_BUSY | BIOS_SELECTED), BIOS_NOT_BUSY | BIOS_SELECTED);
    // Closing within the loop lets the printer save and go before the next pass opens the same
    // state directory.
    port_close();
  }
  unsetenv("SVC_PORT");
  std::string rm = std::string("rm -rf ") + dir;
  EXPECT_EQ(std::system(rm.c_str()), 0);
}

}  // namespace
