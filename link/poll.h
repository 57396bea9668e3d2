// The waits of the printer link: the counted poll of the status register
// that every handshake step uses, the bounded wait for a printer that is
// busy, and the one way the link gives up.
#pragma once

#include <cstdint>
#include <string>

// Reads of the status register a handshake poll makes at most.
constexpr int HANDSHAKE_POLL_READS = 10000;

// Reads the status register at LptBase up to `max_reads` times, back to
// back, until (status AND mask) = value.  Returns the number of reads it
// took, or -1 when none matched.
int poll_status(uint8_t mask, uint8_t value, int max_reads);

// Waits until `ready()` holds: first HANDSHAKE_POLL_READS checks back to
// back (a printer that takes a byte answers at once), then one check every
// READY_PACE_MS, so a long wait leaves the CPU idle.  A printer that is not
// ready after PRINTER_READY_TIMEOUT_MS of time ends the program with a
// message that says so.
constexpr long READY_PACE_MS = 10;
void wait_printer_ready(bool (*ready)());

// A fatal end of the link: `shown` goes to the screen at the cursor as it
// stands, then the terminal is restored and the program ends with status 1,
// repeating `message` once the full-screen view is gone.
[[noreturn]] void link_fail(const char* shown, const char* message);

// What to check when the link fails before the printer has answered once:
// `hint` is asked at the failure and its line (when not empty) follows the
// message on standard error.  Set when a model is chosen; a reply read
// (link_answered) clears it.  nullptr: none.
using LinkHint = std::string (*)();
void link_expect_answer(LinkHint hint);
void link_answered();
LinkHint link_awaited_hint();  // the hint still awaited, or nullptr
