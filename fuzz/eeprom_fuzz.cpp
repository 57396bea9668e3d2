// eeprom.bin as found in the state directory: an image of exactly 256 bytes
// is taken as it is; anything else is refused and left untouched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vprinter/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzz_scratch_dir();
  const std::string path = dir + "/eeprom.bin";
  fuzz_write_file(path, data, size);
  uint8_t eeprom[EEPROM_BYTES];
  std::string error;
  const char model = size % 2 ? 'A' : 'B';
  HeldDir held;
  FUZZ_CHECK(held.open(dir, &error));
  const bool loaded = eeprom_load(held, model, eeprom, &error);
  std::string after;
  bool exists = false;
  std::string read_error;
  FUZZ_CHECK(state_read_file(path, SIZE_MAX, &after, &exists, &read_error) && exists);  // as written
  FUZZ_CHECK(after.size() == size && (size == 0 || memcmp(after.data(), data, size) == 0));
  if (size == EEPROM_BYTES) {
    FUZZ_CHECK(loaded);
    FUZZ_CHECK(memcmp(eeprom, data, EEPROM_BYTES) == 0);
  } else {
    FUZZ_CHECK(!loaded);
    FUZZ_CHECK(error.find("eeprom.bin") != std::string::npos);
  }
  return 0;
}
