// The service frames a host sends, built from the frame's layout, for the
// tests of the virtual printer (header only).
#pragma once

#include <cstdint>
#include <vector>

#include "wire/guard.h"

// A service frame as the host builds it: ESC '|', the length, the printer's
// two identifier bytes (model B's unless given), the command code, its guard
// pair and `params`.
inline std::vector<uint8_t> service_frame(uint8_t code, const std::vector<uint8_t>& params,
                                          uint8_t id1 = 0x45, uint8_t id2 = 0x3B) {
  const GuardPair g = guard_for_code(code);
  const size_t length = 5 + params.size();
  std::vector<uint8_t> f = {0x1B, '|', static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                            0x00, id1, id2, code, g.first, g.second};
  for (uint8_t p : params) f.push_back(p);
  return f;
}
