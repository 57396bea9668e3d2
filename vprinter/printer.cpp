// The virtual printer's device model: shadow registers, the read and write
// handlers, the port handshakes, the service-frame check and the effects of
// every service command.
//
// Port phases, as the host's control writes move them:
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
// The printer's line changes take effect at the next status read after the
// host's move, however fast or slowly the host polls.
#include "vprinter/printer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>

#include "vprinter/journal.h"
#include "vprinter/language.h"
#include "vprinter/service_unit.h"
#include "wire/parport_bits.h"

namespace {

constexpr uint8_t NIBBLE_MODE_REQUEST = 0x00;



// The handshake steps of one forward byte after its strobe (Busy seen, nAck
// low, ready again): the fast path gives up on a byte that needs more status
// reads than this and leaves the waiting to the register path.
constexpr int READS_PER_BYTE = 3;




enum class Phase { COMPAT, NEGOTIATE, REVERSE, REJECTED, TERMINATE };

// Steps within a phase.
enum class Forward { IDLE, LATCHED, BUSY, ACK_LOW };
enum class Negotiate { REQUESTED, ANSWERED, STROBED, RELEASED, ACCEPTED };
enum class Terminate { REQUESTED, ANSWERED, HANDSHAKE, DONE };

using Activity = ServiceUnit::Activity;

struct Lines {
  bool busy = false;  // the Busy line high
  bool nack = true;
  bool perror = false;
  bool select = true;
  bool nfault = true;
};

}  // namespace

struct PrinterDevice : LanguageSink {
  // Fixed for the life of the object.
  std::string dir;
  PrinterConfig config;
  PrinterClock now_us;
  PrintEngine* engine = nullptr;
  LanguageParser parser{this};

  // Shadow registers and lines.
  uint8_t data = 0;
  uint8_t control = 0x0C;
  Lines lines;

  // Handshake state.
  Phase phase = Phase::COMPAT;
  Forward forward = Forward::IDLE;
  Negotiate negotiate = Negotiate::REQUESTED;
  Terminate terminate = Terminate::REQUESTED;
  uint8_t request = 0;
  bool host_ready = false;    // nAutoFd low in reverse mode
  bool nibble_shown = false;  // a nibble is on the lines with nAck low
  bool nibble_taken = false;  // the host raised nAutoFd since it was shown

  // Replies: the queue, and the one being handed over.
  std::deque<std::string> replies;
  std::string reply;
  size_t reply_pos = 0;
  int nibble = 0;  // 0 low half, 1 high half

  // The session: the hold on the directory, the journal, the service unit.
  StateHold hold;
  Journal journal;
  ServiceUnit unit{config, [this] { return now(); }, &journal, &replies};
  bool printed = false;  // print data reached the engine since the last save
  uint64_t run_us = 0;   // register accesses of the fast path not yet on the clock
  long unknown_commands = 0;

  void reset_port();
  uint8_t read_status();
  void write_control(uint8_t value);
  void strobe();
  void step_forward();
  void step_negotiate();
  void step_reverse();
  void step_terminate();
  bool has_reply_data() const { return !reply.empty() || !replies.empty(); }
  void start_reply();
  uint8_t reply_byte() const;
  bool busy_now() { return unit.activity() != Activity::NONE; }
  uint8_t compose() const;

  // The language parser's own traffic.
  void service_frame(const uint8_t* frame, size_t length) override;
  void id_request() override;
  void unknown_command(const std::string& what) override;
  void unknown_command_run(const std::string& what, size_t count) override;

  void note(const std::string& line, const std::string& kind = "") { journal.note(line, kind); }
  void take_byte(uint8_t byte);
  uint64_t now() const { return now_us() + run_us; }
};

// ---- port handshake -------------------------------------------------------

// Every field of the port side to its power-on value (compatibility idle).
void PrinterDevice::reset_port() {
  lines = Lines{};
  phase = Phase::COMPAT;
  forward = Forward::IDLE;
  negotiate = Negotiate::REQUESTED;
  terminate = Terminate::REQUESTED;
  request = 0;
  host_ready = false;
  nibble_shown = false;
  nibble_taken = false;
  reply.clear();
  reply_pos = 0;
  nibble = 0;
}


uint8_t PrinterDevice::compose() const {
  return status_register(lines.busy, lines.nack, lines.perror, lines.select, lines.nfault);
}

uint8_t PrinterDevice::read_status() {
  switch (phase) {
    case Phase::COMPAT: step_forward(); break;
    case Phase::NEGOTIATE: step_negotiate(); break;
    case Phase::REVERSE: step_reverse(); break;
    case Phase::REJECTED: break;
    case Phase::TERMINATE: step_terminate(); break;
  }
  return compose();
}

// Compatibility mode: a latched byte shows Busy, then an nAck pulse, then
// ready; a timed activity or the busy fault holds Busy.
void PrinterDevice::step_forward() {
  if (forward == Forward::LATCHED) {
    forward = Forward::BUSY;  // Busy, raised at the strobe, is seen
    return;
  }
  if (forward == Forward::BUSY) {
    forward = Forward::ACK_LOW;
    lines.nack = false;
    return;
  }
  forward = Forward::IDLE;
  lines.nack = true;
  lines.busy = busy_now() || config.fault == PrinterFault::BUSY;
  lines.select = config.fault != PrinterFault::OFFLINE;
  lines.perror = false;
  lines.nfault = true;
}

void PrinterDevice::strobe() {
  const bool busy = forward != Forward::IDLE || busy_now() || config.fault == PrinterFault::BUSY;
  if (busy) {
    char text[64];
    std::snprintf(text, sizeof text, "strobe while busy: byte 0x%02X not taken", data);
    note(text, "strobe while busy");
    return;
  }
  forward = Forward::LATCHED;
  lines.busy = true;
  take_byte(data);
}

// A byte the printer took: into capture.bin (a chunk at a time) and on to
// the parser.
void PrinterDevice::take_byte(uint8_t byte) {
  journal.capture(byte);
  printed = true;
  parser.feed(byte);  // first: a frame on disk has always been carried out
  journal.write_full_chunk();
}

void PrinterDevice::step_negotiate() {
  switch (negotiate) {
    case Negotiate::REQUESTED:
      if (unit.activity() == Activity::RESTART) return;  // not up yet
      // Event 2: the request is seen.
      lines = Lines{false, false, true, true, true};
      negotiate = Negotiate::ANSWERED;
      return;
    case Negotiate::ANSWERED:
    case Negotiate::STROBED:
      return;  // the host's move
    case Negotiate::RELEASED: {
      // Event 5: the mode answer and whether there is data.  Xflag (Select)
      // low: nibble mode is supported, or any other mode is not.
      const bool data_ready = request == NIBBLE_MODE_REQUEST && has_reply_data() &&
                              config.fault != PrinterFault::NO_REPLY_DATA;
      lines.perror = false;
      lines.select = false;
      lines.nfault = !data_ready;
      negotiate = Negotiate::ACCEPTED;
      return;
    }
    case Negotiate::ACCEPTED:
      // Event 6: nAck high, the mode is on.
      if (config.fault == PrinterFault::ACK_STAYS_LOW) return;
      lines.nack = true;
      if (request != NIBBLE_MODE_REQUEST) {
        phase = Phase::REJECTED;
        return;
      }
      phase = Phase::REVERSE;
      start_reply();
      return;
  }
}

void PrinterDevice::start_reply() {
  reply.clear();
  reply_pos = 0;
  nibble = 0;
  if (replies.empty() || config.fault == PrinterFault::NO_REPLY_DATA) return;
  reply = replies.front();
  replies.pop_front();
}

// The byte being handed over.  The endless-reply fault repeats the reply's
// text and never reaches its end byte.
uint8_t PrinterDevice::reply_byte() const {
  if (config.fault == PrinterFault::ENDLESS_REPLY)
    return static_cast<uint8_t>(reply[reply_pos % (reply.size() - 1)]);
  return static_cast<uint8_t>(reply[reply_pos]);
}

void PrinterDevice::step_reverse() {
  if (reply.empty()) return;  // nothing to hand over: nAck stays high
  if (nibble_taken) {
    // Event 11: nAck back high.  The host may already be ready for the next
    // nibble; that one follows at the next read.
    lines.nack = true;
    nibble_shown = false;
    nibble_taken = false;
    if (nibble == 0) {
      nibble = 1;
      return;
    }
    nibble = 0;
    reply_pos++;
    const bool ended = config.fault != PrinterFault::ENDLESS_REPLY && reply_pos >= reply.size();
    if (ended) reply.clear();
    // Between bytes nFault says whether more data follows.
    lines.nfault = ended;
    lines.perror = ended;
    lines.busy = false;
  } else if (host_ready && !nibble_shown) {
    // Events 8 and 9: the nibble on the lines, nAck low.
    const PrinterFault fault = config.fault;
    if (nibble == 0 && fault == PrinterFault::ACK_STAYS_HIGH_FIRST) return;
    if (nibble == 1 && fault == PrinterFault::ACK_STAYS_HIGH_SECOND) return;
    const uint8_t half = nibble == 0 ? reply_byte() & 0x0F : reply_byte() >> 4;
    lines.nfault = half & 0x01;
    lines.select = half & 0x02;
    lines.perror = half & 0x04;
    lines.busy = half & 0x08;
    lines.nack = false;
    nibble_shown = true;
  }
}

void PrinterDevice::step_terminate() {
  switch (terminate) {
    case Terminate::REQUESTED:
      // Events 23 and 24: Busy high, nAck low, Select high, nFault high.
      lines = Lines{true, false, false, true, true};
      terminate = Terminate::ANSWERED;
      return;
    case Terminate::ANSWERED:
      return;
    case Terminate::HANDSHAKE:
      // Event 27: nAck high.
      lines.nack = true;
      terminate = Terminate::DONE;
      return;
    case Terminate::DONE:
      return;
  }
}

void PrinterDevice::write_control(uint8_t value) {
  const uint8_t before = control;
  control = value;
  const auto fell = [&](uint8_t bit) { return !(before & bit) && (value & bit); };
  const auto rose = [&](uint8_t bit) { return (before & bit) && !(value & bit); };
  const bool select_in_low = value & CONTROL_NSELECTIN;
  const bool autofd_low = value & CONTROL_NAUTOFD;

  if ((before & CONTROL_NINIT) && !(value & CONTROL_NINIT)) {
    // nInit low: the printer initialises its port and its language state.
    reset_port();
    replies.clear();
    parser.reset();
    return;
  }

  switch (phase) {
    case Phase::COMPAT:
      if (!select_in_low && autofd_low && !(value & CONTROL_NSTROBE)) {
        // Event 1: the host asks for IEEE 1284 mode.
        phase = Phase::NEGOTIATE;
        negotiate = Negotiate::REQUESTED;
        forward = Forward::IDLE;
      } else if (fell(CONTROL_NSTROBE)) {
        strobe();
      }
      return;
    case Phase::NEGOTIATE:
      if (select_in_low) break;  // the host gives up: termination
      if (negotiate == Negotiate::ANSWERED && fell(CONTROL_NSTROBE)) {
        request = data;  // event 3: the request value latched
        negotiate = Negotiate::STROBED;
      } else if (negotiate == Negotiate::STROBED && rose(CONTROL_NSTROBE) && !autofd_low) {
        negotiate = Negotiate::RELEASED;  // event 4
      }
      return;
    case Phase::REVERSE:
      if (select_in_low) break;
      if (nibble_shown && !autofd_low) nibble_taken = true;  // event 10
      host_ready = autofd_low;
      return;
    case Phase::REJECTED:
      if (select_in_low) break;
      return;
    case Phase::TERMINATE:
      if (terminate == Terminate::ANSWERED && autofd_low) {
        terminate = Terminate::HANDSHAKE;  // event 25
      } else if (terminate == Terminate::DONE && !autofd_low) {
        reset_port();  // event 28: compatibility mode again
        step_forward();
      }
      return;
  }
  // Event 22: nSelectIn low ends the 1284 mode; a reply cut short is dropped.
  phase = Phase::TERMINATE;
  terminate = Terminate::REQUESTED;
  reply.clear();
}

// ---- the parser's traffic -------------------------------------------------

void PrinterDevice::service_frame(const uint8_t* frame, size_t length) { unit.frame(frame, length); }
void PrinterDevice::id_request() { unit.id_request(); }
void PrinterDevice::unknown_command(const std::string& what) { unknown_command_run(what, 1); }

void PrinterDevice::unknown_command_run(const std::string& what, size_t count) {
  unknown_commands += static_cast<long>(count);
  journal.note_unknown(what, static_cast<long>(count));
}

// ---- Printer --------------------------------------------------------------

Printer::Printer(std::unique_ptr<PrinterDevice> device) : device_(std::move(device)) {}
Printer::~Printer() = default;

std::unique_ptr<Printer> Printer::open(const std::string& state_dir, PrinterClock now_us,
                                       std::string* error, const std::function<void(long)>& pause) {
  auto device = std::make_unique<PrinterDevice>();
  PrinterDevice& d = *device;
  d.dir = state_dir;
  d.now_us = std::move(now_us);
  if (!state_make_dirs(state_dir, error)) return nullptr;
  if (!d.hold.take(state_dir, pause ? HOLD_WAIT_MS : 0, pause, error)) return nullptr;
  if (!config_load(state_dir + "/printer.conf", &d.config, error)) return nullptr;
  if (!d.unit.load(state_dir, error)) return nullptr;
  if (!d.journal.open(state_dir, error)) return nullptr;
  d.reset_port();
  d.note(std::string("session of ") + program_invocation_short_name + ": its bytes begin at capture.bin offset " +
         std::to_string(d.journal.capture_offset()));
  return std::unique_ptr<Printer>(new Printer(std::move(device)));
}

uint8_t Printer::read(int reg) {
  return reg == PORT_STATUS ? device_->read_status() : 0xFF;
}

void Printer::write(int reg, uint8_t value) {
  if (reg == PORT_DATA) device_->data = value;
  if (reg == PORT_CONTROL) device_->write_control(value);
}

namespace {

// Status reads that take the forward handshake from `step` to ready.
int reads_to_ready(Forward step) {
  switch (step) {
    case Forward::LATCHED: return 3;
    case Forward::BUSY: return 2;
    default: return 1;
  }
}

}  // namespace

// Each byte goes through the same handlers as on the register path: the
// status reads of the handshake, the data write, nStrobe low and high.
// While nothing can hold Busy (compatibility idle on the plain control
// value, no timed activity, no busy or offline fault), those handlers are
// known to end the same way for every byte, and their end state is set
// directly: Busy seen and dropped, nAck pulsed, the byte latched.
size_t Printer::take_run(const uint8_t* bytes, size_t count, uint8_t idle_control,
                         uint64_t* accesses) {
  PrinterDevice& d = *device_;
  const uint8_t strobe = idle_control | CONTROL_NSTROBE;
  const bool plain_idle = (idle_control & (CONTROL_NINIT | CONTROL_NSELECTIN | CONTROL_NAUTOFD)) ==
                          (CONTROL_NINIT | CONTROL_NSELECTIN);
  size_t taken = 0;
  d.run_us = 0;
  while (taken < count) {
    if (plain_idle && d.phase == Phase::COMPAT && d.control == idle_control &&
        d.unit.idle() && d.config.fault != PrinterFault::BUSY &&
        d.config.fault != PrinterFault::OFFLINE) {
      // The bytes join the capture in batches (catch_up), before anything
      // is written out and before the next byte of the register path.
      d.journal.run_begin(bytes, taken);
      while (taken < count) {
        // A stretch of plain text in one parser call.
        const size_t room = d.journal.chunk_room();
        const size_t text = d.parser.feed_text(bytes + taken, std::min(count - taken, room));
        if (text > 0) {
          d.run_us += static_cast<uint64_t>(reads_to_ready(d.forward)) + 3 + 6 * (text - 1);
          d.forward = Forward::LATCHED;
          taken += text;
          d.journal.run_to(taken);
          d.printed = true;
          d.journal.write_full_chunk();
          continue;
        }
        d.run_us += static_cast<uint64_t>(reads_to_ready(d.forward)) + 3;
        d.forward = Forward::LATCHED;
        d.journal.run_to(++taken);
        d.printed = true;
        d.parser.feed(bytes[taken - 1]);
        d.journal.write_full_chunk();
        // A command that starts a timed activity may hold Busy: the next
        // byte takes the register handlers again.
        if (d.journal.has_failed() || !d.unit.idle()) break;
      }
      d.journal.run_end();
      d.data = bytes[taken - 1];
      d.lines = Lines{true, true, false, true, true};  // ready, then Busy at the last strobe
      if (d.journal.has_failed()) break;
      continue;
    }
    int reads = 0;
    for (;;) {
      const uint8_t status = d.read_status();
      d.run_us++;
      if ((status & STATUS_READY_MASK) == STATUS_READY) break;
      if (++reads >= READS_PER_BYTE || (status & STATUS_NBUSY)) {
        *accesses = d.run_us;
        d.run_us = 0;
        return taken;
      }
    }
    d.data = bytes[taken++];
    d.write_control(strobe);
    d.write_control(idle_control);
    d.run_us += 3;
    if (d.journal.has_failed()) break;
  }
  *accesses = d.run_us;
  d.run_us = 0;
  return taken;
}

void Printer::attach_engine(PrintEngine* engine) {
  device_->engine = engine;
  device_->parser.set_engine(engine);
  if (engine != nullptr) engine->load(device_->dir);
}

bool Printer::save(std::string* error) {
  PrinterDevice& d = *device_;
  std::string lost;
  // Nothing printed since the last save: the page in progress is as kept.
  const bool pages_ok = d.engine == nullptr || !d.printed || d.engine->save(d.dir, &lost);
  d.printed = false;
  d.journal.end_floods();
  const bool ok = d.journal.flush(error);
  d.journal.clear_failure();
  if (!pages_ok && ok && error) *error = lost;
  return ok && pages_ok;
}

bool Printer::hand_over(std::string* error) {
  const bool saved = save(error);
  std::string reason;
  const bool synced = device_->journal.sync(&reason);
  if (saved && !synced && error) *error = reason;
  return saved && synced;
}

bool Printer::close(std::string* error) {
  PrinterDevice& d = *device_;
  std::string lost;
  const bool finished = d.engine == nullptr || d.engine->finish(&lost);
  d.printed = true;  // the engine keeps its fresh sheet's settings
  if (d.parser.incomplete() > 0)
    d.note("session ended inside a command: its " + std::to_string(d.parser.incomplete()) +
           " bytes so far are not carried out");
  d.note("session end: capture.bin offset " +
         std::to_string(d.journal.capture_offset()));
  const bool saved = hand_over(error);
  if (!finished && saved && error) *error = lost;
  return finished && saved;
}

bool Printer::failed(std::string* error) const {
  return device_->journal.failed(error);
}

void Printer::log(const std::string& line) const { device_->note(line); }

const PrinterConfig& Printer::config() const { return device_->config; }
const uint8_t* Printer::eeprom() const { return device_->unit.eeprom(); }
const std::string& Printer::state_dir() const { return device_->dir; }
long Printer::ignored_frames() const { return device_->unit.ignored_frames(); }
long Printer::unknown_commands() const { return device_->unknown_commands; }
