// The sender: the per-byte handshake, the block loop with its paced wait,
// and the file loop with the megabyte progress bar.
#include "pxsend/sender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/port.h"
#include "pxsend/keys.h"

namespace {

// A printer normally takes a byte within microseconds.  After this many
// calls in a row that sent nothing (about a millisecond of status reads on
// an ISA port) the printer is taken to be busy with something longer, and
// the wait goes on at one try per STALL_PAUSE_MS.
constexpr int STALL_BURST_CALLS = 64;
constexpr long STALL_PAUSE_MS = 10;

// Sizes and counts are 64-bit, and shown with the "%ld" of the size line.
static_assert(sizeof(long) >= sizeof(int64_t), "the size line needs a 64-bit long");

// How long the printer may take nothing before the sender says why it waits.
constexpr uint64_t WAIT_NOTICE_US = WAIT_NOTICE_MS * 1000;

// What the status lines say, in the order they are named.
struct LineMeaning {
  uint8_t mask, value;  // (status AND mask) = value
  const char* says;
};
const LineMeaning WAIT_REASONS[] = {
    {STATUS_SELECT, 0, "offline"},
    {STATUS_PERROR, STATUS_PERROR, "out of paper"},
    {STATUS_NFAULT, 0, "in error"},
};

const char SCALE_LINE[] = "    *5   *10  *15  *20  *25  *30  *40  *45  *50[MByte]\n";

void write_marks(int64_t count) {
  for (int64_t i = 0; i < count; i++) std::fputc('*', stdout);
}

// One read of up to `size` bytes; an interrupted read is tried again.
ssize_t read_block(const SpoolFile& file, uint8_t* buf, size_t size) {
  for (;;) {
    ssize_t n = file.read(file.fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// One line under the marks, and on standard error as well when that is
// not the terminal the marks are on (a log, a pipe).
void tell_why_waiting(uint8_t status) {
  const std::string line = wait_notice(status);
  std::printf("\n%s\n", line.c_str());
  if (!isatty(STDERR_FILENO)) std::fprintf(stderr, "pxsend: %s\n", line.c_str());
}

// The one place the sender hands bytes to the port: as many of `count` as
// the printer takes now: a run at once on the virtual printer, byte by byte
// through the registers on a real port.
size_t send_to_port(const uint8_t* bytes, size_t count) {
  return port_put_run(bytes, count, SENDER_PORT, put_bytes_to_port);
}

}  // namespace

std::string wait_notice(uint8_t status) {
  std::string says;
  for (const LineMeaning& m : WAIT_REASONS) {
    if ((status & m.mask) != m.value) continue;
    if (!says.empty()) says += ", ";
    says += m.says;
  }
  if (says.empty()) says = "busy";  // usable, but Busy stays high
  return "The printer is " + says + "; waiting for it (Space stops the transfer).";
}

size_t put_bytes_to_port(const uint8_t* bytes, size_t count, uint16_t port) {
  const uint16_t data = static_cast<uint16_t>(port + PORT_DATA);
  const uint16_t status = static_cast<uint16_t>(port + PORT_STATUS);
  const uint16_t control = static_cast<uint16_t>(port + PORT_CONTROL);
  for (size_t sent = 0; sent < count; sent++) {
    for (int tries = 0;;) {
      const uint8_t lines = inportb(status);
      // PError low, Select high, nFault high: the printer is online and can
      // be given data at all.
      if ((lines & STATUS_USABLE_MASK) != STATUS_USABLE) return sent;
      // Busy low (the bit reads 1): the printer has finished the previous
      // byte's acknowledge and can take the next one.
      if (lines & STATUS_NBUSY) break;
      if (++tries >= BUSY_READS) return sent;
    }
    // Data lines valid: set up before nStrobe falls.
    outportb(data, bytes[sent]);
    // nStrobe low: the printer latches the byte and raises Busy.  The pulse
    // lasts one register access (about 1 µs on an ISA port, one ioctl on a
    // ppdev port), above the half microsecond the interface asks for.
    outportb(control, CONTROL_STROBE);
    // nStrobe high: end of the pulse; the printer pulses nAck low and drops
    // Busy when it is ready again, which the next byte's reads wait for.
    outportb(control, CONTROL_RELEASE);
  }
  return count;
}

SendOutcome send_block(const uint8_t* bytes, size_t count) {
  size_t sent = 0;
  int idle_calls = 0;          // calls in a row that sent nothing
  uint64_t waiting_since = 0;  // virtual time the printer stopped taking bytes
  bool told = false;           // this wait has been explained
  while (sent < count) {
    const size_t n = send_to_port(bytes + sent, count - sent);
    sent += n;
    if (n > 0) {
      idle_calls = 0;
      told = false;
      continue;
    }
    if (idle_calls == 0) waiting_since = clock_now_us();
    if (++idle_calls < STALL_BURST_CALLS) continue;
    if (!told && clock_now_us() - waiting_since >= WAIT_NOTICE_US) {
      tell_why_waiting(inportb(static_cast<uint16_t>(SENDER_PORT + PORT_STATUS)));
      told = true;
    }
    // Busy, out of paper, deselected or in error for a while: wait without
    // spinning, and let the technician give up.
    pause_ms(STALL_PAUSE_MS);
    if (stop_signal() != 0) return SendOutcome::SIGNALLED;
    if (space_pressed()) return SendOutcome::SPACE;
  }
  return SendOutcome::SENT;
}

SendOutcome send_spool_file(const SpoolFile& file, std::string* read_error) {
  struct stat info {};
  const int64_t size = fstat(file.fd, &info) == 0 ? info.st_size : 0;
  std::printf("Data send to printer\n");
  std::printf("Size of this file is %ld\n", static_cast<long>(size));
  std::fputs(SCALE_LINE, stdout);
  write_marks((size + MEGABYTE - 1) / MEGABYTE);
  std::fputc('\n', stdout);
  stdout_failed();  // the reason of a lost header, for the status at the end; the file is sent all the same

  uint8_t block[BLOCK_SIZE];
  int blocks = 0;     // blocks since the last mark
  int64_t sent = 0;   // bytes read and sent
  for (;;) {
    const ssize_t n = read_block(file, block, sizeof block);
    if (n < 0) {
      *read_error = std::strerror(errno);
      return SendOutcome::READ_FAILED;
    }
    // A file cut short while it was sent ends before the size announced:
    // the printer has only part of it.
    if (n == 0 && sent < size) {
      *read_error = "it ended after " + std::to_string(sent) + " of the " + std::to_string(size) +
                    " bytes announced";
      return SendOutcome::READ_FAILED;
    }
    if (n == 0) return SendOutcome::SENT;
    sent += n;
    const SendOutcome outcome = send_block(block, static_cast<size_t>(n));
    if (outcome != SendOutcome::SENT) return outcome;
    if (++blocks == MEGABYTE / BLOCK_SIZE) {
      std::fputc('*', stdout);
      blocks = 0;
    }
    if (stop_signal() != 0) return SendOutcome::SIGNALLED;
    if (space_pressed()) return SendOutcome::SPACE;
  }
}
