// For the tests of the service screens (adjust/, maintenance/, sensors/):
// choosing the model as the model selection does, a virtual printer with
// EEPROM bytes set beforehand, and a recording printer that notes when each
// frame arrived, in virtual time and in keys delivered.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "link/forward.h"
#include "model/model_table.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"
#include "vprinter/state.h"
#include "wire/parport_bits.h"

using Bytes = std::vector<uint8_t>;

// ModelCode and the personalised CommandTable, as after the model selection.
inline void choose_model(int16_t model) {
  ModelCode = model;
  personalize_commands();
}

// Stores `bytes` (address, value) in the printer's EEPROM file and opens the
// printer again on it.
inline void preset_eeprom(TestPrinter& printer,
                          std::initializer_list<std::pair<uint8_t, uint8_t>> bytes) {
  printer.close();
  Bytes eeprom = printer.eeprom();
  ASSERT_EQ(eeprom.size(), EEPROM_BYTES);
  for (const auto& [address, value] : bytes) eeprom[address] = value;
  std::string error;
  HeldDir dir;
  ASSERT_TRUE(state_open_dir(printer.dir(), &dir, &error)) << error;
  ASSERT_TRUE(eeprom_store(dir, eeprom.data(), &error)) << error;
  printer.reopen();
}

// The column where put_centered starts `text`.
inline int centred(const char* text) { return 40 - static_cast<int>(std::strlen(text) / 2); }

// One byte as the printer took it.
struct TakenByte {
  uint8_t value;
  uint64_t time_us;  // virtual time
  size_t keys;       // scripted keys delivered before it
};

// A printer that is always ready and notes every byte at its strobe.
class FrameLog : public PortDevice {
 public:
  FrameLog(std::vector<TakenByte>* taken, const Scenario* scenario)
      : taken_(taken), scenario_(scenario) {}
  uint8_t read(int reg) override {
    return reg == PORT_STATUS ? STATUS_NBUSY | STATUS_NACK | STATUS_SELECT | STATUS_NFAULT : 0xFF;
  }
  void write(int reg, uint8_t value) override {
    if (reg == PORT_DATA) data_ = value;
    if (reg != PORT_CONTROL) return;
    const bool strobe = (value & CONTROL_NSTROBE) != 0;
    if (strobe && !strobe_) taken_->push_back({data_, clock_now_us(), scenario_->delivered()});
    strobe_ = strobe;
  }
  uint16_t base() const override { return 0x378; }
  void release() override {}
  bool reclaim(std::string*) override { return true; }

 private:
  std::vector<TakenByte>* taken_;
  const Scenario* scenario_;
  uint8_t data_ = 0;
  bool strobe_ = false;
};

// A service frame as it arrived: from ESC '|' to its last parameter byte.
struct TakenFrame {
  uint8_t code;
  Bytes params;
  uint64_t time_us;  // when its first byte arrived
  size_t keys;       // keys delivered before it
};

// The frames in the bytes taken; *other gets every byte outside them.
inline std::vector<TakenFrame> taken_frames(const std::vector<TakenByte>& taken,
                                            Bytes* other = nullptr) {
  std::vector<TakenFrame> frames;
  size_t i = 0;
  while (i < taken.size()) {
    if (i + 10 <= taken.size() && taken[i].value == 0x1B && taken[i + 1].value == '|') {
      const size_t end = i + 5 + (taken[i + 2].value * 256u + taken[i + 3].value);
      if (end <= taken.size() && end >= i + 10) {
        TakenFrame f{taken[i + 7].value, {}, taken[i].time_us, taken[i].keys};
        for (size_t j = i + 10; j < end; j++) f.params.push_back(taken[j].value);
        frames.push_back(f);
        i = end;
        continue;
      }
    }
    if (other) other->push_back(taken[i].value);
    i++;
  }
  return frames;
}

// Runs `body` on a FrameLog printer for `model`; the bytes it took.
inline std::vector<TakenByte> run_logged(Scenario& s, int16_t model,
                                         const std::function<void()>& body) {
  std::vector<TakenByte> taken;
  choose_model(model);
  port_use(std::make_unique<FrameLog>(&taken, &s));
  EXPECT_EQ(s.run([&body] {
    read_lpt_base();
    body();
  }), Scenario::RETURNED);
  port_close();
  return taken;
}
