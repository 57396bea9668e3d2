// The guard of a service command frame: the two bytes that follow the
// command code in every head.  They depend on the code alone (not on the
// model, not on the parameters), so the same code always carries the same
// pair.  Header-only so that the printer side checks frames with exactly the
// rule the host uses to build them, without linking the host's link code.
//
// The rule, for a command code c (all arithmetic modulo 256):
//   first  = c XOR 0x5A
//   second = c * 7 + 0x3D
// Each byte on its own is a one-to-one function of c (7 is odd), so no two
// codes share either guard byte: a frame whose code byte was corrupted fails
// the check unless both guard bytes were corrupted to match.
#pragma once

#include <cstdint>

struct GuardPair {
  uint8_t first;
  uint8_t second;
};

constexpr GuardPair guard_for_code(uint8_t code) {
  const uint8_t first = static_cast<uint8_t>(code ^ 0x5A);
  const uint8_t second = static_cast<uint8_t>(code * 7 + 0x3D);
  return {first, second};
}

// True when `first`, `second` are the guard of `code`.
constexpr bool guard_matches(uint8_t code, uint8_t first, uint8_t second) {
  const GuardPair g = guard_for_code(code);
  return g.first == first && g.second == second;
}
