// The service operations: each sends one frame, its head from the
// CommandTable with lpt_put_command and its parameter bytes with
// lpt_put_byte, then waits its fixed pause.  Only eeprom_read reads a reply.
#include "commands/operations.h"

#include <cstring>
#include <initializer_list>

#include "commands/command_table.h"
#include "console/screen.h"
#include "link/forward.h"
#include "link/nibble.h"
#include "link/poll.h"
#include "link/record.h"
#include "link/reply.h"
#include "model/model_table.h"
#include "platform/clock.h"

const uint8_t CHARGE_LIST_A[16] = {0x40, 0x1F, 0x64, 0x00, 0x10, 0x0E, 0x32, 0x00,
                                   0xE0, 0x2E, 0x64, 0x00, 0xD2, 0x0F, 0x32, 0x00};
const uint8_t CHARGE_LIST_B[18] = {0xB8, 0x88, 0x0A, 0x00, 0xB0, 0x36, 0x03, 0x0A, 0x00,
                                   0xDC, 0xFF, 0x0A, 0x00, 0x10, 0xA4, 0x05, 0x01, 0x00};

namespace {

constexpr int HEAD_LENGTH = sizeof(ServiceCommand::bytes);

// Where the EEPROM byte stands in the reply to a read: two hexadecimal
// digits, the high one first.
constexpr size_t EEPROM_DIGIT_HIGH = 14;
constexpr size_t EEPROM_DIGIT_LOW = 15;

// The head of a frame whose parameters are `params`; every frame goes out
// through here, so the service record has one line for each (an EEPROM
// read's waits for its answer).
void send_head(uint8_t code, const uint8_t* params, size_t count) {
  if (code != CMD_EEPROM_READ) record_command(code, params, count);
  lpt_put_command(command_head(code).bytes, HEAD_LENGTH);
}

void send_frame(uint8_t code, std::initializer_list<uint8_t> params) {
  send_head(code, params.begin(), params.size());
  for (uint8_t byte : params) lpt_put_byte(byte);
}

uint8_t low_byte(int16_t value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t sign_byte(int16_t value) { return value < 0 ? 0xFF : 0x00; }

// One digit as the printer writes it: capital A to F, anything else taken
// as a decimal digit; only the low four bits count.
uint8_t hex_digit(char c) {
  const int code = static_cast<unsigned char>(c);
  return static_cast<uint8_t>((code >= 'A' && code <= 'F' ? code - 0x37 : code - 0x30) & 0x0F);
}

// A digit position at the end byte of a short reply, or past it, reads as
// '0': a reply without the digits carries no value.
uint8_t reply_digit(const char* reply, size_t length, size_t position) {
  return position < length ? hex_digit(reply[position]) : 0;
}

bool printer_device_ready() { return printer_output_ready() == 0; }

void adjust(uint8_t code, int16_t selector, int16_t value) {
  send_frame(code, {low_byte(selector), low_byte(value), sign_byte(value)});
}

}  // namespace

void printer_not_ready() {
  clear_screen();
  link_fail("\n Printer is not Ready.\n", " Printer is not Ready.");
}

int16_t eeprom_read(int16_t address) {
  wait_printer_ready(printer_device_ready);
  send_frame(CMD_EEPROM_READ, {low_byte(address)});
  const char* reply = query_printer();
  if (reply == nullptr) printer_not_ready();
  size_t length = std::strlen(reply);
  if (length > 0 && reply[length - 1] == static_cast<char>(REPLY_END)) length--;
  const uint8_t high = reply_digit(reply, length, EEPROM_DIGIT_HIGH);
  const uint8_t low = reply_digit(reply, length, EEPROM_DIGIT_LOW);
  record_eeprom_read(low_byte(address), static_cast<uint8_t>(high << 4 | low));
  return static_cast<int8_t>(high << 4 | low);
}

void eeprom_write(int16_t address, int16_t value) {
  send_frame(CMD_EEPROM_WRITE, {low_byte(address), low_byte(value)});
  pause_ms(100);
}

void reset_printer() {
  send_frame(CMD_RESET, {});
  pause_ms(300);
}

void prepare_printer() {
  send_frame(CMD_PREPARE, {});
  pause_ms(2000);
}

void set_bid_adjust(int16_t selector, int16_t value) { adjust(CMD_BID_ADJUST, selector, value); }
void set_unid_adjust(int16_t selector, int16_t value) { adjust(CMD_UNID_ADJUST, selector, value); }
void set_gap_adjust(int16_t selector, int16_t value) { adjust(CMD_GAP_ADJUST, selector, value); }

void clean_black_head() { send_frame(CMD_CLEAN_BLACK, {0x02}); }
void clean_color_head() { send_frame(CMD_CLEAN_COLOR, {0x02}); }

const uint8_t* charge_list(size_t* count) {
  const bool model_a = ModelCode == MODEL_A;
  *count = model_a ? sizeof CHARGE_LIST_A : sizeof CHARGE_LIST_B;
  return model_a ? CHARGE_LIST_A : CHARGE_LIST_B;
}

void charge_ink() {
  size_t count = 0;
  const uint8_t* list = charge_list(&count);
  send_head(CMD_CHARGE_INK, list, count);
  pause_ms(100);
  for (size_t i = 0; i < count; i++) {
    lpt_put_byte(list[i]);
    pause_ms(100);
  }
}

void sensor_capture(int16_t first, int16_t second) {
  send_frame(CMD_SENSOR_CAPTURE, {low_byte(first), low_byte(second)});
}

void sensor_check_range(int16_t address, int16_t low, int16_t high) {
  send_frame(CMD_SENSOR_CHECK_RANGE, {low_byte(address), low_byte(low), low_byte(high), 0x00});
}

void sensor_write(int16_t first, int16_t second) {
  send_frame(CMD_SENSOR_WRITE, {low_byte(first), low_byte(second)});
}
