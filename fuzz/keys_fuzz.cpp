// The key decoder on whatever bytes a terminal sends: every key takes at
// least one byte and no more than there are, the bytes decode the same way
// whether or not more may follow once a key is whole, and a whole input is
// always used up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    uint16_t key = 0xFFFF;
    const size_t used = decode_key(rest, true, &key);
    FUZZ_CHECK(used >= 1 && used <= rest.size());
    FUZZ_CHECK(key != 0xFFFF);
    uint16_t early = 0xFFFF;
    const size_t early_used = decode_key(rest, false, &early);
    // With more bytes possibly on their way the decoder may wait, but what
    // it takes it takes as the whole input would.
    if (early_used != 0) {
      FUZZ_CHECK(early_used == used);
      FUZZ_CHECK(early == key);
    }
    rest.remove_prefix(used);
  }
  return 0;
}
