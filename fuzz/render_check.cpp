// The small sheet and the page checks of the print-data fuzz targets.
#include "fuzz/render_check.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "vprinter/state.h"

// Named as a paper the state files know, so that a saved page in progress
// is taken up; its size is the fuzzer's own.  The paper moves on through
// many sheets for one input (a single raster advance can feed several),
// and every sheet printed on is written as a picture: the narrow sheet
// keeps that cheap, and most dots fall past its edge, where the clipping is.
const Paper FUZZ_PAPER = {"A4", 5, 8};

namespace {

int sheet_pixels(int mm) {
  return static_cast<int>(static_cast<long>(mm) * UNITS_PER_INCH / 254 * 10 / UNITS_PER_PIXEL);
}

}  // namespace

RenderSetup fuzz_render_setup() {
  static uint8_t eeprom[EEPROM_BYTES];
  static bool made = false;
  if (!made) {
    eeprom_factory('B', eeprom);
    made = true;
  }
  RenderSetup setup;
  setup.pages_dir = fuzz_scratch_dir() + "/pages";
  setup.paper = &FUZZ_PAPER;
  setup.eeprom = eeprom;
  return setup;
}

// Width and height from the picture's header (IHDR, right after the
// signature), without decoding it: a 4-bit palette picture holds nothing
// but ink indices by its format.
bool picture_size(const std::string& path, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  uint8_t head[24];
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (memcmp(head, SIGNATURE, 8) != 0 || memcmp(head + 12, "IHDR", 4) != 0) return false;
  *width = head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19];
  *height = head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23];
  return true;
}

void check_pages(const std::vector<std::string>& pages) {
  for (const std::string& page : pages) {
    int width = 0, height = 0;
    FUZZ_CHECK(picture_size(page, &width, &height));
    // The sheet's size, give or take the rounding of millimetres to pixels.
    FUZZ_CHECK(std::abs(width - sheet_pixels(FUZZ_PAPER.width_mm)) <= 1);
    FUZZ_CHECK(std::abs(height - sheet_pixels(FUZZ_PAPER.height_mm)) <= 1);
  }
  std::error_code ignored;
  std::filesystem::remove_all(fuzz_scratch_dir() + "/pages", ignored);
}
