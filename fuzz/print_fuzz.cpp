// The print-data interpreter and the renderer on any bytes, as a spool file
// or a program may send them: pages come out whole, of the sheet's size,
// with only inks on them; service frames reach the device whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/render_check.h"
#include "vprinter/language.h"
#include "vprinter/render.h"

namespace {

struct CheckingSink : LanguageSink {
  void service_frame(const uint8_t* frame, size_t length) override {
    FUZZ_CHECK(length >= 2 && length <= LanguageParser::MAX_SEQUENCE);
    FUZZ_CHECK(frame[0] == 0x1B && frame[1] == '|');
  }
  void id_request() override {}
  void unknown_command(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PageRenderer renderer(fuzz_render_setup());
  CheckingSink sink;
  LanguageParser parser(&sink);
  parser.set_engine(&renderer);
  for (size_t i = 0; i < size; ++i) parser.feed(data[i]);
  renderer.finish(nullptr);
  check_pages(renderer.pages());
  return 0;
}
