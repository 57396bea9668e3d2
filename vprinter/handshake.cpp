// The port side: the register handlers, the phases step by step, the
// reply being handed over, and the fast path.  The phases and the events
// they answer are told in handshake.h.
#include "vprinter/handshake.h"

#include <algorithm>

#include "wire/parport_bits.h"

namespace {

constexpr uint8_t NIBBLE_MODE_REQUEST = 0x00;

}  // namespace

Handshake::Handshake(const PrinterConfig& config, PortClient* client)
    : config_(config), client_(client) {}

void Handshake::reset() { port_ = Port{}; }

uint8_t Handshake::read(int reg) { return reg == PORT_STATUS ? read_status() : 0xFF; }

void Handshake::write(int reg, uint8_t value) {
  if (reg == PORT_DATA) data_ = value;
  if (reg == PORT_CONTROL) write_control(value);
}

// ---- the phases ------------------------------------------------------------

uint8_t Handshake::read_status() {
  switch (port_.phase) {
    case Phase::COMPAT: step_forward(); break;
    case Phase::NEGOTIATE: step_negotiate(); break;
    case Phase::REVERSE: step_reverse(); break;
    case Phase::REJECTED: break;
    case Phase::TERMINATE: step_terminate(); break;
  }
  const Lines& l = port_.lines;
  return status_register(l.busy, l.nack, l.perror, l.select, l.nfault);
}

// Compatibility mode: a latched byte shows Busy, then an nAck pulse, then
// ready; a timed activity or the busy fault holds Busy.
void Handshake::step_forward() {
  if (port_.forward == Forward::LATCHED) {
    port_.forward = Forward::BUSY;  // Busy, raised at the strobe, is seen
    return;
  }
  if (port_.forward == Forward::BUSY) {
    port_.forward = Forward::ACK_LOW;
    port_.lines.nack = false;
    return;
  }
  port_.forward = Forward::IDLE;
  port_.lines.nack = true;
  port_.lines.busy = client_->busy() || config_.fault == PrinterFault::BUSY;
  port_.lines.select = config_.fault != PrinterFault::OFFLINE;
  port_.lines.perror = false;
  port_.lines.nfault = true;
}

void Handshake::strobe() {
  const bool busy = port_.forward != Forward::IDLE || client_->busy() || config_.fault == PrinterFault::BUSY;
  if (busy) {
    client_->refuse(data_);
    return;
  }
  port_.forward = Forward::LATCHED;
  port_.lines.busy = true;
  client_->take(data_);
}

void Handshake::step_negotiate() {
  switch (port_.negotiate) {
    case Negotiate::REQUESTED:
      if (client_->restarting()) return;  // not up yet
      // Event 2: the request is seen.
      port_.lines = Lines{false, false, true, true, true};
      port_.negotiate = Negotiate::ANSWERED;
      return;
    case Negotiate::ANSWERED:
    case Negotiate::STROBED:
      return;  // the host's move
    case Negotiate::RELEASED: {
      // Event 5: the mode answer and whether there is data.  Xflag (Select)
      // low: nibble mode is supported, or any other mode is not.
      const bool data_ready = port_.request == NIBBLE_MODE_REQUEST && has_reply_data() &&
                              config_.fault != PrinterFault::NO_REPLY_DATA;
      port_.lines.perror = false;
      port_.lines.select = false;
      port_.lines.nfault = !data_ready;
      port_.negotiate = Negotiate::ACCEPTED;
      return;
    }
    case Negotiate::ACCEPTED:
      // Event 6: nAck high, the mode is on.
      if (config_.fault == PrinterFault::ACK_STAYS_LOW) return;
      port_.lines.nack = true;
      if (port_.request != NIBBLE_MODE_REQUEST) {
        port_.phase = Phase::REJECTED;
        return;
      }
      port_.phase = Phase::REVERSE;
      start_reply();
      return;
  }
}

void Handshake::start_reply() {
  port_.reply.clear();
  port_.reply_pos = 0;
  port_.nibble = 0;
  if (replies_.empty() || config_.fault == PrinterFault::NO_REPLY_DATA) return;
  port_.reply = replies_.front();
  replies_.pop_front();
}

// The byte being handed over.  The endless-reply fault repeats the reply's
// text and never reaches its end byte.
uint8_t Handshake::reply_byte() const {
  if (config_.fault == PrinterFault::ENDLESS_REPLY)
    return static_cast<uint8_t>(port_.reply[port_.reply_pos % (port_.reply.size() - 1)]);
  return static_cast<uint8_t>(port_.reply[port_.reply_pos]);
}

void Handshake::step_reverse() {
  if (port_.reply.empty()) return;  // nothing to hand over: nAck stays high
  if (port_.nibble_taken) {
    // Event 11: nAck back high.  The host may already be ready for the next
    // nibble; that one follows at the next read.
    port_.lines.nack = true;
    port_.nibble_shown = false;
    port_.nibble_taken = false;
    if (port_.nibble == 0) {
      port_.nibble = 1;
      return;
    }
    port_.nibble = 0;
    port_.reply_pos++;
    const bool ended = config_.fault != PrinterFault::ENDLESS_REPLY && port_.reply_pos >= port_.reply.size();
    if (ended) port_.reply.clear();
    // Between bytes nFault says whether more data follows.
    port_.lines.nfault = ended;
    port_.lines.perror = ended;
    port_.lines.busy = false;
  } else if (port_.host_ready && !port_.nibble_shown) {
    // Events 8 and 9: the nibble on the lines, nAck low.
    const PrinterFault fault = config_.fault;
    if (port_.nibble == 0 && fault == PrinterFault::ACK_STAYS_HIGH_FIRST) return;
    if (port_.nibble == 1 && fault == PrinterFault::ACK_STAYS_HIGH_SECOND) return;
    const uint8_t half = port_.nibble == 0 ? reply_byte() & 0x0F : reply_byte() >> 4;
    port_.lines.nfault = half & 0x01;
    port_.lines.select = half & 0x02;
    port_.lines.perror = half & 0x04;
    port_.lines.busy = half & 0x08;
    port_.lines.nack = false;
    port_.nibble_shown = true;
  }
}

void Handshake::step_terminate() {
  switch (port_.terminate) {
    case Terminate::REQUESTED:
      // Events 23 and 24: Busy high, nAck low, Select high, nFault high.
      port_.lines = Lines{true, false, false, true, true};
      port_.terminate = Terminate::ANSWERED;
      return;
    case Terminate::ANSWERED:
      return;
    case Terminate::HANDSHAKE:
      // Event 27: nAck high.
      port_.lines.nack = true;
      port_.terminate = Terminate::DONE;
      return;
    case Terminate::DONE:
      return;
  }
}

void Handshake::write_control(uint8_t value) {
  const uint8_t before = control_;
  control_ = value;
  const auto fell = [&](uint8_t bit) { return !(before & bit) && (value & bit); };
  const auto rose = [&](uint8_t bit) { return (before & bit) && !(value & bit); };
  const bool select_in_low = value & CONTROL_NSELECTIN;
  const bool autofd_low = value & CONTROL_NAUTOFD;

  if ((before & CONTROL_NINIT) && !(value & CONTROL_NINIT)) {
    // nInit low: the printer initialises its port and its language state.
    reset();
    replies_.clear();
    client_->initialise();
    return;
  }

  switch (port_.phase) {
    case Phase::COMPAT:
      if (!select_in_low && autofd_low && !(value & CONTROL_NSTROBE)) {
        // Event 1: the host asks for IEEE 1284 mode.
        port_.phase = Phase::NEGOTIATE;
        port_.negotiate = Negotiate::REQUESTED;
        port_.forward = Forward::IDLE;
      } else if (fell(CONTROL_NSTROBE)) {
        strobe();
      }
      return;
    case Phase::NEGOTIATE:
      if (select_in_low) break;  // the host gives up: termination
      if (port_.negotiate == Negotiate::ANSWERED && fell(CONTROL_NSTROBE)) {
        port_.request = data_;  // event 3: the request value latched
        port_.negotiate = Negotiate::STROBED;
      } else if (port_.negotiate == Negotiate::STROBED && rose(CONTROL_NSTROBE) && !autofd_low) {
        port_.negotiate = Negotiate::RELEASED;  // event 4
      }
      return;
    case Phase::REVERSE:
      if (select_in_low) break;
      if (port_.nibble_shown && !autofd_low) port_.nibble_taken = true;  // event 10
      port_.host_ready = autofd_low;
      return;
    case Phase::REJECTED:
      if (select_in_low) break;
      return;
    case Phase::TERMINATE:
      if (port_.terminate == Terminate::ANSWERED && autofd_low) {
        port_.terminate = Terminate::HANDSHAKE;  // event 25
      } else if (port_.terminate == Terminate::DONE && !autofd_low) {
        reset();  // event 28: compatibility mode again
        step_forward();
      }
      return;
  }
  // Event 22: nSelectIn low ends the 1284 mode; a reply cut short is dropped.
  port_.phase = Phase::TERMINATE;
  port_.terminate = Terminate::REQUESTED;
  port_.reply.clear();
}

// ---- the fast path ----------------------------------------------------------

// Status reads that take the forward handshake from `step` to ready.
int Handshake::reads_to_ready(Forward step) {
  switch (step) {
    case Forward::LATCHED: return READS_AFTER_STROBE;
    case Forward::BUSY: return READS_AFTER_STROBE - 1;
    default: return 1;
  }
}

// While nothing can hold Busy (compatibility idle on the plain control
// value, no timed activity, no busy or offline fault), the register
// handlers are known to end the same way for every byte.
bool Handshake::fast_path_open(uint8_t idle_control) {
  const bool plain_idle = (idle_control & (CONTROL_NINIT | CONTROL_NSELECTIN | CONTROL_NAUTOFD)) ==
                          (CONTROL_NINIT | CONTROL_NSELECTIN);
  return plain_idle && port_.phase == Phase::COMPAT && control_ == idle_control &&
         client_->idle() && config_.fault != PrinterFault::BUSY &&
         config_.fault != PrinterFault::OFFLINE;
}

// Each byte goes through the same handlers as on the register path: the
// status reads of the handshake, the data write, nStrobe low and high.
// Where the fast path is open, their end state is set directly: Busy seen
// and dropped, nAck pulsed, the byte latched; the client takes the bytes
// in stretches.
size_t Handshake::take_run(const uint8_t* bytes, size_t count, uint8_t idle_control,
                           uint64_t* accesses) {
  const uint8_t strobe = idle_control | CONTROL_NSTROBE;
  size_t taken = 0;
  run_accesses_ = 0;
  while (taken < count) {
    if (fast_path_open(idle_control)) {
      client_->run_begin(bytes, taken);
      while (taken < count) {
        const size_t n = client_->run_take(bytes, taken, count);
        run_accesses_ += static_cast<uint64_t>(reads_to_ready(port_.forward)) + STROBE_WRITES +
                         ACCESSES_PER_BYTE * (n - 1);
        port_.forward = Forward::LATCHED;
        taken += n;
        // A command that starts a timed activity may hold Busy: the next
        // byte takes the register handlers again.
        if (client_->failed() || !client_->idle()) break;
      }
      client_->run_end();
      data_ = bytes[taken - 1];
      port_.lines = Lines{true, true, false, true, true};  // ready, then Busy at the last strobe
      if (client_->failed()) break;
      continue;
    }
    int reads = 0;
    for (;;) {
      const uint8_t status = read_status();
      run_accesses_++;
      if ((status & STATUS_READY_MASK) == STATUS_READY) break;
      if (++reads >= READS_AFTER_STROBE || (status & STATUS_NBUSY)) {
        *accesses = run_accesses_;
        run_accesses_ = 0;
        return taken;
      }
    }
    data_ = bytes[taken++];
    write_control(strobe);
    write_control(idle_control);
    run_accesses_ += STROBE_WRITES;
    if (client_->failed()) break;
  }
  *accesses = run_accesses_;
  run_accesses_ = 0;
  return taken;
}
