// The counted status poll, the bounded ready wait and the link's fatal end.
#include "link/poll.h"

#include <cstdio>

#include "link/forward.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/port.h"
#include "platform/printer_wait.h"
#include "platform/terminal.h"

// The count starts at 1, so a match on the first read returns 1; a max_reads of 0 or less returns
// -1 without reading the port. A value with a bit outside mask can never match.
int poll_status(uint8_t mask, uint8_t value, int max_reads) {
  const uint16_t status = static_cast<uint16_t>(LptBase + PORT_STATUS);
  for (int reads = 1; reads <= max_reads; reads++)
    if ((inportb(status) & mask) == value) return reads;
  return -1;
}

void wait_printer_ready(bool (*ready)()) {
  for (int i = 0; i < HANDSHAKE_POLL_READS; i++)
    if (ready()) return;
  // A wait the technician sees on the wait line (printer_wait.h).
  printer_wait_begin();
  const uint64_t start = clock_now_us();
  // Time is checked only between rounds, so a pause that runs past the limit is still followed by
  // one last ready() check.
  while (clock_now_us() - start < PRINTER_READY_TIMEOUT_MS * 1000) {
    printer_wait_step(bios_last_status);
    pause_ms(READY_PACE_MS);
    if (ready()) {
      printer_wait_end();
      return;
    }
  }
  printer_wait_end();
  char message[96];
  std::snprintf(message, sizeof message, " The printer did not become ready within %d minutes.",
                static_cast<int>(PRINTER_READY_TIMEOUT_MS / 60000));
  // Room for the longest message, 95 characters, with two newlines and the terminator: 98 bytes.
  char shown[100];
  std::snprintf(shown, sizeof shown, "\n%s\n", message);
  link_fail(shown, message);
}

namespace {
LinkHint AwaitedHint = nullptr;  // no reply since the model was chosen
}

void link_expect_answer(LinkHint hint) { AwaitedHint = hint; }

void link_answered() { AwaitedHint = nullptr; }

LinkHint link_awaited_hint() { return AwaitedHint; }

void link_fail(const char* shown, const char* message) {
  ansi_write(shown);
  const std::string hint = AwaitedHint ? AwaitedHint() : "";
  AwaitedHint = nullptr;
  // The program ends here when there is no hint, so the line below always has one to append.
  if (hint.empty()) end_program(1, message);
  end_program(1, (std::string(message) + "\n" + hint).c_str());
}
