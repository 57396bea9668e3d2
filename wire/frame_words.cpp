// Words for service frames: each command's name from the command table,
// its parameters in the command's own terms, and the adjustment selectors
// named by what they adjust.
#include "wire/frame_words.h"

#include <cstdio>

#include "wire/command_codes.h"

namespace {

// Turns a raw service frame into a readable phrase. frame_words splits off the code byte and the
// parameters, command_words picks a wording by code, and adjustments go on to a helper that
// decodes selector and value. Nothing is kept between calls.
constexpr size_t HEAD_LENGTH = 10;
constexpr size_t CODE_BYTE = 7;

// What each adjustment selector adjusts ("" when the command has one value).
struct Selector {
  uint8_t code;
  uint8_t selector;
  const char* what;
};

constexpr Selector SELECTORS[] = {
    {CMD_BID_ADJUST, 0, " 400 CPS"},
    {CMD_BID_ADJUST, 1, " 200 CPS"},
    {CMD_UNID_ADJUST, 0, ""},
    {CMD_GAP_ADJUST, 1, " 200 CPS"},
    {CMD_GAP_ADJUST, 2, " 100 CPS"},
};

std::string hex_bytes(const uint8_t* bytes, size_t count) {
  std::string text;
  char one[8];
  for (size_t i = 0; i < count; i++) {
    std::snprintf(one, sizeof one, " 0x%02X", bytes[i]);
    text += one;
  }
  return text;
}

std::string adjustment_words(uint8_t code, const char* name, const uint8_t* p, size_t count) {
  if (count < 3) return std::string(name) + hex_bytes(p, count) + " (cut short)";
  // Stays null when no row matches, and the selector is then printed as a number. The test below
  // is on the pointer, so a row with empty words still counts as found.
  const char* what = nullptr;
  for (const Selector& s : SELECTORS)
    if (s.code == code && s.selector == p[0]) what = s.what;
  // Low byte first; the cast to 16 bits restores the sign: 0xFD 0xFF gives 0xFFFD, printed as -3.
  const int value = static_cast<int16_t>(p[1] | p[2] << 8);
  char text[96];
  if (what)
    std::snprintf(text, sizeof text, "%s%s to %+d", name, what, value);
  else
    std::snprintf(text, sizeof text, "%s selector %u to %+d", name, p[0], value);
  return text;
}

}  // namespace

const char* command_name(uint8_t code) {
  for (const ServiceCommandInfo& c : SERVICE_COMMANDS)
    if (c.code == code) return c.name;
  return nullptr;
}

std::string command_words(uint8_t code, const uint8_t* p, size_t count) {
  const char* name = command_name(code);
  char text[96];
  if (name == nullptr) {
    std::snprintf(text, sizeof text, "command 0x%02X", code);
    return text + hex_bytes(p, count);
  }
  switch (code) {
    case CMD_EEPROM_READ:
      // Each break in this switch leads to the last return, which dumps the bytes that did arrive,
      // so p is not read past count.
      if (count < 1) break;
      std::snprintf(text, sizeof text, "%s 0x%02X", name, p[0]);
      return text;
    case CMD_EEPROM_WRITE:
      if (count < 2) break;
      std::snprintf(text, sizeof text, "%s 0x%02X := 0x%02X", name, p[0], p[1]);
      return text;
    case CMD_BID_ADJUST:
    case CMD_UNID_ADJUST:
    case CMD_GAP_ADJUST:
      return adjustment_words(code, name, p, count);
    case CMD_CHARGE_INK:
      std::snprintf(text, sizeof text, "%s (%zu bytes)", name, count);
      return text;
    case CMD_SENSOR_CHECK_RANGE:
      if (count < 3) break;
      std::snprintf(text, sizeof text, "%s 0x%02X from 0x%02X to 0x%02X", name, p[0], p[1], p[2]);
      return text;
    case CMD_RESET:
    case CMD_PREPARE:
    case CMD_CLEAN_BLACK:
    case CMD_CLEAN_COLOR:
      return name;  // their one parameter, when they have one, is fixed
    default:
      // Sensor capture and sensor write end here, with their parameters as plain hex.
      return name + hex_bytes(p, count);
  }
  return name + hex_bytes(p, count) + " (cut short)";
}

std::string frame_words(const uint8_t* frame, size_t length) {
  if (length <= CODE_BYTE) return "frame cut short" + hex_bytes(frame, length);
  // The lengths are unsigned, so a frame of 8 or 9 bytes would wrap to a huge count without this
  // test; 13 bytes give 3 parameters.
  const size_t params = length > HEAD_LENGTH ? length - HEAD_LENGTH : 0;
  return command_words(frame[CODE_BYTE], frame + HEAD_LENGTH, params);
}
