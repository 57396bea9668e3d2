// The printer wait's line.  One program waits for one printer at a time, so
// the wait's state is global: how deep the waits nest, when the outermost
// began pacing, and the second last shown.
#include "platform/printer_wait.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "wire/parport_bits.h"

namespace {

constexpr uint64_t FIRST_LINE_US = 1000 * 1000;  // a wait shorter than this says nothing

int Depth = 0;
bool Pacing = false;       // the outermost wait has begun its paced steps
uint64_t SinceUs = 0;      // when it did
long ShownSeconds = -1;    // the seconds on the line, -1: no line

// What the status lines say, the most telling first: paper, then select,
// then the error line, else Busy.
const char* condition(uint8_t status) {
  if (status & BIOS_OUT_OF_PAPER) return "out of paper";
  if (!(status & BIOS_SELECTED)) return "offline";
  if (status & BIOS_IO_ERROR) return "in error";
  return "busy";
}

}  // namespace

std::string printer_wait_text(uint8_t bios_status, long seconds) {
  char line[96];
  std::snprintf(line, sizeof line, "The printer is %s; waiting (%ld s). Keys are ignored until it is ready.",
                condition(bios_status), seconds);
  return line;
}

void printer_wait_begin() {
  if (Depth++ == 0) Pacing = false;
}

void printer_wait_step(uint8_t (*status)()) {
  const uint64_t now = clock_now_us();
  if (!Pacing) {
    Pacing = true;
    SinceUs = now;
    return;
  }
  if (now - SinceUs < FIRST_LINE_US) return;
  const long seconds = static_cast<long>((now - SinceUs) / 1000000);
  if (seconds == ShownSeconds) return;
  ShownSeconds = seconds;
  screen_set_wait_line(printer_wait_text(status(), seconds));
  screen_present();
}

void printer_wait_end() {
  if (Depth > 0 && --Depth > 0) return;
  Pacing = false;
  if (ShownSeconds < 0) return;
  ShownSeconds = -1;
  screen_set_wait_line("");
  screen_present();
}
