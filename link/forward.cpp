// The forward channel: service command heads and single bytes through the
// BIOS printer service, the printer stream's line feeds and output status,
// and LptBase.
#include "link/forward.h"

#include "link/poll.h"
#include "platform/exit.h"
#include "platform/port.h"

uint16_t LptBase = 0;

void read_lpt_base() {
  LptBase = bios_lpt_base();
  if (LptBase == 0) end_program(2, "no parallel port is open");
}

uint8_t lpt_put_byte(uint16_t byte) { return bios_printer(0, static_cast<uint8_t>(byte & 0xFF)); }

namespace {

// Not busy and selected: the printer can take the next byte of a head.
bool ready_for_command_byte() {
  constexpr uint8_t READY = BIOS_NOT_BUSY | BIOS_SELECTED;
  return (bios_printer(2, 0) & READY) == READY;
}

}  // namespace

void lpt_put_command(const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; i++) {
    wait_printer_ready(ready_for_command_byte);
    lpt_put_byte(bytes[i]);
  }
}

int printer_output_ready() { return prn_output_status() == 0xFF ? 0 : -1; }

void paper_feed_lines(int count) {
  for (int i = 0; i < count; i++) prn_write("\n", 1);
}
