// For the tests of this folder: the bytes a pattern puts on the port, taken
// by an always-ready printer at each strobe (both paths, in the order the
// printer receives them), and a reader of the raster blocks in them that
// checks every command is well formed and tallies what it draws.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/port.h"
#include "testing/scenario.h"
#include "wire/parport_bits.h"

using Bytes = std::vector<uint8_t>;

// A printer that is always ready (not busy, nAck high, selected, no fault)
// and takes the data lines each time nStrobe goes low.
class RecordingPrinter : public PortDevice {
 public:
  explicit RecordingPrinter(Bytes* taken) : taken_(taken) {}
  uint8_t read(int reg) override { return reg == PORT_STATUS ? READY : 0xFF; }
  void write(int reg, uint8_t value) override {
    if (reg == PORT_DATA) data_ = value;
    if (reg != PORT_CONTROL) return;
    const bool strobe = (value & CONTROL_NSTROBE) != 0;
    if (strobe && !strobe_) taken_->push_back(data_);
    strobe_ = strobe;
  }
  uint16_t base() const override { return 0x378; }
  void release() override {}
  bool reclaim(std::string*) override { return true; }

 private:
  static constexpr uint8_t READY = STATUS_NBUSY | STATUS_NACK | STATUS_SELECT | STATUS_NFAULT;  // 0xD8
  Bytes* taken_;
  uint8_t data_ = 0;
  bool strobe_ = false;
};

// Everything `body` sends, as the printer receives it.
inline Bytes sent_by(const std::function<void()>& body) {
  Bytes sent;
  Scenario s;
  port_use(std::make_unique<RecordingPrinter>(&sent));
  EXPECT_EQ(s.run(body), Scenario::RETURNED);
  port_close();
  return sent;
}

// "1B 40 0A" as bytes.
inline Bytes hex(const std::string& text) {
  Bytes out;
  unsigned value = 0;
  int used = 0;
  for (const char* p = text.c_str(); std::sscanf(p, " %2x%n", &value, &used) == 1; p += used)
    out.push_back(static_cast<uint8_t>(value));
  return out;
}

inline Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline bool starts_with(const Bytes& all, const Bytes& prefix, size_t at = 0) {
  return all.size() >= at + prefix.size() && std::equal(prefix.begin(), prefix.end(), all.begin() + at);
}

inline bool ends_with(const Bytes& all, const Bytes& suffix) {
  return all.size() >= suffix.size() && std::equal(suffix.rbegin(), suffix.rend(), all.rbegin());
}

// The offset just past `needle` at or after `from`, or npos.
inline size_t find_after(const Bytes& all, const Bytes& needle, size_t from = 0) {
  auto it = std::search(all.begin() + static_cast<long>(from), all.end(), needle.begin(), needle.end());
  return it == all.end() ? std::string::npos : static_cast<size_t>(it - all.begin()) + needle.size();
}

// What one raster block draws, read the way the printer reads it.
struct RasterBlock {
  std::string error;    // empty when every command was well formed
  size_t end = 0;       // offset just past the block's 0xE3
  int rows = 0;         // raster rows moved
  long dots[3] = {};    // dots set, by colour (0 black, 1 magenta, 2 cyan)
  long data_bytes = 0;  // raster bytes after PackBits expansion
};

// Reads the commands of the raster block whose first command is at `at`
// (just past ESC . mode density density 1 0 0), up to its 0xE3.
inline RasterBlock read_raster_block(const Bytes& b, size_t at) {
  RasterBlock r;
  int colour = -1;
  auto fail = [&](const std::string& why) {
    r.error = why + " at offset " + std::to_string(at);
    return r;
  };
  while (at < b.size()) {
    const uint8_t cmd = b[at++];
    if (cmd == 0xE3) {
      r.end = at;
      return r;
    } else if (cmd == 0x52) {
      if (at + 2 > b.size()) return fail("short horizontal move");
      at += 2;
    } else if (cmd > 0x60 && cmd < 0x80) {
      r.rows += cmd - 0x60;
    } else if (cmd >= 0x80 && cmd <= 0x82) {
      colour = cmd - 0x80;
    } else if (cmd > 0x20 && cmd < 0x40) {
      // n bytes of PackBits data that must hold whole runs exactly.
      const size_t n = cmd - 0x20, stop = at + n;
      if (stop > b.size()) return fail("short transfer");
      if (colour < 0) return fail("data before a colour");
      while (at < stop) {
        const uint8_t count = b[at++];
        if (count == 0x80) continue;
        const bool literal = count < 0x80;
        const size_t length = literal ? count + 1u : 257u - count;
        if (at + (literal ? length : 1) > stop) return fail("run past its transfer");
        for (size_t i = 0; i < length; i++) {
          r.dots[colour] += __builtin_popcount(b[literal ? at + i : at]);
        }
        r.data_bytes += static_cast<long>(length);
        at += literal ? length : 1;
      }
    } else {
      return fail("unknown command");
    }
  }
  return fail("no end of block");
}
