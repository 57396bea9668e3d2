// What a real parallel port costs, measured on this machine and counted on
// the ppdev model: the price of one system call of the ioctl kind, beside
// the cheapest system call as the reference, and the ioctls and protocol
// time of an EEPROM read, a check-pattern series and a 30 KB spool file sent
// over the real-port backend (the model is linked in; the reference calls
// go to the kernel directly, past it).
//
// Counters of the operations: ioctls per operation, forward bytes and
// reply bytes per operation, and virtual_ms: the pauses the protocol
// demands plus 1 µs per register access (an ISA I/O cycle).  A real port
// then costs about virtual_ms + ioctls x (one system call).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "adjust/head_gap.h"
#include "commands/command_table.h"
#include "commands/operations.h"
#include "console/keys.h"
#include "link/forward.h"
#include "model/model_table.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "platform/port_devices.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"
#include "pxsend/sender.h"

namespace {

// ---- the system call ------------------------------------------------------

void BM_SyscallGetppid(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(syscall(SYS_getppid));
}
BENCHMARK(BM_SyscallGetppid);

// An ioctl the device does not know: the kernel looks the file up, finds
// no handler and returns ENOTTY, as cheap as an ioctl gets.
void BM_IoctlUnknownOnDevNull(benchmark::State& state) {
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (auto _ : state) benchmark::DoNotOptimize(syscall(SYS_ioctl, fd, 0x7099UL, nullptr));
  close(fd);
}
BENCHMARK(BM_IoctlUnknownOnDevNull);

// An ioctl that does a little work and copies an int out, as PPRSTATUS does.
void BM_IoctlFionreadOnPipe(benchmark::State& state) {
  int fds[2];
  if (pipe(fds) != 0) return state.SkipWithError("no pipe");
  int pending = 0;
  for (auto _ : state) benchmark::DoNotOptimize(syscall(SYS_ioctl, fds[0], FIONREAD, &pending));
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_IoctlFionreadOnPipe);

// ---- operations over the model --------------------------------------------

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sum of one key over the lines of a counts file.
double total(const std::string& counts, const std::string& key) {
  double sum = 0;
  for (size_t at = 0; (at = counts.find(" " + key + "=", at)) != std::string::npos; at++)
    sum += std::atof(counts.c_str() + at + key.size() + 2);
  return sum;
}

// Runs `operation` over the real-port backend on the model once per
// iteration (the port opened and closed around it, the clock at 0, `keys`
// for its waits), and reports the counts per operation.
void over_model(benchmark::State& state, uint16_t address, const std::function<void()>& operation,
                std::initializer_list<uint16_t> keys = {}) {
  ScratchDir printer, work;
  std::ofstream(printer.path + "/printer.conf") << "model = B\n";
  setenv("SVC_PRINTER_DIR", printer.path.c_str(), 1);
  setenv("PPDEV_MODEL_DEVICE", "/dev/parport0", 1);
  const std::string counts_path = work.path + "/counts";
  setenv("PPDEV_MODEL_COUNTS", counts_path.c_str(), 1);
  ModelCode = MODEL_B;
  personalize_commands();
  double virtual_ms = 0;
  for (auto _ : state) {
    Scenario s;
    s.keys(keys);
    std::string error;
    std::unique_ptr<PortDevice> device = open_ppdev_port("/dev/parport0", &error);
    if (!device) return state.SkipWithError(error.c_str());
    port_use(std::move(device), address);
    read_lpt_base();
    s.run(operation);  // to its end, or to a wait for a key after the script
    virtual_ms += clock_now_us() / 1000.0;
    port_close();
  }
  unsetenv("PPDEV_MODEL_COUNTS");
  const std::string counts = read_text(counts_path);
  const double n = static_cast<double>(state.iterations());
  const double ioctls = total(counts, "forward_ioctls") + total(counts, "reverse_ioctls") +
                        total(counts, "setup_ioctls");
  state.counters["ioctls"] = ioctls / n;
  state.counters["forward_bytes"] = total(counts, "forward_bytes") / n;
  state.counters["reply_bytes"] = total(counts, "reply_nibbles") / 2 / n;
  state.counters["fwd_ioctls/byte"] =
      total(counts, "forward_ioctls") / std::max(1.0, total(counts, "forward_bytes"));
  state.counters["rev_ioctls/byte"] =
      total(counts, "reverse_ioctls") / std::max(1.0, total(counts, "reply_nibbles") / 2);
  state.counters["virtual_ms"] = virtual_ms / n;
}

void BM_EepromReadOverModel(benchmark::State& state) {
  over_model(state, 0, [] { benchmark::DoNotOptimize(eeprom_read(0x41)); });
}
BENCHMARK(BM_EepromReadOverModel)->Unit(benchmark::kMillisecond);

// The head gap series as the technician prints it: the first item of the
// menu, confirmed; the run stops at the menu's next wait for a key.
void BM_HeadGapSeriesOverModel(benchmark::State& state) {
  over_model(state, 0, head_gap_adjustment, {KEY_ENTER, KEY_ENTER});
}
BENCHMARK(BM_HeadGapSeriesOverModel)->Unit(benchmark::kMillisecond);

// 30 KB of text sent as pxsend sends a spool file, block by block.
void BM_SpoolFile30KBOverModel(benchmark::State& state) {
  std::vector<uint8_t> data(30 * 1024);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>('A' + i % 26);
  over_model(state, SENDER_PORT, [&data] {
    for (size_t at = 0; at < data.size(); at += BLOCK_SIZE) send_block(data.data() + at, BLOCK_SIZE);
  });
}
BENCHMARK(BM_SpoolFile30KBOverModel)->Unit(benchmark::kMillisecond);

}  // namespace
