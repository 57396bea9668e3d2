// How long the renderer takes for a full A4 page of check patterns, from
// print events to the PNG file, and how large that file is.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vprinter/render.h"

namespace fs = std::filesystem;

namespace {

// A page of the bi-directional series' drawings: rows of single dots in
// groups, repeated down the page in raster mode 3, with a label per block.
void print_page(PageRenderer& engine) {
  const uint8_t setup_unit[] = {0x1B, 0x28, 0x55, 0x01, 0x00, 20};
  const uint8_t both_ways[] = {0x1B, 0x55, 0x00};
  const uint8_t begin[5] = {20, 20, 1, 0, 0};
  const uint8_t group[] = {0x02, 0x00, 0x00, 0x08};
  const uint8_t blank[] = {0xD3, 0x00};
  for (int pattern = 0; pattern < 7; ++pattern) {
    engine.initialize();
    for (char ch : std::string("   400CPS Bi-d Check Pattern : Data = 0")) engine.text(ch);
    engine.line_feed();
    engine.command(setup_unit, sizeof setup_unit);
    engine.command(both_ways, sizeof both_ways);
    engine.raster_begin(3, begin);
    engine.raster_colour(pattern % 2);
    for (int g = 0; g < 3; ++g) {
      for (int i = 0; i < 10; ++i) engine.raster_data(group, sizeof group);
      if (g < 2) engine.raster_data(blank, sizeof blank);
    }
    for (int i = 0; i < 189; ++i) engine.raster_advance(1);
    engine.raster_end();
    engine.carriage_return();
    engine.line_feed();
  }
  engine.form_feed();
}

void BM_RenderCheckPatternPage(benchmark::State& state) {
  std::string dir = fs::temp_directory_path() / "render_bench";
  fs::remove_all(dir);
  RenderSetup setup;
  setup.pages_dir = dir;
  uintmax_t bytes = 0;
  for (auto _ : state) {
    PageRenderer engine(setup);
    print_page(engine);
    state.PauseTiming();
    bytes = fs::file_size(engine.pages().at(0));
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderCheckPatternPage)->Unit(benchmark::kMillisecond);

}  // namespace
