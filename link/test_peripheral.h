// A scripted printer for the tests of the link and the service commands: a
// PortDevice that takes forward bytes on the strobe, answers IEEE 1284
// nibble-mode negotiation, hands over queued replies nibble by nibble and
// terminates, and lets a test break any one step of it.
//
//   auto* printer = TestPeripheral::install();   // becomes the port
//   printer->replies.push_back("@BDC PS\r\nEE:41:3A;\f");
//   int16_t value = eeprom_read(0x41);
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "link/forward.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "wire/parport_bits.h"

class TestPeripheral : public PortDevice {
 public:
  // Faults, each breaking one step of the handshake.
  bool silent_request = false;      // never answers the negotiation request (event 2)
  bool no_reply_data = false;       // accepts the negotiation with nFault high
  bool ack_stays_low = false;       // never raises nAck after the negotiation
  bool ack_stays_high_first = false;   // never lowers nAck for a first nibble
  bool ack_stays_high_second = false;  // never lowers nAck for a second nibble
  bool ack_stays_low_first = false;    // never raises nAck after a first nibble
  bool endless_reply = false;       // a reply that never ends
  long busy_reads = 0;              // status reads that report Busy (< 0: for ever)
  bool deselected = false;          // Select low in compatibility mode
  long deselect_after = -1;         // >= 0: Select goes low once this many bytes are taken
  int fixed_status = -1;            // >= 0: the compatibility-mode status, as it stands

  std::deque<std::string> replies;  // answers, each ending with 0x0C
  std::vector<uint8_t> received;    // bytes taken on the forward channel
  std::vector<uint64_t> received_at;  // virtual time of each, in µs
  std::vector<uint8_t> controls;    // every control value written
  long status_reads = 0;
  int negotiations = 0;
  int terminations = 0;

  static TestPeripheral* install() {
    auto device = std::make_unique<TestPeripheral>();
    TestPeripheral* raw = device.get();
    port_use(std::move(device), 0x378);
    LptBase = 0x378;
    return raw;
  }

  uint8_t read(int reg) override {
    if (reg != PORT_STATUS) return 0xFF;
    status_reads++;
    if (state_ == State::COMPAT) return compat_status();
    return status_;
  }

  void write(int reg, uint8_t value) override {
    if (reg == PORT_DATA) data_ = value;
    if (reg == PORT_CONTROL) control(value);
  }

  uint16_t base() const override { return 0x378; }
  void release() override {}
  bool reclaim(std::string*) override { return true; }

 private:
  enum class State { COMPAT, REQUESTED, STROBED, REVERSE, TERMINATING, TERMINATED };

  static constexpr uint8_t IDLE = CONTROL_NINIT | CONTROL_NSELECTIN;  // 0x0C
  static constexpr uint8_t HOST_READY = CONTROL_NINIT | CONTROL_NAUTOFD;  // 0x06
  static constexpr uint8_t HOST_BUSY = CONTROL_NINIT;  // 0x04

  uint8_t compat_status() {
    if (fixed_status >= 0) return static_cast<uint8_t>(fixed_status);
    const bool off = deselected || (deselect_after >= 0 && long(received.size()) >= deselect_after);
    uint8_t s = STATUS_NACK | STATUS_NFAULT | (off ? 0 : STATUS_SELECT);
    if (busy_reads < 0) return s;
    if (busy_reads > 0) {
      busy_reads--;
      return s;
    }
    return s | STATUS_NBUSY;
  }

  // The status lines carrying nibble `n`, nAck low.
  static uint8_t nibble_status(uint8_t n) {
    uint8_t s = 0;
    if (n & 1) s |= STATUS_NFAULT;
    if (n & 2) s |= STATUS_SELECT;
    if (n & 4) s |= STATUS_PERROR;
    if (!(n & 8)) s |= STATUS_NBUSY;
    return s;
  }

  uint8_t next_reply_byte() {
    if (endless_reply) return 'X';
    if (reply_.empty()) return REPLY_END_BYTE;
    const uint8_t b = static_cast<uint8_t>(reply_[0]);
    reply_.erase(0, 1);
    return b;
  }

  void present_nibble() {
    const bool first = !second_next_;
    if (first) byte_ = next_reply_byte();
    const uint8_t n = first ? (byte_ & 0x0F) : (byte_ >> 4);
    second_next_ = first;
    const bool withheld = first ? ack_stays_high_first : ack_stays_high_second;
    status_ = nibble_status(n) | (withheld ? STATUS_NACK : 0);
    held_low_ = first && ack_stays_low_first;
  }

  void control(uint8_t value) {
    const uint8_t previous = last_control_;
    last_control_ = value;
    controls.push_back(value);
    switch (state_) {
      case State::COMPAT:
        if (value == (IDLE | CONTROL_NSTROBE) && previous == IDLE) {  // the strobe latches a byte
          received.push_back(data_);
          received_at.push_back(clock_now_us());
        }
        if (value == HOST_READY && previous == IDLE) {  // event 1: a negotiation request
          negotiations++;
          state_ = State::REQUESTED;
          status_ = silent_request ? 0xD8 : (STATUS_PERROR | STATUS_SELECT | STATUS_NFAULT);
        }
        break;
      case State::REQUESTED:
        if (value == (HOST_READY | CONTROL_NSTROBE)) state_ = State::STROBED;
        break;
      case State::STROBED:
        if (value == HOST_BUSY) {  // events 5 and 6: accepted, nAck back high
          state_ = State::REVERSE;
          reply_ = replies.empty() ? std::string(1, REPLY_END_BYTE) : replies.front();
          if (!replies.empty()) replies.pop_front();
          second_next_ = false;
          const bool data = !no_reply_data;
          status_ = (ack_stays_low ? 0 : STATUS_NACK) | (data ? 0 : STATUS_NFAULT);
        }
        break;
      case State::REVERSE:
        if (value == HOST_READY && previous == HOST_BUSY) present_nibble();
        if (value == HOST_BUSY && !held_low_) status_ |= STATUS_NACK;
        if (value == IDLE) {  // event 22: termination
          state_ = State::TERMINATING;
          status_ = STATUS_SELECT | STATUS_NFAULT;
        }
        break;
      case State::TERMINATING:
        if (value == (IDLE | CONTROL_NAUTOFD)) {
          state_ = State::TERMINATED;
          status_ = STATUS_NACK | STATUS_SELECT | STATUS_NFAULT;
        }
        break;
      case State::TERMINATED:
        if (value == IDLE) {
          state_ = State::COMPAT;
          terminations++;
        }
        break;
    }
    // A host that gives up returns to compatibility idle from anywhere.
    if (value == IDLE && (state_ == State::REQUESTED || state_ == State::STROBED)) state_ = State::COMPAT;
  }

  static constexpr uint8_t REPLY_END_BYTE = 0x0C;

  State state_ = State::COMPAT;
  uint8_t last_control_ = IDLE;
  uint8_t data_ = 0;
  uint8_t status_ = 0xD8;
  std::string reply_;
  uint8_t byte_ = 0;
  bool second_next_ = false;
  bool held_low_ = false;
};
