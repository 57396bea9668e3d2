// The renderer's costs, side by side with their references in one run:
//   - a full A4 page of check patterns, from the print data's bytes through
//     the parser to the PNG file (and how large that file is);
//   - one kilobyte of each hostile input (hostile_bytes_fixture.h), which
//     must take at most 20 ms, against a kilobyte of plain text;
//   - packing a page's rows for the PNG: the sheet's bit planes against the
//     byte-per-pixel loop pages were packed with before;
//   - putting out a sheet with one line on it (the PNG and its safe write),
//     with and without the page counter, and that page's safe write alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "vprinter/hostile_bytes_fixture.h"
#include "vprinter/language.h"
#include "testing/pattern_bytes_fixture.h"
#include "vprinter/render.h"
#include "vprinter/sheet.h"
#include "vprinter/state.h"

namespace fs = std::filesystem;
using namespace pattern_bytes;

namespace {

struct NullSink : LanguageSink {
  void service_frame(const uint8_t*, size_t) override {}
  void id_request() override {}
  void unknown_command(const std::string&) override {}
};

// A directory of this run's own (mkdtemp), removed at exit: benchmarks run
// at the same time do not put out pages into, or remove, each other's.
struct ScratchRoot {
  std::string path;
  ScratchRoot() {
    std::string name = (fs::temp_directory_path() / "render_bench.XXXXXX").string();
    if (!mkdtemp(name.data())) {
      perror("render_bench: mkdtemp");
      exit(1);
    }
    path = name;
  }
  ~ScratchRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string scratch(const char* name) {
  static const ScratchRoot root;
  const std::string dir = root.path + "/" + name;
  fs::remove_all(dir);
  return dir;
}

// Feeds `data` to a fresh renderer and finishes it, the finish untimed when
// `state` is given; the pages it put out.  A `counter` file keeps the page
// numbers as the programs keep them.
size_t render(const std::string& dir, const Bytes& data, benchmark::State* state = nullptr,
              const std::string& counter = "") {
  RenderSetup setup;
  setup.pages_dir = dir;
  setup.counter_file = counter;
  PageRenderer engine(setup);
  NullSink sink;
  LanguageParser parser(&sink);
  parser.set_engine(&engine);
  for (uint8_t byte : data) parser.feed(byte);
  if (state) state->PauseTiming();
  engine.finish(nullptr);
  if (state) state->ResumeTiming();
  return engine.pages().size();
}

// The bi-directional series and four head gap patterns: about 10 of the
// sheet's 11 printable inches, then a form feed.
Bytes full_page() {
  Bytes page;
  for (int v : {-4, 0, 4}) {
    Bytes p = bid_fast_pattern(v);
    page.insert(page.end(), p.begin(), p.end());
  }
  for (int v : {-2, 0, 2}) {
    Bytes p = bid_200_pattern(v);
    page.insert(page.end(), p.begin(), p.end());
  }
  for (int v : {-2, 0, 2, 4}) {
    Bytes p = gap_200_pattern(v);
    page.insert(page.end(), p.begin(), p.end());
  }
  page.push_back(0x0C);
  return page;
}

void BM_RenderCheckPatternPage(benchmark::State& state) {
  const std::string dir = scratch("render_bench");
  const Bytes data = full_page();
  uintmax_t bytes = 0;
  for (auto _ : state) {
    render(dir, data);
    state.PauseTiming();
    bytes = fs::file_size(dir + "/page-0001.png");
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderCheckPatternPage)->Unit(benchmark::kMillisecond);

// One kilobyte of a hostile input; the reference is a kilobyte of text lines.
// The sheet left in the printer at the end is put out untimed (its cost is
// BM_PutOutOneLineSheet's); sheets the data themselves put out are timed.
void BM_RenderKilobyte(benchmark::State& state, Bytes (*make)(size_t)) {
  const std::string dir = scratch("render_bench_kib");
  const Bytes data = make(1024);
  size_t pages = 0;
  for (auto _ : state) {
    pages = render(dir, data, &state);
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
Bytes text_lines(size_t n) {
  Bytes b;
  while (b.size() < n) put_text(b, "The quick brown fox jumps over the lazy dog.\r\n");
  return b;
}
BENCHMARK_CAPTURE(BM_RenderKilobyte, reference_text_lines, text_lines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderKilobyte, replay_short_rows, hostile_bytes::replay_short)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderKilobyte, replay_tall_rows, hostile_bytes::replay_tall)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderKilobyte, new_rows, hostile_bytes::new_rows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderKilobyte, head_overflow, hostile_bytes::head_overflow)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderKilobyte, text_off_sheet, hostile_bytes::text_off_sheet)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderKilobyte, truncated, hostile_bytes::truncated)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderKilobyte, sheets, hostile_bytes::sheets)->Unit(benchmark::kMillisecond);

// An A4 sheet with one ink on every fourth pixel of every row, each row
// one pixel off the row above: what packing costs on a page full of
// drawings.
constexpr int A4_WIDTH = 5952, A4_HEIGHT = 8418;

// The reference: the loop pages were packed with, one byte per pixel in.
void BM_PackRowsBytePerPixel(benchmark::State& state) {
  std::vector<uint8_t> pixels(static_cast<size_t>(A4_WIDTH) * A4_HEIGHT, 0);
  for (int y = 0; y < A4_HEIGHT; ++y)
    for (int x = y % 2; x < A4_WIDTH; x += 4) pixels[static_cast<size_t>(y) * A4_WIDTH + x] = 1;
  std::vector<uint8_t> row((A4_WIDTH + 1) / 2);
  for (auto _ : state) {
    const uint8_t* src = pixels.data();
    for (int y = 0; y < A4_HEIGHT; ++y, src += A4_WIDTH) {
      for (int x = 0; x < A4_WIDTH; x += 2) {
        uint8_t hi = src[x] & 0x0F;
        uint8_t lo = x + 1 < A4_WIDTH ? (src[x + 1] & 0x0F) : 0;
        row[x / 2] = static_cast<uint8_t>(hi << 4 | lo);
      }
      benchmark::DoNotOptimize(row.data());
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_PackRowsBytePerPixel)->Unit(benchmark::kMillisecond);

void BM_PackRowsSheet(benchmark::State& state) {
  Sheet sheet(A4_WIDTH, A4_HEIGHT);
  for (int y = 0; y < A4_HEIGHT; ++y)
    for (int x = y % 2; x < A4_WIDTH; x += 4) sheet.fill(x, x + 1, y, y + 1, 1);
  std::vector<uint8_t> row((A4_WIDTH + 1) / 2);
  for (auto _ : state) {
    for (int y = 0; y < A4_HEIGHT; ++y) {
      benchmark::DoNotOptimize(sheet.pack_row(y, row.data()));
      benchmark::DoNotOptimize(row.data());
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_PackRowsSheet)->Unit(benchmark::kMillisecond);

// What one sheet put out costs at the least: one line of text, a form feed;
// and so with the page counter the programs keep, a second safe write for
// each page.
Bytes one_line_sheet() {
  Bytes data;
  put_text(data, "one line");
  data.push_back(0x0C);
  return data;
}

void BM_PutOutOneLineSheet(benchmark::State& state, bool counted) {
  const std::string dir = scratch("render_bench_sheet");
  const std::string counter = counted ? scratch("render_bench_counter") : "";
  const Bytes data = one_line_sheet();
  for (auto _ : state) {
    render(dir, data, nullptr, counter);
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK_CAPTURE(BM_PutOutOneLineSheet, no_counter, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PutOutOneLineSheet, page_counter, true)->Unit(benchmark::kMillisecond);

// The part of BM_PutOutOneLineSheet that is the safe write alone (a file
// beside the page, fsync, rename, the directory's fsync): that sheet's PNG,
// made once, written again and again.
void BM_SafeWriteOfOneLineSheet(benchmark::State& state) {
  const std::string dir = scratch("render_bench_write");
  render(dir, one_line_sheet());
  std::ifstream in(dir + "/page-0001.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string path = dir + "/page.png";
  for (auto _ : state) {
    std::string error;
    const bool ok = write_file_safely(
        path, 0644, true, [&](int fd, std::string*) { return write_all(fd, png.data(), png.size()); },
        &error);
    if (!ok) state.SkipWithError(error.c_str());
  }
  state.counters["page_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_SafeWriteOfOneLineSheet)->Unit(benchmark::kMillisecond);

}  // namespace
