// The renderer's costs, side by side with their references in one run:
//   - a full A4 page of check patterns, from the print data's bytes through
//     the parser to the PNG file (and how large that file is);
//   - one kilobyte of each hostile input (hostile_bytes_fixture.h), which
//     must take at most 20 ms, against a kilobyte of plain text;
//   - packing a page's rows for the PNG: the sheet's bit planes against the
//     byte-per-pixel loop pages were packed with before;
//   - putting out a sheet with one line on it (the PNG and its safe write),
//     with and without the page counter, and that page's safe write alone;
//   - a page of text: drawing it, and putting it out as the page store does
//     beside the way pages were put out before (deflate level 3 with the
//     default strategy, each page and the counter synced as they go).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "vprinter/hostile_bytes_fixture.h"
#include "vprinter/language.h"
#include "testing/pattern_bytes_fixture.h"
#include "vprinter/page_store.h"
#include "vprinter/png.h"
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
              const std::string& counter = "", long max_pages = -1) {
  RenderSetup setup;
  setup.pages_dir = dir;
  setup.counter_file = counter;
  setup.max_pages = max_pages;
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

// Ten MiB of one line of text printed over itself (CR, no LF), fed to the
// parser byte by byte, as vprinter render fed a file before, and as it
// does now (runs of text at once, as the printer's fast path takes them).
void BM_RenderOverprintedText(benchmark::State& state, bool in_runs) {
  const std::string dir = scratch("render_bench_over");
  Bytes data;
  while (data.size() < (10u << 20)) put_text(data, "The quick brown fox jumps over the lazy dog.\r");
  for (auto _ : state) {
    RenderSetup setup;
    setup.pages_dir = dir;
    PageRenderer engine(setup);
    NullSink sink;
    LanguageParser parser(&sink);
    parser.set_engine(&engine);
    if (in_runs) {
      parser.feed_all(data.data(), data.size());
    } else {
      for (uint8_t byte : data) parser.feed(byte);
    }
    state.PauseTiming();
    engine.finish(nullptr);
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK_CAPTURE(BM_RenderOverprintedText, byte_by_byte, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderOverprintedText, in_runs, true)->Unit(benchmark::kMillisecond);

// A sheet of text: 60 lines, then a form feed.
Bytes text_page() {
  Bytes b;
  for (int line = 0; line < 60; ++line)
    put_text(b, "The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ.\r\n");
  b.push_back(0x0C);
  return b;
}

// Drawing a text page, nothing written (a page bound of 0).
void BM_DrawTextPage(benchmark::State& state) {
  const std::string dir = scratch("render_bench_draw");
  const Bytes data = text_page();
  for (auto _ : state) render(dir, data, nullptr, "", 0);
}
BENCHMARK(BM_DrawTextPage)->Unit(benchmark::kMillisecond);

// The text page as drawn, taken from its picture into a sheet.
const Sheet& drawn_text_page() {
  static const Sheet* page = [] {
    const std::string dir = scratch("render_bench_text");
    render(dir, text_page());
    Sheet* sheet = nullptr;
    std::string error;
    if (!png_read_rows(
            dir + "/page-0001.png", [&](int w, int h) { return (sheet = new Sheet(w, h)) != nullptr; },
            [&](int y, const uint8_t* indices) { sheet->set_row(y, indices); }, &error)) {
      fprintf(stderr, "render_bench: %s\n", error.c_str());
      exit(1);
    }
    return sheet;
  }();
  return *page;
}

// A session that puts out ten text pages and ends, per page.  The
// reference is how each page was put out before: deflated at level 3 with
// the default strategy, the page synced with its directory, then the page
// counter rewritten and synced the same way.
constexpr int SESSION_PAGES = 10;
const PngColour BEFORE_PALETTE[16] = {};  // the colours cost nothing

// The picture alone, into a file in memory: before (four bits a pixel,
// level 3) and now.
void BM_EncodeTextPage(benchmark::State& state, bool before) {
  const Sheet& page = drawn_text_page();
  const int fd = memfd_create("render_bench", MFD_CLOEXEC);
  std::string why;
  for (auto _ : state) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) state.SkipWithError("memfd");
    const bool ok =
        before ? png_write_packed(
                     fd, page.width(), page.height(), BEFORE_PALETTE,
                     [&page](int y, uint8_t* row, int* rows) { return page.pack_row(y, row, rows); },
                     &why, {3, false}, 4)
               : write_sheet_png(fd, page, &why);
    if (!ok) state.SkipWithError(why.c_str());
  }
  state.counters["page_bytes"] = static_cast<double>(lseek(fd, 0, SEEK_END));
  close(fd);
}
BENCHMARK_CAPTURE(BM_EncodeTextPage, before, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeTextPage, now, false)->Unit(benchmark::kMillisecond);

void BM_PutOutTextPagesBefore(benchmark::State& state) {
  const Sheet& page = drawn_text_page();
  const std::string dir = scratch("render_bench_before");
  const std::string counter = scratch("render_bench_before_counter");
  uintmax_t bytes = 0;
  for (auto _ : state) {
    fs::create_directories(dir);
    for (int n = 1; n <= SESSION_PAGES; ++n) {
      std::string error;
      const std::string path = dir + "/page-" + std::to_string(n) + ".png";
      const bool ok = write_file_safely(
          path, 0644, false,
          [&](int fd, std::string* why) {
            return png_write_packed(
                fd, page.width(), page.height(), BEFORE_PALETTE,
                [&page](int y, uint8_t* row, int* rows) { return page.pack_row(y, row, rows); }, why,
                {3, false}, 4);
          },
          &error);
      write_file_safely(
          counter, 0600, true,
          [n](int fd, std::string*) {
            const std::string text = std::to_string(n + 1) + "\n";
            return write_all(fd, text.data(), text.size());
          },
          &error);
      if (!ok) state.SkipWithError(error.c_str());
    }
    state.PauseTiming();
    bytes = fs::file_size(dir + "/page-1.png");
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * SESSION_PAGES);
}
BENCHMARK(BM_PutOutTextPagesBefore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PutOutTextPages(benchmark::State& state) {
  const Sheet& page = drawn_text_page();
  const std::string dir = scratch("render_bench_now");
  const std::string counter = scratch("render_bench_now_counter");
  uintmax_t bytes = 0;
  for (auto _ : state) {
    PageStore store(dir, counter, -1, nullptr);
    std::string path, error;
    for (int n = 1; n <= SESSION_PAGES; ++n)
      if (store.put_out(page, &path) != PageStore::Out::WRITTEN) state.SkipWithError("page lost");
    store.make_durable();  // the session's end
    if (!store.report_lost(&error)) state.SkipWithError(error.c_str());
    state.PauseTiming();
    bytes = fs::file_size(path);
    fs::remove_all(dir);
    fs::remove(counter);
    state.ResumeTiming();
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * SESSION_PAGES);
}
BENCHMARK(BM_PutOutTextPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
