// The sender's way into the virtual printer, side by side with what the
// same bytes cost when simply appended to a file: the fast path (a run of
// bytes per port call) against the reference of 64 KiB writes and one
// fsync, and the register path for scale.  Each run sends the bytes the
// way pxsend does (send_block, one block at a time) into a scratch printer
// with its page renderer.
//
// The text prints in lines of 80 that carriage returns put over each other,
// so the figure is the port, the parser and the capture; with line feeds
// the pages it fills (one every ~5 KB) cost what the renderer costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port.h"
#include "platform/port_devices.h"
#include "platform/test_printer.h"
#include "pxsend/sender.h"
#include "vprinter/printer.h"

namespace {

constexpr size_t MIB = 1024 * 1024;
constexpr size_t APPEND_BYTES = 64 * 1024;

std::vector<uint8_t> text(size_t size, uint8_t line_end) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; i++)
    b[i] = i % 81 == 80 ? line_end : static_cast<uint8_t>('!' + (i * 7) % 94);
  return b;
}

// The virtual printer without its fast path: every byte through the
// registers, as before.
class RegistersOnly : public PortDevice {
 public:
  explicit RegistersOnly(std::unique_ptr<PortDevice> inner) : inner_(std::move(inner)) {}
  uint8_t read(int reg) override { return inner_->read(reg); }
  void write(int reg, uint8_t value) override { inner_->write(reg, value); }
  uint16_t base() const override { return inner_->base(); }
  void release() override { inner_->release(); }
  bool reclaim(std::string* error) override { return inner_->reclaim(error); }
  bool close(std::string* error) override { return inner_->close(error); }

 private:
  std::unique_ptr<PortDevice> inner_;
};

void send_all(benchmark::State& state, const std::vector<uint8_t>& data, bool fast) {
  clock_set_pause_scale(0);
  for (auto _ : state) {
    state.PauseTiming();
    TestPrinter printer('B');  // a scratch state directory
    printer.close();
    std::string error;
    std::unique_ptr<PortDevice> device = open_virtual_port(&error);
    if (!fast) device = std::make_unique<RegistersOnly>(std::move(device));
    port_use(std::move(device), SENDER_PORT);
    state.ResumeTiming();
    for (size_t at = 0; at < data.size(); at += BLOCK_SIZE)
      if (send_block(data.data() + at, BLOCK_SIZE) != SendOutcome::SENT) state.SkipWithError("not sent");
    if (!port_close(&error)) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_AppendToFileReference(benchmark::State& state) {
  const std::vector<uint8_t> data = text(state.range(0) * MIB, '\r');
  ScratchDir dir;
  for (auto _ : state) {
    const int fd = open((dir.path + "/copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (size_t at = 0; at < data.size(); at += APPEND_BYTES)
      if (write(fd, data.data() + at, APPEND_BYTES) != static_cast<ssize_t>(APPEND_BYTES))
        state.SkipWithError("write");
    fsync(fd);
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_AppendToFileReference)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PxsendFastPath(benchmark::State& state) {
  send_all(state, text(state.range(0) * MIB, '\r'), true);
}
BENCHMARK(BM_PxsendFastPath)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PxsendRegisterPath(benchmark::State& state) {
  send_all(state, text(state.range(0) * MIB, '\r'), false);
}
BENCHMARK(BM_PxsendRegisterPath)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The device side alone: the printer's fast path with no page renderer
// (handshake, parser, capture.bin).
void BM_PrinterTakesRunsWithoutPages(benchmark::State& state) {
  const std::vector<uint8_t> data = text(state.range(0) * MIB, '\r');
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir dir;
    std::string error;
    std::unique_ptr<Printer> printer = Printer::open(dir.path, [] { return uint64_t{0}; }, &error);
    state.ResumeTiming();
    uint64_t accesses = 0;
    for (size_t at = 0; at < data.size(); at += BLOCK_SIZE)
      if (printer->take_run(data.data() + at, BLOCK_SIZE, CONTROL_NINIT | CONTROL_NSELECTIN, &accesses) !=
          BLOCK_SIZE)
        state.SkipWithError("not taken");
    if (!printer->close(&error)) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PrinterTakesRunsWithoutPages)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Text in lines one under the other: a page every ~5 KB, the renderer's cost.
void BM_PxsendFastPathFillingPages(benchmark::State& state) {
  send_all(state, text(state.range(0) * MIB, '\n'), true);
}
BENCHMARK(BM_PxsendFastPathFillingPages)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
