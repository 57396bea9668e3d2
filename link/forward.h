// The forward channel: bytes to the printer through the BIOS printer
// service and the DOS printer device, and LptBase, the port the reverse
// channel addresses.
#pragma once

#include <cstdint>

// I/O base of the first parallel port, read once at start from the BIOS
// data area.
extern uint16_t LptBase;
void read_lpt_base();

// One byte with BIOS printer service 0; returns the service's status byte
// (which nobody looks at).
uint8_t lpt_put_byte(uint16_t byte);
// `count` bytes, each after the printer reports not busy and selected
// (status AND 0x90 = 0x90).  The wait is bounded: a printer that stays not
// ready ends the program with a message.
void lpt_put_command(const uint8_t* bytes, uint16_t count);
// 0 when the DOS printer device reports ready, -1 otherwise.
int printer_output_ready();
// `count` line feeds on the printer stream, one write each.
void paper_feed_lines(int count);

// The longest a printer that is legitimately busy (a reset, a cleaning cycle,
// an ink charge) is waited for before the link gives up.
constexpr uint64_t PRINTER_READY_TIMEOUT_MS = 7 * 60 * 1000;
