// The sender's throughput into the virtual printer: bytes per second of
// wall time, and the port accesses it spends per byte (status reads, and
// all accesses, each of which takes about 1 µs on an ISA port).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port.h"
#include "pxsend/sender.h"
#include "testing/test_printer.h"
#include "vprinter/port_virtual.h"

namespace {

// The virtual printer, with its register accesses counted.
class CountingPort : public PortDevice {
 public:
  explicit CountingPort(std::unique_ptr<PortDevice> inner) : inner_(std::move(inner)) {}
  uint8_t read(int reg) override {
    reads++;
    return inner_->read(reg);
  }
  void write(int reg, uint8_t value) override {
    writes++;
    inner_->write(reg, value);
  }
  uint16_t base() const override { return inner_->base(); }
  void release() override { inner_->release(); }
  bool reclaim(std::string* error) override { return inner_->reclaim(error); }

  long reads = 0;
  long writes = 0;

 private:
  std::unique_ptr<PortDevice> inner_;
};

void BM_SendMegabyteToVirtualPrinter(benchmark::State& state) {
  clock_set_pause_scale(0);
  TestPrinter printer('B');  // a scratch state directory
  printer.close();
  std::string error;
  auto device = std::make_unique<CountingPort>(open_virtual_port(&error));
  CountingPort* counts = device.get();
  port_use(std::move(device), SENDER_PORT);

  // Text bytes: the printer's parser takes them without complaint.
  std::vector<uint8_t> data(MEGABYTE);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>('A' + i % 26);
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += BLOCK_SIZE)
      if (send_block(data.data() + at, BLOCK_SIZE) != SendOutcome::SENT) state.SkipWithError("not sent");
  }
  const double bytes = static_cast<double>(state.iterations()) * MEGABYTE;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["reads/byte"] = counts->reads / bytes;
  state.counters["accesses/byte"] = (counts->reads + counts->writes) / bytes;
  port_close();
}
BENCHMARK(BM_SendMegabyteToVirtualPrinter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
