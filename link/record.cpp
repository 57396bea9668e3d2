// The service record's file and its lines.  The file is opened once a
// session and written one write(2) a line; everything a line says is known
// when it is written (nothing is buffered for later), so the record of a
// session that was killed is true as far as it goes.
//
// What the record keeps between lines: the model the frames are built for
// (ModelCode) and the model the printer is known to be, which decide
// `not taken`; whether a series is printing; and the EEPROM bytes it has
// seen read or stored, from which a value that spans bytes is told whole.
#include "link/record.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/eeprom_fields.h"
#include "model/eeprom_settings.h"
#include "model/model_table.h"
#include "platform/clock.h"
#include "platform/cmdline.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/port.h"
#include "platform/tty.h"
#include "wire/command_codes.h"
#include "wire/frame_words.h"

namespace {

AppendFile Record;
std::string Program;
std::string Path;
bool Complained = false;
std::string Deferred;  // a complaint kept until the full-screen view is gone

// How many names a session's file may try before the record is given up.
constexpr int SESSION_NAMES = 1000;

int64_t FixedStartMs = 0;
int64_t StartMs = 0;       // the session's start, real time
uint64_t StartClockUs = 0;  // and the program's clock then

char PrinterModel = 0;          // what the printer is, 0 while unknown
long UnconfirmedFrames[2] = {};  // frames of model A, B sent while it was unknown
int SeriesDepth = 0;
bool SeriesBack = false;

// The EEPROM as far as this session has seen it (-1: not seen), and the
// bytes of each spanning value touched since its value was last told.
int Known[256];
struct Touched {
  std::string name;
  bool write;
  std::vector<uint8_t> addresses;
};
std::vector<Touched> Pending;

void say_deferred() {
  if (!Deferred.empty()) std::fputs(Deferred.c_str(), stderr);
  Deferred.clear();
}

// Said once: later failures of the same record add nothing.
void complain(const std::string& what) {
  if (Complained) return;
  Complained = true;
  const std::string text = Program + ": service record " + what + "; the service goes on without it\n";
  if (!tty_active()) {
    std::fputs(text.c_str(), stderr);
    return;
  }
  if (Deferred.empty()) std::atexit(say_deferred);
  Deferred = text;
}

std::string errno_text(const char* what) { return format("%s: %s", what, std::strerror(errno)); }

std::string time_text() {
  const int64_t elapsed_us = static_cast<int64_t>(clock_now_us()) - static_cast<int64_t>(StartClockUs);
  return iso_time_of(StartMs + (elapsed_us > 0 ? elapsed_us / 1000 : 0));
}

// The records directory: $XDG_STATE_HOME (an absolute one) or
// ~/.local/state, then svcprog/records; "" when there is no home.
std::string records_dir() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/svcprog/records";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return "";
  return std::string(home) + "/.local/state/svcprog/records";
}

// Makes `dir` and the directories above it that are missing, private.
bool make_dirs(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); at++) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// A session's own file in the records directory, named by its start time;
// a second session in the same millisecond adds its process id, and a
// third of the same process a count.  The file is made new (exclusively),
// so two sessions, of one process or of two, never share one, and a name
// taken by anything else (a link, a directory) is passed over.
bool open_session_file(std::string* why) {
  const std::string dir = records_dir();
  if (dir.empty()) {
    Path = "$XDG_STATE_HOME/svcprog/records";
    *why = Path + ": there is no home directory";
    return false;
  }
  if (!make_dirs(dir)) {
    Path = dir;
    *why = Path + ": " + errno_text("cannot make the directory");
    return false;
  }
  std::string stamp = iso_time_of(StartMs);
  for (char& c : stamp)
    if (c == ':') c = '-';
  HeldDir held;
  if (!held.open(dir, why)) {
    Path = dir;
    return false;
  }
  const std::string base = stamp + "-" + Program;
  const std::string pid = std::to_string(getpid());
  for (int taken = 0; taken < SESSION_NAMES; taken++) {
    const std::string name = taken == 0   ? base + ".txt"
                             : taken == 1 ? base + "-" + pid + ".txt"
                                          : base + "-" + pid + "-" + std::to_string(taken) + ".txt";
    Path = dir + "/" + name;
    if (Record.create(held, name, why)) return true;
    if (errno != EEXIST) return false;
  }
  *why = Path + ": every name for the session's start is taken";
  return false;
}

char frames_model() { return ModelCode == MODEL_A ? 'A' : ModelCode == MODEL_B ? 'B' : 0; }

std::string model_words(char model) {
  return std::string(1, model) + " (" + model_full_name(model) + ")";
}

// A frame of `model` that the printer is known to ignore.
bool not_taken(char model) { return model && PrinterModel && model != PrinterModel; }

// ---- values that span bytes ----

const EepromSetting* spanning_setting_of(uint8_t address, const std::vector<EepromSetting>& settings) {
  for (const EepromSetting& s : settings) {
    if (s.fields.size() < 2) continue;
    for (const EepromField* f : s.fields)
      if (f->address == address) return &s;
  }
  return nullptr;
}

void write_line(const std::string& words);

// The whole value of a setting whose bytes are all known.
void tell_setting(const EepromSetting& setting, bool write, bool taken) {
  uint8_t eeprom[256] = {};
  for (const EepromField* f : setting.fields) {
    if (Known[f->address] < 0) return;
    eeprom[f->address] = static_cast<uint8_t>(Known[f->address]);
  }
  std::string words = setting.words + (write ? " := " : " = ") + setting_words(setting, eeprom);
  if (write) words += taken ? " stored" : " stored, not taken";
  write_line(words);
}

// A byte of a spanning value was read or written: once every byte of it
// has been touched the same way, its whole value gets a line.
void touch(uint8_t address, bool write, bool taken) {
  const char model = frames_model() ? frames_model() : PrinterModel;
  if (!model) return;
  const std::vector<EepromSetting> settings = eeprom_settings(model);
  const EepromSetting* setting = spanning_setting_of(address, settings);
  if (!setting) return;
  Touched* t = nullptr;
  for (Touched& p : Pending)
    if (p.name == setting->name && p.write == write) t = &p;
  if (!t) {
    Pending.push_back({setting->name, write, {}});
    t = &Pending.back();
  }
  bool known = false;
  for (uint8_t a : t->addresses) known = known || a == address;
  if (!known) t->addresses.push_back(address);
  if (t->addresses.size() < setting->fields.size()) return;
  const std::string name = t->name;
  for (size_t i = 0; i < Pending.size(); i++)
    if (Pending[i].name == name && Pending[i].write == write) Pending.erase(Pending.begin() + i);
  tell_setting(*setting, write, taken);
}

// ---- one byte in words ----

// "(head gap 200 CPS +3)", "(black head ID, first pair 05)", "(model-number
// text, character 1 '9')": the byte as the field it is on `model` says.
std::string byte_words(uint8_t address, uint8_t value) {
  const char model = frames_model() ? frames_model() : PrinterModel;
  const EepromField* field = model ? eeprom_field_at(address, model) : nullptr;
  if (!field) return "";
  std::string words = std::string(" (") + field->words;
  switch (field->kind) {
    case FieldKind::ADJUSTMENT: words += format(" %+d", static_cast<int8_t>(value)); break;
    case FieldKind::HEAD_ID: {
      const char digit = field->name[std::strlen(field->name) - 1];
      words += format(digit == '2' ? " %d" : " %02d", value);
      break;
    }
    case FieldKind::COUNTER: words += format(" %d", value); break;
    case FieldKind::MODEL_NUMBER:
      if (value >= 0x20 && value < 0x7F && value != '\'' && value != '\\') words += format(" '%c'", value);
      break;
    default: break;
  }
  return words + ")";
}

void write_line(const std::string& words) {
  if (!Record.is_open()) return;
  const std::string line = time_text() + " " + Program + " " + words + "\n";
  // A record at the file-size limit (ulimit -f) fails its write, and is
  // said, rather than ending the service with SIGXFSZ: the signal is held
  // while the record writes, and the one its own write raised is taken.
  // One sent from outside at any other time still ends the program.
  sigset_t xfsz, before;
  sigemptyset(&xfsz);
  sigaddset(&xfsz, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &xfsz, &before);
  std::string why;
  const bool appended = Record.append(line.data(), line.size(), &why);
  if (!appended && errno == EFBIG) {
    const timespec now{};
    sigtimedwait(&xfsz, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (appended) return;
  complain(why);
  record_stop();
}

std::string user_name() {
  const passwd* pw = getpwuid(geteuid());
  if (pw && pw->pw_name) return pw->pw_name;
  const char* user = std::getenv("USER");
  return user && *user ? user : std::to_string(geteuid());
}

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

// Free text inside a line: nothing in it may end the line or the field.
std::string field_text(const std::string& text) {
  std::string out = escape_controls(text.data(), text.size());
  for (size_t at; (at = out.find(';')) != std::string::npos;) out.replace(at, 1, "\\x3B");
  return out;
}

std::string signal_words(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? format("signal %d (SIG%s)", sig, abbrev) : format("signal %d", sig);
}

void on_program_end(int status, const char* message) { record_end(status, message); }

}  // namespace

void record_start(const char* program, const std::string& command) {
  record_stop();
  Program = program;
  Path.clear();
  Complained = false;
  PrinterModel = 0;
  UnconfirmedFrames[0] = UnconfirmedFrames[1] = 0;
  SeriesDepth = 0;
  SeriesBack = false;
  for (int& k : Known) k = -1;
  Pending.clear();
  StartMs = FixedStartMs ? FixedStartMs : unix_time_ms();
  StartClockUs = clock_now_us();

  const char* setting = std::getenv("SVC_RECORD");
  if (setting && std::strcmp(setting, "off") == 0) return;
  std::string why;
  if (setting && *setting) {
    Path = setting;
    Record.open(Path, &why);
  } else {
    open_session_file(&why);
  }
  if (!Record.is_open()) {
    complain(why);
    return;
  }
  set_end_observer(on_program_end);
  port_add_page_observer(record_page);

  std::string line = "session start: " + Program + " " + cmdline_version() + "; user " + field_text(user_name()) +
                     "; host " + field_text(host_name());
  if (!command.empty()) line += "; command " + field_text(command);
  // The port, and what the printer is when the port can tell (a virtual
  // printer, also behind the ppdev model); a real printer says it only in
  // its ID reply.
  if (const PortDevice* device = port_device()) {
    const std::string port = device->describe();
    line += "; " + escape_controls(port.data(), port.size());
    PrinterSetup setup;
    if (device->printer_setup(&setup)) {
      if (setup.port != "virtual") line += " (virtual printer " + escape_controls(setup.dir.data(), setup.dir.size()) + ")";
      PrinterModel = setup.model;
      if (PrinterModel) line += " (model " + std::string(1, PrinterModel) + ")";
    }
  }
  write_line(line);
}

void record_end(int status, const char* message) {
  if (!Record.is_open()) return;
  std::string how;
  if (status > 128 && status < 128 + 65) {
    how = "ended by " + signal_words(status - 128);
  } else if (message && *message) {
    // The message as it stood on the screen: its lines joined, blanks trimmed.
    std::string text;
    for (const char* c = message; *c; c++) text += *c == '\n' ? ' ' : *c;
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    how = escape_controls(text.data(), text.size());
  } else {
    how = status == 0 ? "completed" : "failed";
  }
  write_line(format("session end: exit status %d; ", status) + how);
  record_stop();
}

void record_stop() {
  Record.close();
}

bool record_on() { return Record.is_open(); }

const std::string& record_path() { return Path; }

std::string record_directory() { return records_dir(); }

void record_line(const std::string& words) { write_line(words); }

void record_model(char model, const char* how) {
  if (!Record.is_open() || !model) return;
  write_line("model: " + model_words(model) + ", " + how);
}

void record_printer_model(char model, const char* how) {
  if (!Record.is_open() || !model || model == PrinterModel) return;
  PrinterModel = model;
  std::string words = "printer model: " + model_words(model) + ", " + how;
  const char other = model == 'A' ? 'B' : 'A';
  const long before = UnconfirmedFrames[other == 'A' ? 0 : 1];
  if (before > 0)
    words += format("; the %ld frames of model %c sent before were not taken", before, other);
  UnconfirmedFrames[0] = UnconfirmedFrames[1] = 0;
  write_line(words);
}

void record_reply(const char* reply) {
  if (!Record.is_open()) return;
  size_t length = std::strlen(reply);
  if (length > 0 && reply[length - 1] == '\x0C') length--;
  // The answer's body follows the reply's first line ("@BDC PS\r\n").
  const char* line_end = std::strstr(reply, "\r\n");
  const size_t body_at = line_end && size_t(line_end - reply) + 2 <= length ? line_end - reply + 2 : 0;
  const std::string text = escape_controls(reply + body_at, length - body_at);
  if (std::strncmp(reply, "@BDC ST", 7) == 0) return write_line("status reply: " + text);
  const size_t mdl = text.find("MDL:");
  if (mdl == std::string::npos) return;  // an EEPROM read's: record_eeprom_read tells it
  write_line("ID reply: " + text);
  const size_t end = text.find(';', mdl);
  const std::string name = text.substr(mdl + 4, end == std::string::npos ? std::string::npos : end - mdl - 4);
  record_printer_model(model_from_printer_name(name.c_str()), "from the ID reply");
}

void record_command(uint8_t code, const uint8_t* params, size_t count) {
  if (!Record.is_open()) return;
  std::string words = command_words(code, params, count);
  // The prepare frame carries no model: every printer takes it.
  const char model = code == CMD_PREPARE ? 0 : frames_model();
  const bool ignored = not_taken(model);
  if (model && !PrinterModel) UnconfirmedFrames[model == 'A' ? 0 : 1]++;
  const bool adjustment = code == CMD_BID_ADJUST || code == CMD_UNID_ADJUST || code == CMD_GAP_ADJUST;
  if (code == CMD_EEPROM_WRITE && count >= 2) {
    words += byte_words(params[0], params[1]) + " stored";
  } else if (adjustment) {
    words += SeriesDepth > 0 ? (SeriesBack ? " series, back to the present value" : " series") : " stored";
    SeriesBack = false;
  }
  if (ignored) words += ", not taken";
  write_line(words);
  if (code == CMD_EEPROM_WRITE && count >= 2) {
    if (!ignored) Known[params[0]] = params[1];
    touch(params[0], true, !ignored);
  }
}

void record_eeprom_read(uint8_t address, uint8_t value) {
  if (!Record.is_open()) return;
  write_line(format("EEPROM read 0x%02X = 0x%02X", address, value) + byte_words(address, value));
  Known[address] = value;
  touch(address, false, true);
}

RecordSeries::RecordSeries() { SeriesDepth++; }
RecordSeries::~RecordSeries() {
  SeriesDepth--;
  SeriesBack = false;
}

void record_series_back() { SeriesBack = SeriesDepth > 0; }

void record_destination(const char* label, int group) {
  if (!label) return write_line("destination left unchanged");
  write_line(format("destination: %s (group %d)", escape_controls(label, std::strlen(label)).c_str(), group));
}

void record_pattern(const char* what) { write_line(std::string("check pattern: ") + what); }

void record_pattern(const char* what, int value) { write_line(format("check pattern: %s %+d", what, value)); }

void record_test_page(const char* paper, const char* command_line) {
  write_line(format("test page: %s, %s", paper, command_line));
}

void record_test_page_sent(int status) {
  write_line(status < 0 ? std::string("test page not sent: the sender could not be run")
                        : format("test page sent: exit status %d", status));
}

void record_page(const std::string& path) {
  write_line("page put out: " + escape_controls(path.data(), path.size()));
}

void record_set_start_time(int64_t unix_ms) { FixedStartMs = unix_ms; }
