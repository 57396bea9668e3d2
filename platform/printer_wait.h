// The wait for the printer, made visible: while the program waits for a
// printer that is busy, offline or out of paper (the BIOS printer service's
// wait, the readiness poll before a command), it reads no key and its
// screen stands still.  Once such a wait has lasted 1 s, one line on row 23
// (terminal.h: the wait line, over the screen model, which stays as it is)
// says what the status lines say and how long it has waited, updated once
// a second, and is erased when the wait ends.
//
// Waits nest: the printer device's retries of a byte that timed out are one
// wait, as the technician sees them.  Time is the program's clock (virtual
// time, which advances by every pause in full).
#pragma once

#include <cstdint>
#include <string>

// The wait line for a BIOS status byte and the whole seconds waited:
// "The printer is busy; waiting (45 s). Keys are ignored until it is ready."
std::string printer_wait_text(uint8_t bios_status, long seconds);

// A wait for the printer begins (nested: only the outermost counts).
void printer_wait_begin();
// One paced step of the wait: `status` (the BIOS status byte) is asked only
// when the line is due, once a second from the first second on.
void printer_wait_step(uint8_t (*status)());
// The wait ends: the line is erased when it was shown.
void printer_wait_end();
