// The sender's way into the virtual printer, side by side with what the
// same bytes cost when simply appended to a file: the fast path (a run of
// bytes per port call) against the reference of 64 KiB writes and one
// fsync, and the register path for scale.  Each run sends the bytes the
// way pxsend does (send_block, one block at a time) into a scratch printer
// with its page renderer.
//
// The text prints in lines of 80 that carriage returns put over each other
// (after the first hundred lines or so the renderer finds every glyph drawn
// in its place already), so the figure is the port, the parser and the
// capture, for as many bytes as the reference; with line feeds the pages it
// fills (one every ~5 KB) cost what the renderer costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port.h"
#include "pxsend/sender.h"
#include "testing/test_printer.h"
#include "vprinter/port_virtual.h"
#include "vprinter/printer.h"
#include "platform/shell.h"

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
BENCHMARK(BM_PxsendFastPath)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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

// 10 MiB of 0x00 as pxsend sends it: printer.log stays a few lines.
void BM_PxsendZerosLogSize(benchmark::State& state) {
  const std::vector<uint8_t> data(10 * MIB, 0x00);
  std::string log;
  for (auto _ : state) {
    state.PauseTiming();
    TestPrinter printer('B');
    printer.close();
    std::remove((printer.dir() + "/printer.log").c_str());
    std::string error;
    port_use(open_virtual_port(&error), SENDER_PORT);
    state.ResumeTiming();
    for (size_t at = 0; at < data.size(); at += BLOCK_SIZE)
      if (send_block(data.data() + at, BLOCK_SIZE) != SendOutcome::SENT) state.SkipWithError("not sent");
    port_close(&error);
    const std::vector<uint8_t> bytes = read_file_bytes(printer.dir() + "/printer.log");
    log.assign(bytes.begin(), bytes.end());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["printer.log bytes"] = static_cast<double>(log.size());
}
BENCHMARK(BM_PxsendZerosLogSize)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Peak memory of the pxsend program: a child, traced only so that it stops
// at its exit, when its peak resident set (VmHWM) is read from /proc.
// (wait4's ru_maxrss would count the pages of this benchmark that the
// child had between fork and exec.)  What the page renderer holds for its
// sheet is part of the figure.
std::string pxsend_program() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir(self, n > 0 ? static_cast<size_t>(n) : 0);
  dir.erase(dir.rfind('/'));
  return dir + "/../bin/pxsend";
}

void make_file(const std::string& path, int kind, size_t size) {
  std::ofstream out(path, std::ios::binary);
  if (kind == 0) {  // 0x00, sparse
    out.close();
    if (truncate(path.c_str(), static_cast<off_t>(size)) != 0) std::abort();
    return;
  }
  std::mt19937 random(7);
  std::vector<uint8_t> block(MIB < size ? MIB : size);
  for (size_t done = 0; done < size; done += block.size()) {
    for (size_t i = 0; i < block.size(); i++)
      block[i] = kind == 1 ? static_cast<uint8_t>('!' + (done + i) * 7 % 94) : static_cast<uint8_t>(random());
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
}

// VmHWM in KiB of the traced child `pid` as it exits; -1 unless it ran
// and ended with status 0.
long peak_at_exit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;  // at its exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  long peak = -1;
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int pass = WSTOPSIG(status);
    if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
      pass = 0;
    }
    ptrace(PTRACE_CONT, pid, nullptr, pass);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

void BM_PxsendPeakMemory(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const size_t size = static_cast<size_t>(state.range(1)) * 1024;
  ScratchDir dir;
  const std::string file = dir.path + "/data.spl";
  make_file(file, kind, size);
  long peak_kb = 0;
  for (auto _ : state) {
    const std::string printer = dir.path + "/printer";
    const pid_t pid = fork();
    if (pid == 0) {
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);  // stops at the exec below
      setenv("SVC_PRINTER_DIR", printer.c_str(), 1);
      setenv("SVC_PAUSE_SCALE", "0", 1);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      const std::string program = pxsend_program();
      execl(program.c_str(), "pxsend", file.c_str(), static_cast<char*>(nullptr));
      exec_failed(program.c_str());
    }
    peak_kb = peak_at_exit(pid);
    if (peak_kb < 0) state.SkipWithError("pxsend failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["peak RSS MB"] = static_cast<double>(peak_kb) / 1024;
}
// The reference: 1 KiB of text, what pxsend holds for any file.  Then
// 1 GiB of 0x00 and 1 GiB of text (one line, off the sheet after 80
// characters).  Random bytes hold a form feed every 256 bytes or so, a page
// each: 1 GiB of them would put out some four million pages, so they are
// measured at two sizes to show that the peak does not grow with the size.
BENCHMARK(BM_PxsendPeakMemory)
    ->ArgNames({"kind", "KiB"})
    ->Args({1, 1})
    ->Args({0, 1 << 20})
    ->Args({1, 1 << 20})
    ->Args({2, 256})
    ->Args({2, 2048})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Text in lines one under the other: a page every ~5 KB, the renderer's cost.
void BM_PxsendFastPathFillingPages(benchmark::State& state) {
  send_all(state, text(state.range(0) * MIB, '\n'), true);
}
BENCHMARK(BM_PxsendFastPathFillingPages)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
