// printer.conf as the user may have edited it: whatever the text, the parser
// either refuses it naming the file and line, or gives a configuration
// whose every field is in its range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vprinter/config.h"
#include "vprinter/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  PrinterConfig config;
  std::string error;
  if (!config_parse(text, "printer.conf", &config, &error)) {
    FUZZ_CHECK(error.rfind("printer.conf:", 0) == 0);
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    return 0;
  }
  FUZZ_CHECK(config.model == 'A' || config.model == 'B');
  FUZZ_CHECK(config.status_replies >= 0 && config.status_replies <= 100);
  FUZZ_CHECK(paper_by_name(config.paper) != nullptr);
  // The fault is one printer.conf names: its name reads back as it.
  PrinterFault named = PrinterFault::NONE;
  FUZZ_CHECK(fault_from_name(fault_name(config.fault), &named) && named == config.fault);
  for (int offset : config.true_offsets.value) FUZZ_CHECK(offset >= -32 && offset <= 32);
  // The name goes into the ID reply between "MDL:" and ';'.
  FUZZ_CHECK(config.name.size() <= 64);
  for (unsigned char ch : config.name) FUZZ_CHECK(ch >= 0x20 && ch < 0x7F && ch != ';');
  return 0;
}
