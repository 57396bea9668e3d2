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

#include "wire/guard.h"
#include "wire/parport_bits.h"
#include "vprinter/language.h"

namespace {

constexpr uint8_t NIBBLE_MODE_REQUEST = 0x00;

// How long the timed activities keep the printer busy, in µs.
constexpr uint64_t SECOND_US = 1000000;
constexpr uint64_t RESTART_US_A = 21 * SECOND_US;
constexpr uint64_t RESTART_US_B = 15 * SECOND_US;
constexpr uint64_t CLEANING_US = 120 * SECOND_US;
constexpr uint64_t CHARGE_PAUSE_US = 3 * SECOND_US;  // stands for the panel switch
constexpr uint64_t CHARGE_US = 300 * SECOND_US;

// Waste ink that each activity adds to the protect counter, in points.
constexpr uint32_t CLEANING_POINTS = 180;
constexpr uint32_t CHARGE_POINTS = 1200;

// The service commands the printer knows: code and the number of parameter
// bytes (model A, model B).  Only the prepare command is also taken with the
// model bytes 0x00 0x00.
struct FrameRule {
  uint8_t code;
  int params_a;
  int params_b;
  bool any_model;
  const char* name;  // as printer.log names the command
};

constexpr FrameRule FRAME_RULES[] = {
    {0x41, 1, 1, false, "EEPROM read"},
    {0x42, 2, 2, false, "EEPROM write"},
    {0x48, 0, 0, false, "reset"},
    {0x49, 0, 0, true, "prepare"},
    {0x00, 3, 3, false, "bi-d adjustment"},
    {0x01, 3, 3, false, "uni-d adjustment"},
    {0x02, 3, 3, false, "head gap adjustment"},
    {0x84, 1, 1, false, "cleaning"},
    {0x85, 1, 1, false, "cleaning"},
    {0x80, 16, 18, false, "ink charge"},
    {0xE0, 2, 2, false, "sensor capture"},
    {0x4D, 4, 4, false, "check range"},
    {0x4C, 2, 2, false, "sensor write"},
};

// capture.bin and printer.log reach the disk in chunks of at most this
// many bytes as they arrive, and whole at every service frame, every wait
// of the program and its end: a process killed at any moment loses at most
// the last chunk.
constexpr size_t CHUNK_BYTES = 64 * 1024;

// The handshake steps of one forward byte after its strobe (Busy seen, nAck
// low, ready again): the fast path gives up on a byte that needs more status
// reads than this and leaves the waiting to the register path.
constexpr int READS_PER_BYTE = 3;

// Events of one kind (unknown bytes, refused frames) that come between
// others cannot fold into one line: after this many lines of a kind in a
// session, its further events are counted and told in one line at the next
// save ("N more ... not listed").
constexpr long FLOOD_LINES = 100;

struct Flood {
  long lines = 0;
  long unlisted = 0;
};

// Now, as an ISO 8601 UTC time to the millisecond.
std::string iso_now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm t;
  gmtime_r(&now.tv_sec, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, now.tv_nsec / 1000000);
  return text;
}

// Where the adjustment commands store the value of each selector.
struct AdjustTarget {
  uint8_t code;
  uint8_t selector;
  uint8_t address;
};

constexpr AdjustTarget ADJUST_TARGETS[] = {
    {0x00, 0, 0x06},  // bi-directional, 400 CPS
    {0x00, 1, 0x05},  // bi-directional, 200 CPS
    {0x01, 0, 0x07},  // uni-directional
    {0x02, 1, 0x1D},  // head gap, 200 CPS
    {0x02, 2, 0x1C},  // head gap, 100 CPS
};

// What a sensor_write with the address 0xFF stores, by the sensor of the
// capture before it (the capture's first byte).
struct SensorTarget {
  uint8_t sensor;
  uint8_t address;
};

constexpr SensorTarget SENSOR_TARGETS[] = {
    {0x05, 0x90},  // ASF paper length: letter or B4
    {0x06, 0x91},  // PG lever: front or rear
};

// The protect counter: big-endian, most significant byte first.
struct CounterPlace {
  uint8_t address;
  int width;
};

CounterPlace counter_place(char model) {
  return model == 'A' ? CounterPlace{0x6C, 2} : CounterPlace{0x89, 3};
}

const FrameRule* find_rule(uint8_t code) {
  for (const FrameRule& rule : FRAME_RULES)
    if (rule.code == code) return &rule;
  return nullptr;
}

GuardPair model_identifier(char model) {
  return model == 'A' ? GuardPair{0x45, 0x63} : GuardPair{0x45, 0x3B};
}

enum class Phase { COMPAT, NEGOTIATE, REVERSE, REJECTED, TERMINATE };

// Steps within a phase.
enum class Forward { IDLE, LATCHED, BUSY, ACK_LOW };
enum class Negotiate { REQUESTED, ANSWERED, STROBED, RELEASED, ACCEPTED };
enum class Terminate { REQUESTED, ANSWERED, HANDSHAKE, DONE };

enum class Activity { NONE, RESTART, CLEANING, CHARGE };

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
  uint8_t eeprom[EEPROM_BYTES] = {};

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

  // Timed activity.
  Activity activity = Activity::NONE;
  uint64_t activity_start = 0;
  uint64_t busy_until = 0;
  uint8_t last_sensor = 0;

  // The session: the hold on the directory, and the files kept open.
  StateHold hold;
  StateAppender capture_file;
  StateAppender log_file;

  // Kept for capture.bin and printer.log until the next flush (at most
  // CHUNK_BYTES each).  A log event like the one before it is folded into
  // it: `pending` is the last event, counted, not yet a line.
  std::string capture;
  std::string log;
  std::string pending;
  std::string pending_kind;   // events of one kind fold even when their values differ
  std::string pending_time;
  long pending_count = 0;
  bool pending_mixed = false;  // folded events of its kind with other values
  std::string pending_unknown;  // the unknown command `pending` is about
  std::map<std::string, Flood> floods;  // by kind
  bool printed = false;  // print data reached the engine since the last save
  // The fast path's run: bytes[run_from, run_at) are taken and not yet in
  // `capture`.
  const uint8_t* run = nullptr;
  size_t run_from = 0;
  size_t run_at = 0;
  uint64_t run_us = 0;   // register accesses of the fast path not yet on the clock
  std::string failure;   // the first write that failed since the last save
  long ignored_frames = 0;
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
  bool busy_now();
  uint8_t compose() const;

  // The language parser's own traffic.
  void service_frame(const uint8_t* frame, size_t length) override;
  void id_request() override;
  void unknown_command(const std::string& what) override;
  void unknown_command_run(const std::string& what, size_t count) override;

  const char* check_frame(const uint8_t* frame, size_t length) const;
  void run_frame(uint8_t code, const uint8_t* params);
  void queue_answer(const std::string& answer);
  void store_eeprom();
  void add_counter(uint32_t points);
  void start_activity(Activity what, uint64_t duration);
  // true when the event starts a line of its own (not folded, not unlisted).
  bool note(const std::string& line, const std::string& kind = "", long count = 1);
  void end_fold();
  void end_floods();
  void lost(const std::string& what);
  void take_byte(uint8_t byte);
  void catch_up() {
    if (run == nullptr) return;
    capture.append(reinterpret_cast<const char*>(run) + run_from, run_at - run_from);
    run_from = run_at;
  }
  uint64_t now() const { return now_us() + run_us; }
  bool write_capture();
  bool write_log();
  bool flush(std::string* error);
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

bool PrinterDevice::busy_now() {
  if (activity != Activity::NONE && now() >= busy_until) activity = Activity::NONE;
  return activity != Activity::NONE;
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
  catch_up();
  capture.push_back(static_cast<char>(byte));
  printed = true;
  parser.feed(byte);  // first: a frame on disk has always been carried out
  if (capture.size() >= CHUNK_BYTES) write_capture();
}

void PrinterDevice::step_negotiate() {
  switch (negotiate) {
    case Negotiate::REQUESTED:
      if (busy_now() && activity == Activity::RESTART) return;  // not up yet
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

// ---- service frames -------------------------------------------------------

const char* frame_refusal(const uint8_t* frame, size_t length, char model) {
  if (length < 10) return "too short";
  if (frame[4] != 0x00) return "byte 4 not 0x00";
  const uint8_t code = frame[7];
  const FrameRule* rule = find_rule(code);
  if (rule == nullptr) return "unknown command code";
  const size_t params = static_cast<size_t>(model == 'A' ? rule->params_a : rule->params_b);
  if (length != 10 + params) return "wrong length for its code";
  const GuardPair own = model_identifier(model);
  const bool own_model = frame[5] == own.first && frame[6] == own.second;
  const bool unpersonalised = frame[5] == 0x00 && frame[6] == 0x00;
  if (!own_model && !(rule->any_model && unpersonalised)) return "not this model's identifier";
  if (!guard_matches(code, frame[8], frame[9])) return "wrong guard";
  return nullptr;
}

int adjustment_address(uint8_t code, uint8_t selector) {
  for (const AdjustTarget& t : ADJUST_TARGETS)
    if (t.code == code && t.selector == selector) return t.address;
  return -1;
}

// Why a frame fails the check, or nullptr when it passes.
const char* PrinterDevice::check_frame(const uint8_t* frame, size_t length) const {
  return frame_refusal(frame, length, config.model);
}

void PrinterDevice::service_frame(const uint8_t* frame, size_t length) {
  const char* failure_reason = check_frame(frame, length);
  if (failure_reason != nullptr) {
    ignored_frames++;
    char text[160];
    std::snprintf(text, sizeof text, "frame ignored (%s): %zu bytes, model %02X %02X, code %02X",
                  failure_reason, length, length > 5 ? frame[5] : 0, length > 6 ? frame[6] : 0,
                  length > 7 ? frame[7] : 0);
    note(text, std::string("frame ignored (") + failure_reason + ")");
  } else {
    std::string text = std::string("took ") + find_rule(frame[7])->name;
    char hex[4];
    for (size_t i = 10; i < length; i++) {
      std::snprintf(hex, sizeof hex, " %02X", frame[i]);
      text += hex;
    }
    note(text);
    run_frame(frame[7], frame + 10);
  }
  std::string ignored;
  flush(&ignored);  // a failure is kept in `failure` for save()
}

void PrinterDevice::run_frame(uint8_t code, const uint8_t* p) {
  switch (code) {
    case 0x41: {  // EEPROM read: "@BDC PS\r\nEE:aavv;" with vv at positions 14-15
      char answer[32];
      std::snprintf(answer, sizeof answer, "@BDC PS\r\nEE:%02X%02X;\x0C", p[0], eeprom[p[0]]);
      queue_answer(answer);
      return;
    }
    case 0x42:
      eeprom[p[0]] = p[1];
      store_eeprom();
      return;
    case 0x48:
      replies.clear();
      start_activity(Activity::RESTART, config.model == 'A' ? RESTART_US_A : RESTART_US_B);
      return;
    case 0x49:
      return;  // gets the printer ready for service data; nothing to keep
    case 0x00:
    case 0x01:
    case 0x02:
      if (const int address = adjustment_address(code, p[0]); address >= 0) {
        eeprom[address] = p[1];
        store_eeprom();
        return;
      }
      note("adjustment " + std::to_string(code) + " with unknown selector " + std::to_string(p[0]));
      return;
    case 0x84:
    case 0x85:
      add_counter(CLEANING_POINTS);
      start_activity(Activity::CLEANING, CLEANING_US);
      return;
    case 0x80:
      add_counter(CHARGE_POINTS);
      start_activity(Activity::CHARGE, CHARGE_PAUSE_US + CHARGE_US);
      return;
    case 0xE0:
      last_sensor = p[0];
      return;
    case 0x4D: {  // check range: the measured value lies inside the bounds
      const uint8_t low = p[1] < p[2] ? p[1] : p[2];
      const uint8_t high = p[1] < p[2] ? p[2] : p[1];
      eeprom[p[0]] = static_cast<uint8_t>(low + (high - low) / 2);
      store_eeprom();
      return;
    }
    case 0x4C: {
      uint8_t address = p[0];
      if (address == 0xFF) {
        address = 0;
        for (const SensorTarget& t : SENSOR_TARGETS)
          if (t.sensor == last_sensor) address = t.address;
        if (address == 0) {
          note("sensor write without a captured sensor " + std::to_string(last_sensor));
          return;
        }
      }
      eeprom[address] = p[1];
      store_eeprom();
      return;
    }
  }
}

void PrinterDevice::id_request() {
  note("took ID request");
  queue_answer("@BDC PS\r\nMFG:ORMEK;CMD:BDC;MDL:" + config.name + ";CLS:PRINTER;\x0C");
}

// Queues the configured number of status replies, then the answer.
void PrinterDevice::queue_answer(const std::string& answer) {
  static const char* const STATUS_CODES[] = {"00", "01", "02", "03"};  // by Activity
  for (int i = 0; i < config.status_replies; i++) {
    busy_now();
    replies.push_back(std::string("@BDC ST\r\nST:") + STATUS_CODES[static_cast<int>(activity)] +
                      ";\x0C");
  }
  replies.push_back(answer);
}

void PrinterDevice::unknown_command(const std::string& what) { unknown_command_run(what, 1); }

void PrinterDevice::unknown_command_run(const std::string& what, size_t count) {
  unknown_commands += static_cast<long>(count);
  if (pending_count > 0 && !pending_unknown.empty()) {
    // The same kind again ("control byte 0x.."): a flood costs no lines.
    const size_t kind_end = what.rfind(' ');
    if (kind_end == pending_unknown.rfind(' ') &&
        what.compare(0, kind_end, pending_unknown, 0, kind_end) == 0) {
      pending_count += static_cast<long>(count);
      if (what != pending_unknown) pending_mixed = true;
      return;
    }
  }
  if (note("unknown " + what + " skipped", "unknown " + what.substr(0, what.rfind(' ')),
           static_cast<long>(count)))
    pending_unknown = what;
}

void PrinterDevice::start_activity(Activity what, uint64_t duration) {
  activity = what;
  activity_start = now();
  busy_until = activity_start + duration;
}

void PrinterDevice::add_counter(uint32_t points) {
  const CounterPlace place = counter_place(config.model);
  uint32_t value = 0;
  for (int i = 0; i < place.width; i++) value = value << 8 | eeprom[place.address + i];
  const uint32_t max = (1u << (8 * place.width)) - 1;
  value = value > max - points ? max : value + points;
  for (int i = place.width - 1; i >= 0; i--, value >>= 8)
    eeprom[place.address + i] = static_cast<uint8_t>(value);
  store_eeprom();
}

void PrinterDevice::store_eeprom() {
  std::string error;
  if (!eeprom_store(dir, eeprom, &error)) lost(error + " (the EEPROM change is lost)");
}

// GCC 12 at -O2 takes the copy inside std::string's operator+, inlined
// here, for an overlapping one (a false -Wrestrict of libstdc++ 12).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
void PrinterDevice::lost(const std::string& what) {
  if (failure.empty()) failure = what;
}

// One line per event, "TIME [PID] TEXT"; a run of the same event, or of
// events of one `kind`, is one line, "TEXT (N times)" or "TEXT (N times,
// with other values)", written when another event comes or the printer is
// saved.
bool PrinterDevice::note(const std::string& line, const std::string& kind, long count) {
  if (pending_count > 0 && (line == pending || (!kind.empty() && kind == pending_kind))) {
    pending_count += count;
    if (line != pending) pending_mixed = true;
    return false;
  }
  if (!kind.empty()) {
    Flood& flood = floods[kind];
    if (flood.lines >= FLOOD_LINES) {
      flood.unlisted += count;
      return false;
    }
    flood.lines++;
  }
  end_fold();
  pending = line;
  pending_kind = kind;
  pending_time = iso_now();
  pending_count = count;
  pending_mixed = false;
  pending_unknown.clear();
  return true;
}

void PrinterDevice::end_fold() {
  if (pending_count == 0) return;
  log += pending_time + " [" + std::to_string(::getpid()) + "] " + pending;
  if (pending_count > 1)
    log += " (" + std::to_string(pending_count) + (pending_mixed ? " times, with other values)" : " times)");
  log += "\n";
  pending_count = 0;
  pending_unknown.clear();
  if (log.size() >= CHUNK_BYTES) write_log();
}

void PrinterDevice::end_floods() {
  end_fold();
  for (auto& [kind, flood] : floods) {
    if (flood.unlisted == 0) continue;
    log += iso_now() + " [" + std::to_string(::getpid()) + "] " + kind + ": " +
           std::to_string(flood.unlisted) + " more not listed\n";
    flood.unlisted = 0;
  }
}

// The chunks on their way out.  A chunk that cannot be written is lost, and
// said so: the program ends on it (the port layer sees the failure).
bool PrinterDevice::write_capture() {
  catch_up();
  std::string reason;
  const size_t n = capture.size();
  const bool ok = capture_file.append(capture.data(), n, &reason);
  capture.clear();
  if (!ok) lost(reason + ": " + std::to_string(n) + " bytes the printer took are lost");
  return ok;
}

bool PrinterDevice::write_log() {
  std::string reason;
  const bool ok = log_file.append(log.data(), log.size(), &reason);
  log.clear();
  if (!ok) lost(reason + ": log lines are lost");
  return ok;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool PrinterDevice::flush(std::string* error) {
  catch_up();
  if (!capture.empty()) write_capture();
  if (!log.empty()) write_log();
  if (failure.empty()) return true;
  *error = failure;
  return false;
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
  if (!eeprom_load(state_dir, d.config.model, d.eeprom, error)) return nullptr;
  if (!d.capture_file.open(state_dir + "/capture.bin", error)) return nullptr;
  if (!d.log_file.open(state_dir + "/printer.log", error)) return nullptr;
  d.reset_port();
  d.capture.reserve(CHUNK_BYTES);
  d.note(std::string("session of ") + program_invocation_short_name + ": its bytes begin at capture.bin offset " +
         std::to_string(d.capture_file.size()));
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
        d.activity == Activity::NONE && d.config.fault != PrinterFault::BUSY &&
        d.config.fault != PrinterFault::OFFLINE) {
      // The bytes join the capture in batches (catch_up), before anything
      // is written out and before the next byte of the register path.
      d.run = bytes;
      d.run_from = d.run_at = taken;
      while (taken < count) {
        // A stretch of plain text in one parser call.
        const size_t pending = d.capture.size() + (d.run_at - d.run_from);
        const size_t room = CHUNK_BYTES - std::min(pending, CHUNK_BYTES - 1);
        const size_t text = d.parser.feed_text(bytes + taken, std::min(count - taken, room));
        if (text > 0) {
          d.run_us += static_cast<uint64_t>(reads_to_ready(d.forward)) + 3 + 6 * (text - 1);
          d.forward = Forward::LATCHED;
          taken += text;
          d.run_at = taken;
          d.printed = true;
          if (pending + text >= CHUNK_BYTES) d.write_capture();
          continue;
        }
        d.run_us += static_cast<uint64_t>(reads_to_ready(d.forward)) + 3;
        d.forward = Forward::LATCHED;
        d.run_at = ++taken;
        d.printed = true;
        d.parser.feed(bytes[taken - 1]);
        if (d.capture.size() + (d.run_at - d.run_from) >= CHUNK_BYTES) d.write_capture();
        // A command that starts a timed activity may hold Busy: the next
        // byte takes the register handlers again.
        if (!d.failure.empty() || d.activity != Activity::NONE) break;
      }
      d.catch_up();
      d.run = nullptr;
      d.data = bytes[taken - 1];
      d.lines = Lines{true, true, false, true, true};  // ready, then Busy at the last strobe
      if (!d.failure.empty()) break;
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
    if (!d.failure.empty()) break;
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
  d.end_floods();
  const bool ok = d.flush(error);
  d.failure.clear();
  if (!pages_ok && ok && error) *error = lost;
  return ok && pages_ok;
}

bool Printer::hand_over(std::string* error) {
  const bool saved = save(error);
  std::string reason;
  const bool synced = device_->capture_file.sync(&reason) && device_->log_file.sync(&reason);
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
         std::to_string(d.capture_file.size() + d.capture.size()));
  const bool saved = hand_over(error);
  if (!finished && saved && error) *error = lost;
  return finished && saved;
}

bool Printer::failed(std::string* error) const {
  if (device_->failure.empty()) return false;
  *error = device_->failure;
  return true;
}

void Printer::log(const std::string& line) const { device_->note(line); }

const PrinterConfig& Printer::config() const { return device_->config; }
const uint8_t* Printer::eeprom() const { return device_->eeprom; }
const std::string& Printer::state_dir() const { return device_->dir; }
long Printer::ignored_frames() const { return device_->ignored_frames; }
long Printer::unknown_commands() const { return device_->unknown_commands; }
