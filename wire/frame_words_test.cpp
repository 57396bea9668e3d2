// Every service command in words, as the service record and the printer's
// trace name it: the words are fixed here, not taken from the table that
// makes them, so a command named as another one (the colour cleaning as the
// black one) is seen.
#include "wire/frame_words.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CommandWords, EachCommandByItsOwnName) {
  struct Case {
    uint8_t code;
    std::vector<uint8_t> params;
    const char* words;
  };
  const Case cases[] = {
      {0x41, {0x1D}, "EEPROM read 0x1D"},
      {0x42, {0x24, 0x00}, "EEPROM write 0x24 := 0x00"},
      {0x48, {}, "reset"},
      {0x49, {}, "prepare"},
      {0x84, {0x02}, "clean black head"},
      {0x85, {0x02}, "clean color head"},
      {0x80, std::vector<uint8_t>(18, 0x00), "ink charge (18 bytes)"},
      {0x4D, {0x8D, 10, 200, 0x00}, "sensor check range 0x8D from 0x0A to 0xC8"},
      {0x42, {0x24}, "EEPROM write 0x24 (cut short)"},
      {0x99, {0x01, 0x02}, "command 0x99 0x01 0x02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(command_words(c.code, c.params.data(), c.params.size()), c.words);
  }
}

}  // namespace
