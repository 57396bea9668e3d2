// The service unit: the frame check, the command table with its handlers,
// the EEPROM and the timed activities.  What it does is told in
// service_unit.h.
#include "vprinter/service_unit.h"

#include <cstdio>

#include "wire/guard.h"

namespace {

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

// A frame: ESC '|', two length bytes, 0x00, the model identifier, the code,
// the guard pair, then the parameters.
constexpr size_t FRAME_HEAD = 10;
constexpr size_t FRAME_MODEL = 5;
constexpr size_t FRAME_CODE = 7;
constexpr size_t FRAME_GUARD = 8;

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

GuardPair model_identifier(char model) {
  return model == 'A' ? GuardPair{0x45, 0x63} : GuardPair{0x45, 0x3B};
}

}  // namespace

// The commands the printer knows.  Model B's ink charge carries two
// parameter bytes more than model A's.
const ServiceUnit::Command ServiceUnit::COMMANDS[] = {
    {0x41, 1, 1, false, "EEPROM read", &ServiceUnit::eeprom_read},
    {0x42, 2, 2, false, "EEPROM write", &ServiceUnit::eeprom_write},
    {0x48, 0, 0, false, "reset", &ServiceUnit::reset},
    {0x49, 0, 0, true, "prepare", &ServiceUnit::prepare},
    {0x00, 3, 3, false, "bi-d adjustment", &ServiceUnit::adjustment},
    {0x01, 3, 3, false, "uni-d adjustment", &ServiceUnit::adjustment},
    {0x02, 3, 3, false, "head gap adjustment", &ServiceUnit::adjustment},
    {0x84, 1, 1, false, "cleaning", &ServiceUnit::cleaning},
    {0x85, 1, 1, false, "cleaning", &ServiceUnit::cleaning},
    {0x80, 16, 18, false, "ink charge", &ServiceUnit::ink_charge},
    {0xE0, 2, 2, false, "sensor capture", &ServiceUnit::sensor_capture},
    {0x4D, 4, 4, false, "check range", &ServiceUnit::check_range},
    {0x4C, 2, 2, false, "sensor write", &ServiceUnit::sensor_write},
};

const ServiceUnit::Command* ServiceUnit::find(uint8_t code) {
  for (const Command& command : COMMANDS)
    if (command.code == code) return &command;
  return nullptr;
}

const char* frame_refusal(const uint8_t* frame, size_t length, char model) {
  if (length < FRAME_HEAD) return "too short";
  if (frame[4] != 0x00) return "byte 4 not 0x00";
  const uint8_t code = frame[FRAME_CODE];
  const ServiceUnit::Command* command = ServiceUnit::find(code);
  if (command == nullptr) return "unknown command code";
  const size_t params = static_cast<size_t>(model == 'A' ? command->params_a : command->params_b);
  if (length != FRAME_HEAD + params) return "wrong length for its code";
  const GuardPair own = model_identifier(model);
  const uint8_t* id = frame + FRAME_MODEL;
  const bool own_model = id[0] == own.first && id[1] == own.second;
  const bool unpersonalised = id[0] == 0x00 && id[1] == 0x00;
  if (!own_model && !(command->any_model && unpersonalised)) return "not this model's identifier";
  if (!guard_matches(code, frame[FRAME_GUARD], frame[FRAME_GUARD + 1])) return "wrong guard";
  return nullptr;
}

int adjustment_address(uint8_t code, uint8_t selector) {
  for (const AdjustTarget& t : ADJUST_TARGETS)
    if (t.code == code && t.selector == selector) return t.address;
  return -1;
}

bool apply_adjustment_frame(const uint8_t* frame, size_t length, char model, uint8_t* eeprom) {
  // The parameters: the selector, then the value.
  if (length < FRAME_HEAD + 2 || frame_refusal(frame, length, model)) return false;
  const int address = adjustment_address(frame[FRAME_CODE], frame[FRAME_HEAD]);
  if (address < 0) return false;
  eeprom[address] = frame[FRAME_HEAD + 1];
  return true;
}

ServiceUnit::ServiceUnit(const PrinterConfig& config, PrinterClock now_us, Journal* journal,
                         ReplyQueue* replies)
    : config_(config), now_us_(std::move(now_us)), journal_(journal), replies_(replies) {}

bool ServiceUnit::load(const HeldDir& dir, std::string* error) {
  dir_ = &dir;
  return eeprom_load(dir, config_.model, eeprom_, error);
}

void ServiceUnit::frame(const uint8_t* frame, size_t length) {
  const char* refusal = frame_refusal(frame, length, config_.model);
  if (refusal != nullptr) {
    ignored_frames_++;
    char text[160];
    std::snprintf(text, sizeof text, "frame ignored (%s): %zu bytes, model %02X %02X, code %02X",
                  refusal, length, length > 5 ? frame[5] : 0, length > 6 ? frame[6] : 0,
                  length > 7 ? frame[7] : 0);
    journal_->note(text, std::string("frame ignored (") + refusal + ")");
  } else {
    const Command& command = *find(frame[FRAME_CODE]);
    std::string text = std::string("took ") + command.name;
    char hex[4];
    for (size_t i = FRAME_HEAD; i < length; i++) {
      std::snprintf(hex, sizeof hex, " %02X", frame[i]);
      text += hex;
    }
    journal_->note(text);
    (this->*command.run)(command.code, frame + FRAME_HEAD);
  }
  std::string ignored;
  journal_->flush(&ignored);  // a failure stays in the journal for the next save
}

void ServiceUnit::id_request() {
  journal_->note("took ID request");
  answer("@BDC PS\r\nMFG:ORMEK;CMD:BDC;MDL:" + config_.name + ";CLS:PRINTER;\x0C");
}

// ---- the handlers ---------------------------------------------------------

// "@BDC PS\r\nEE:aavv;" with vv at positions 14-15.
void ServiceUnit::eeprom_read(uint8_t, const uint8_t* p) {
  char text[32];
  std::snprintf(text, sizeof text, "@BDC PS\r\nEE:%02X%02X;\x0C", p[0], eeprom_[p[0]]);
  answer(text);
}

void ServiceUnit::eeprom_write(uint8_t, const uint8_t* p) {
  if (config_.fault == PrinterFault::WRITE_NOT_KEPT) return;  // taken as ever; the cell keeps its byte
  store(p[0], p[1]);
}

// The replies not yet handed over are dropped; the printer restarts.
void ServiceUnit::reset(uint8_t, const uint8_t*) {
  replies_->clear();
  start(Activity::RESTART, config_.model == 'A' ? RESTART_US_A : RESTART_US_B);
}

// Gets the printer ready for service data; nothing to keep.
void ServiceUnit::prepare(uint8_t, const uint8_t*) {}

void ServiceUnit::adjustment(uint8_t code, const uint8_t* p) {
  if (const int address = adjustment_address(code, p[0]); address >= 0) {
    store(static_cast<uint8_t>(address), p[1]);
    return;
  }
  journal_->note("adjustment " + std::to_string(code) + " with unknown selector " +
                 std::to_string(p[0]));
}

void ServiceUnit::cleaning(uint8_t, const uint8_t*) {
  add_counter(CLEANING_POINTS);
  start(Activity::CLEANING, CLEANING_US);
}

void ServiceUnit::ink_charge(uint8_t, const uint8_t*) {
  add_counter(CHARGE_POINTS);
  start(Activity::CHARGE, CHARGE_PAUSE_US + CHARGE_US);
}

void ServiceUnit::sensor_capture(uint8_t, const uint8_t* p) { last_sensor_ = p[0]; }

// The measured value lies inside the bounds.
void ServiceUnit::check_range(uint8_t, const uint8_t* p) {
  const uint8_t low = p[1] < p[2] ? p[1] : p[2];
  const uint8_t high = p[1] < p[2] ? p[2] : p[1];
  store(p[0], static_cast<uint8_t>(low + (high - low) / 2));
}

// The address 0xFF stands for the place of the sensor captured last.
void ServiceUnit::sensor_write(uint8_t, const uint8_t* p) {
  uint8_t address = p[0];
  if (address == 0xFF) {
    address = 0;
    for (const SensorTarget& t : SENSOR_TARGETS)
      if (t.sensor == last_sensor_) address = t.address;
    if (address == 0) {
      journal_->note("sensor write without a captured sensor " + std::to_string(last_sensor_));
      return;
    }
  }
  store(address, p[1]);
}

// ---- answers, the EEPROM, the activities ----------------------------------

// The configured number of status replies, then the answer.
void ServiceUnit::answer(const std::string& text) {
  static const char* const STATUS_CODES[] = {"00", "01", "02", "03"};  // by Activity
  for (int i = 0; i < config_.status_replies; i++)
    replies_->push_back(std::string("@BDC ST\r\nST:") +
                        STATUS_CODES[static_cast<int>(activity())] + ";\x0C");
  replies_->push_back(text);
}

void ServiceUnit::store(uint8_t address, uint8_t value) {
  eeprom_[address] = value;
  store_eeprom();
}

void ServiceUnit::store_eeprom() {
  std::string error;
  if (!eeprom_store(*dir_, eeprom_, &error)) journal_->lost(error + " (the EEPROM change is lost)");
}

void ServiceUnit::add_counter(uint32_t points) {
  const CounterPlace place = counter_place(config_.model);
  uint32_t value = 0;
  for (int i = 0; i < place.width; i++) value = value << 8 | eeprom_[place.address + i];
  const uint32_t max = (1u << (8 * place.width)) - 1;
  value = value > max - points ? max : value + points;
  for (int i = place.width - 1; i >= 0; i--, value >>= 8)
    eeprom_[place.address + i] = static_cast<uint8_t>(value);
  store_eeprom();
}

ServiceUnit::Activity ServiceUnit::activity() {
  if (activity_ != Activity::NONE && now_us_() >= busy_until_) activity_ = Activity::NONE;
  return activity_;
}

void ServiceUnit::start(Activity what, uint64_t duration_us) {
  activity_ = what;
  busy_until_ = now_us_() + duration_us;
}
