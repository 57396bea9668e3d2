// The virtual printer's port side: the shadow registers the host writes,
// the status lines the printer drives, the IEEE 1284 phases, and the queue
// of replies it hands over in nibble mode.
//
// It is modelled like an emulator's device: one read and one write handler
// over shadow registers, and the handshakes advance on the host's register
// accesses, status reads and control writes, never on timers.  The
// printer's line changes take effect at the next status read after the
// host's move, however fast or slowly the host polls.
//
// Phases, as the host's control writes move them:
//
//   COMPAT       forward channel; a strobe latches a byte (Busy, then an
//                nAck pulse, then ready again, one step per status read)
//   NEGOTIATE    the host asked for 1284 mode (nSelectIn high, nAutoFd low);
//                the printer answers the request, the host strobes the
//                request value and lets go, the printer accepts
//   REVERSE      nibble mode: each host-ready edge (nAutoFd low) has the
//                next nibble presented with nAck low, each host-busy edge
//                (nAutoFd high) has nAck raised again
//   REJECTED     negotiated for a mode the printer lacks; waits for the end
//   TERMINATE    nSelectIn low again: the printer answers the termination,
//                the host's nAutoFd pulse finishes it, back to COMPAT
//
// nInit low puts the port side and the language state back to power-on and
// drops the replies not yet handed over.  The faults of printer.conf that
// concern the lines (no reply data, nAck stuck, offline, busy, an endless
// reply) act here.
//
// The fast path (take_run) takes a run of forward bytes the way the
// register path would, with the same register accesses counted: each byte
// costs the status reads until ready and the three writes of its strobe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "vprinter/config.h"

// The replies waiting for the reverse channel, oldest first.
using ReplyQueue = std::deque<std::string>;

// What the port side hands on to the rest of the printer, and what it
// asks of it.
class PortClient {
 public:
  virtual ~PortClient() = default;
  // A forward byte latched by a strobe.
  virtual void take(uint8_t byte) = 0;
  // A strobe while Busy: the byte is not taken.
  virtual void refuse(uint8_t byte) = 0;
  // The fast path's run of bytes[at ..]: run_begin, then run_take until the
  // run ends (each takes a stretch of plain text, or one byte, of the
  // `count - at` offered and says how many: at least one), then run_end.
  // `bytes` stays valid until run_end.
  virtual void run_begin(const uint8_t* bytes, size_t at) = 0;
  virtual size_t run_take(const uint8_t* bytes, size_t at, size_t count) = 0;
  virtual void run_end() = 0;
  // A timed activity holds Busy now (looking at the clock).
  virtual bool busy() = 0;
  // The restart after a reset is under way: a negotiation waits for it.
  virtual bool restarting() = 0;
  // No timed activity was under way at the last look (not looking at the
  // clock).
  virtual bool idle() = 0;
  // A write of the printer's state failed since the last save: no more
  // bytes are taken in this run.
  virtual bool failed() = 0;
  // nInit low: the language state back to its start.
  virtual void initialise() = 0;
};

class Handshake {
 public:
  // Register accesses of one forward byte: the three writes of its strobe
  // (the data, nStrobe low, nStrobe high), then the status reads from the
  // strobe to ready again (Busy seen, nAck low, ready).
  static constexpr int STROBE_WRITES = 3;
  static constexpr int READS_AFTER_STROBE = 3;
  // What each byte of a run after its first costs.
  static constexpr int ACCESSES_PER_BYTE = STROBE_WRITES + READS_AFTER_STROBE;

  // Wired to the printer's settings and to `client`, which outlive it.
  Handshake(const PrinterConfig& config, PortClient* client);
  Handshake(const Handshake&) = delete;
  Handshake& operator=(const Handshake&) = delete;

  // The port side at power-on: compatibility mode, idle, nothing being
  // handed over (the host's registers and the queue are kept).
  void reset();

  // The register handlers (PORT_DATA, PORT_STATUS, PORT_CONTROL).  Only the
  // status register reads back; the others read 0xFF.
  uint8_t read(int reg);
  void write(int reg, uint8_t value);

  // Up to `count` forward bytes, each as if the host had polled the status
  // until ready and pulsed nStrobe on `idle_control`; the register accesses
  // that would take are counted in *accesses.  Stops before a byte that
  // finds the printer busy beyond its handshake, deselected, out of paper
  // or in error, and after a byte the client failed on.
  size_t take_run(const uint8_t* bytes, size_t count, uint8_t idle_control, uint64_t* accesses);
  // The accesses of the run under way not yet on the caller's clock.
  uint64_t run_accesses() const { return run_accesses_; }

  ReplyQueue* replies() { return &replies_; }

 private:
  enum class Phase { COMPAT, NEGOTIATE, REVERSE, REJECTED, TERMINATE };
  // Steps within a phase.
  enum class Forward { IDLE, LATCHED, BUSY, ACK_LOW };
  enum class Negotiate { REQUESTED, ANSWERED, STROBED, RELEASED, ACCEPTED };
  enum class Terminate { REQUESTED, ANSWERED, HANDSHAKE, DONE };

  struct Lines {
    bool busy = false;  // the Busy line high
    bool nack = true;
    bool perror = false;
    bool select = true;
    bool nfault = true;
  };

  // Everything reset() sets back, in one place so that none is forgotten.
  struct Port {
    Lines lines;
    Phase phase = Phase::COMPAT;
    Forward forward = Forward::IDLE;
    Negotiate negotiate = Negotiate::REQUESTED;
    Terminate terminate = Terminate::REQUESTED;
    uint8_t request = 0;        // the mode the host negotiated for
    bool host_ready = false;    // nAutoFd low in reverse mode
    bool nibble_shown = false;  // a nibble is on the lines with nAck low
    bool nibble_taken = false;  // the host raised nAutoFd since it was shown
    std::string reply;          // the reply being handed over
    size_t reply_pos = 0;
    int nibble = 0;  // 0 low half, 1 high half
  };

  uint8_t read_status();
  void write_control(uint8_t value);
  void strobe();
  void step_forward();
  void step_negotiate();
  void step_reverse();
  void step_terminate();
  bool has_reply_data() const { return !port_.reply.empty() || !replies_.empty(); }
  void start_reply();
  uint8_t reply_byte() const;
  bool fast_path_open(uint8_t idle_control);
  static int reads_to_ready(Forward step);

  const PrinterConfig& config_;
  PortClient* client_;
  // The host's registers as last written.
  uint8_t data_ = 0;
  uint8_t control_ = 0x0C;
  Port port_;
  ReplyQueue replies_;
  uint64_t run_accesses_ = 0;
};
