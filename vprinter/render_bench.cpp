// How long the renderer takes for a full A4 page of check patterns, from the
// print data's bytes through the parser to the PNG file, and how large that
// file is.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "vprinter/language.h"
#include "vprinter/pattern_bytes_fixture.h"
#include "vprinter/render.h"

namespace fs = std::filesystem;
using namespace pattern_bytes;

namespace {

struct NullSink : LanguageSink {
  void service_frame(const uint8_t*, size_t) override {}
  void id_request() override {}
  void unknown_command(const std::string&) override {}
};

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
  const std::string dir = fs::temp_directory_path() / "render_bench";
  fs::remove_all(dir);
  const Bytes data = full_page();
  RenderSetup setup;
  setup.pages_dir = dir;
  uintmax_t bytes = 0;
  size_t pages = 0;
  for (auto _ : state) {
    PageRenderer engine(setup);
    NullSink sink;
    LanguageParser parser(&sink);
    parser.set_engine(&engine);
    for (uint8_t byte : data) parser.feed(byte);
    state.PauseTiming();
    pages = engine.pages().size();
    bytes = fs::file_size(engine.pages().at(0));
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderCheckPatternPage)->Unit(benchmark::kMillisecond);

}  // namespace
