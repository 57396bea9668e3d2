// The sensor check screens and the check table.  Each check is two commands
// with fixed bytes: a capture names the sensor (first byte) and the EEPROM
// address the result goes to (second byte, 0xFF where a sensor write
// follows); a range check tells the printer the bounds the value at an
// address must lie in.
#include "sensors/sensor_check.h"

#include <cstdint>

#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "platform/clock.h"

namespace {

enum class SensorOp { CAPTURE, CHECK_RANGE, WRITE };

struct SensorCommand {
  SensorOp op;
  uint8_t bytes[3];  // parameter bytes in the order sent (a write and a capture use two)
  long pause_ms;     // after the command
};

struct SensorCheck {
  const char* item;  // in the sensor's sub-menu
  SensorCommand commands[2];
};

using enum SensorOp;

const SensorCheck CHECKS[] = {
    {"", {{CHECK_RANGE, {0x94, 0x00, 0xCD}, 1000}, {CHECK_RANGE, {0x95, 0x00, 0xCD}, 1000}}},
    {"Out of paper", {{CAPTURE, {0x02, 0x93}, 2000}, {CHECK_RANGE, {0x93, 0x08, 0x48}, 1000}}},
    {"Paper is still full",
     {{CAPTURE, {0x02, 0x92}, 2000}, {CHECK_RANGE, {0x92, 0x69, 0xAD}, 1000}}},
    {"ASF maximum", {{CAPTURE, {0x01, 0x8D}, 1000}, {CHECK_RANGE, {0x8D, 0x1C, 0x30}, 1000}}},
    {"ASF minimum", {{CAPTURE, {0x01, 0x8C}, 1000}, {CHECK_RANGE, {0x8C, 0xD0, 0xE4}, 1000}}},
    {"ASF from left side by A4 size",
     {{CAPTURE, {0x01, 0x8E}, 1000}, {CHECK_RANGE, {0x8E, 0xA9, 0xBB}, 1000}}},
    {"ASF from right side by A4 size",
     {{CAPTURE, {0x01, 0x8F}, 1000}, {CHECK_RANGE, {0x8F, 0xAA, 0xBF}, 1000}}},
    {"ASF length of a letter size", {{CAPTURE, {0x05, 0xFF}, 1000}, {WRITE, {0xFF, 0x07}, 1000}}},
    {"ASF length of a B4 size", {{CAPTURE, {0x05, 0xFF}, 1000}, {WRITE, {0xFF, 0x00}, 1000}}},
    {"PG adjust lever to the front(+)",
     {{CAPTURE, {0x06, 0xFF}, 1000}, {WRITE, {0xFF, 0x01}, 1000}}},
    {"PG adjust lever to the rear(-)",
     {{CAPTURE, {0x06, 0xFF}, 1000}, {WRITE, {0xFF, 0x00}, 1000}}},
};
constexpr int CHECK_ROWS = sizeof CHECKS / sizeof CHECKS[0];
constexpr int CR_PWS_ROW = 0;

// A sensor of the SENSOR-CHECK menu and its rows of the check table.
struct Sensor {
  const char* item;
  const char* title;
  int first_row;
  int rows;
};

const Sensor SENSORS[] = {
    {"On-carriage paper width sensor(CR-PWS)", "CR-PWS check", CR_PWS_ROW, 1},
    {"ASF paper quantity sensor", "ASF paper quantity sensor check", 1, 2},
    {"ASF paper width sensor", "ASF paper width sensor check", 3, 4},
    {"ASF paper length sensor", "ASF paper length sensor check", 7, 2},
    {"PG sensor", "PG sensor check", 9, 2},
};
constexpr int SENSOR_COUNT = sizeof SENSORS / sizeof SENSORS[0];
constexpr int SUBMENU_ITEMS_MAX = 4;

const char CHECKING[] = "Checking and writing to EEPROM now.";

void send(const SensorCommand& c) {
  switch (c.op) {
    case SensorOp::CAPTURE: sensor_capture(c.bytes[0], c.bytes[1]); break;
    case SensorOp::CHECK_RANGE: sensor_check_range(c.bytes[0], c.bytes[1], c.bytes[2]); break;
    case SensorOp::WRITE: sensor_write(c.bytes[0], c.bytes[1]); break;
  }
  pause_ms(c.pause_ms);
}

// The checks of one ASF or PG sensor, until Esc.
void sensor_submenu(const Sensor& sensor) {
  const char* items[SUBMENU_ITEMS_MAX];
  for (int i = 0; i < sensor.rows; i++) items[i] = CHECKS[sensor.first_row + i].item;
  for (;;) {
    clear_screen();
    bright(3);
    put_centered(sensor.title, 5);
    const int16_t choice = menu_frame(HELP_PREVIOUS, 10, items, sensor.rows);
    if (choice == KEY_ESC) return;
    if (choice >= 0 && choice < sensor.rows) {
      clear_screen();  // in the bright 7 on 0 that the selector left
      put_centered(CHECKING, 12);
      run_sensor_check(sensor.first_row + choice);
    }
  }
}

}  // namespace

void sensor_check_menu() {
  const char* items[SENSOR_COUNT];
  for (int i = 0; i < SENSOR_COUNT; i++) items[i] = SENSORS[i].item;
  const int col = list_column(items, SENSOR_COUNT);
  for (;;) {
    clear_screen();
    bright(3);
    put_at(col, 5, "Selection of sensor check");
    const int16_t choice = menu_frame(HELP_PREVIOUS, 10, items, SENSOR_COUNT);
    if (choice == KEY_ESC) return;
    if (choice == 0) check_cr_pws();
    if (choice > 0 && choice < SENSOR_COUNT) sensor_submenu(SENSORS[choice]);
  }
}

void check_cr_pws() {
  clear_screen();
  bright(3);
  put_centered(SENSORS[0].title, 5);
  reset_colours();
  put_centered(CHECKING, 12);
  run_sensor_check(CR_PWS_ROW);
}

void run_sensor_check(int row) {
  if (row < 0 || row >= CHECK_ROWS) return;
  for (const SensorCommand& c : CHECKS[row].commands) send(c);
  show_sensor_check_completed();
}

void show_sensor_check_completed() {
  clear_screen();
  put_centered("Sensor check is completed.         ", 12);
  wait_for_previous();
}
