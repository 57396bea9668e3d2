// The virtual printer as its parts wired together: the port side
// (handshake.h), the language parser (language.h), the service unit
// (service_unit.h) and the journal (journal.h), in the state directory the
// printer holds for its session.
//
//   host --registers--> Handshake --bytes--> LanguageParser --print--> engine
//                           ^                      |
//                           | replies              | frames, ID requests
//                           +------------------ ServiceUnit
//
// Every byte taken goes to capture.bin (the journal) before the parser
// carries it out; the journal is written out at every frame and every save.
#include "vprinter/printer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "vprinter/handshake.h"
#include "vprinter/journal.h"
#include "vprinter/language.h"
#include "vprinter/service_unit.h"

struct PrinterDevice : LanguageSink, PortClient {
  // Fixed for the life of the object.
  std::string dir;
  HeldDir held;  // dir, opened once: every state file is reached through it
  PrinterConfig config;
  PrinterClock now_us;

  // The parts, each wired to those it hands on to.
  StateHold hold;  // the directory, for the session
  Journal journal;
  Handshake port{config, this};
  ServiceUnit unit{config, [this] { return now(); }, &journal, port.replies()};
  LanguageParser parser{this};
  PrintEngine* engine = nullptr;

  bool printed = false;  // print data reached the engine since the last save
  long unknown_commands = 0;

  // The program's clock, with the accesses of a run under way.
  uint64_t now() const { return now_us() + port.run_accesses(); }
  void note(const std::string& line, const std::string& kind = "") { journal.note(line, kind); }

  // The parser's own traffic.
  void service_frame(const uint8_t* frame, size_t length) override { unit.frame(frame, length); }
  void id_request() override { unit.id_request(); }
  void unknown_command(const std::string& what) override { unknown_command_run(what, 1); }
  void unknown_command_run(const std::string& what, size_t count) override {
    unknown_commands += static_cast<long>(count);
    journal.note_unknown(what, static_cast<long>(count));
  }

  // The port side's.
  void take(uint8_t byte) override;
  void refuse(uint8_t byte) override;
  void run_begin(const uint8_t* bytes, size_t at) override { journal.run_begin(bytes, at); }
  size_t run_take(const uint8_t* bytes, size_t at, size_t count) override;
  void run_end() override { journal.run_end(); }
  bool busy() override { return unit.activity() != ServiceUnit::Activity::NONE; }
  bool restarting() override { return unit.activity() == ServiceUnit::Activity::RESTART; }
  bool idle() override { return unit.idle(); }
  bool failed() override { return journal.has_failed(); }
  void initialise() override { parser.reset(); }
};

// A byte the printer took: into capture.bin (a chunk at a time) and on to
// the parser.
void PrinterDevice::take(uint8_t byte) {
  journal.capture(byte);
  printed = true;
  parser.feed(byte);  // first: a frame on disk has always been carried out
  journal.write_full_chunk();
}

void PrinterDevice::refuse(uint8_t byte) {
  char text[64];
  std::snprintf(text, sizeof text, "strobe while busy: byte 0x%02X not taken", byte);
  note(text, "strobe while busy");
}

// A stretch of plain text in one parser call, up to a full chunk of the
// capture; else the one byte that is not plain text.
size_t PrinterDevice::run_take(const uint8_t* bytes, size_t at, size_t count) {
  const size_t room = journal.chunk_room();
  size_t n = parser.feed_text(bytes + at, std::min(count - at, room));
  printed = true;
  if (n > 0) {
    journal.run_to(at + n);
  } else {
    n = 1;
    journal.run_to(at + 1);
    parser.feed(bytes[at]);
  }
  journal.write_full_chunk();
  return n;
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
  if (!state_open_dir(state_dir, &d.held, error)) return nullptr;
  if (!d.hold.take(d.held, pause ? HOLD_WAIT_MS : 0, pause, error)) return nullptr;
  if (!config_load(d.held, &d.config, error)) return nullptr;
  if (!d.unit.load(d.held, error)) return nullptr;
  if (!d.journal.open(d.held, error)) return nullptr;
  d.port.reset();
  d.note(std::string("session of ") + program_invocation_short_name + ": its bytes begin at capture.bin offset " +
         std::to_string(d.journal.capture_offset()));
  return std::unique_ptr<Printer>(new Printer(std::move(device)));
}

uint8_t Printer::read(int reg) { return device_->port.read(reg); }
void Printer::write(int reg, uint8_t value) { device_->port.write(reg, value); }

size_t Printer::take_run(const uint8_t* bytes, size_t count, uint8_t idle_control,
                         uint64_t* accesses) {
  return device_->port.take_run(bytes, count, idle_control, accesses);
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
  if (d.config.fault == PrinterFault::SAVE_FAILS_AT_CLOSE && finished && saved) {
    if (error) *error = d.dir + ": the state could not be saved at close (fault = save-fails-at-close)";
    return false;
  }
  return finished && saved;
}

bool Printer::failed(std::string* error) const {
  return device_->journal.failed(error);
}

void Printer::log(const std::string& line) const { device_->note(line); }

void Printer::set_session_fault(PrinterFault fault) {
  device_->config.fault = fault;
  device_->note(std::string("fault = ") + fault_name(fault) + " for this session, whatever printer.conf says");
}

const PrinterConfig& Printer::config() const { return device_->config; }
const uint8_t* Printer::eeprom() const { return device_->unit.eeprom(); }
const std::string& Printer::state_dir() const { return device_->dir; }
const HeldDir& Printer::state_handle() const { return device_->held; }
long Printer::ignored_frames() const { return device_->unit.ignored_frames(); }
long Printer::unknown_commands() const { return device_->unknown_commands; }
