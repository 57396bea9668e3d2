// page-in-progress.txt as a previous process (or anyone) left it: the
// renderer takes up what it can, and printing on from there still puts out
// whole pages of the sheet's size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/render_check.h"
#include "vprinter/language.h"
#include "vprinter/render.h"

namespace {

struct NoDevice : LanguageSink {
  void service_frame(const uint8_t*, size_t) override {}
  void id_request() override {}
  void unknown_command(const std::string&) override {}
};

// Text, a line feed, and a raster row in each colour moved along the line.
const uint8_t PRINT_ON[] = {
    'H', 'i', '\r', '\n',
    0x1B, '.', 2, 10, 10, 1, 0, 0,  // a raster block, 1/360 inch dots
    0x80, 0x52, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF,
    0x81, 0x52, 0x10, 0x00, 0x02, 0xF0, 0x0F, 0xF0,
    0x84, 0x61, 0x0C,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzz_scratch_dir();
  fuzz_write_file(dir + "/page-in-progress.txt", data, size);
  PageRenderer renderer(fuzz_render_setup());
  renderer.load(dir);
  NoDevice sink;
  LanguageParser parser(&sink);
  parser.set_engine(&renderer);
  for (uint8_t byte : PRINT_ON) parser.feed(byte);
  renderer.finish(nullptr);
  check_pages(renderer.pages());
  return 0;
}
