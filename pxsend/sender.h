// The sender: a spool file, block by block, onto the printer's data lines
// with a busy handshake on the port registers at a fixed address.
//
// The transfer runs as fast as the printer takes bytes.  While the printer
// takes none, the wait is paced (it does not keep a CPU busy) and the
// technician can still give up with Space.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "wire/parport_bits.h"

// The port the sender addresses, whatever device stands behind it.
constexpr uint16_t SENDER_PORT = 0x378;
// The unit of reading, of sending and of the Space check.
constexpr size_t BLOCK_SIZE = 1024;
// The most status reads spent on one byte before put_bytes_to_port gives up.
constexpr int BUSY_READS = 15;
// One mark of the progress bar.
constexpr int64_t MEGABYTE = int64_t{1} << 20;

// The printer can be given data: PError low, Select high, nFault high.
constexpr uint8_t STATUS_USABLE_MASK = STATUS_PERROR | STATUS_SELECT | STATUS_NFAULT;
constexpr uint8_t STATUS_USABLE = STATUS_SELECT | STATUS_NFAULT;
// Control values: nInit high and nSelectIn low throughout (compatibility
// mode), nStrobe pulsed low for each byte.
constexpr uint8_t CONTROL_STROBE = CONTROL_NINIT | CONTROL_NSELECTIN | CONTROL_NSTROBE;
constexpr uint8_t CONTROL_RELEASE = CONTROL_NINIT | CONTROL_NSELECTIN;

// After this long (virtual time) of a printer that takes nothing, the
// sender says once, under the marks, what the status lines show.
constexpr long WAIT_NOTICE_MS = 3000;

// The line that says why the sender waits, for a status register value:
// offline, out of paper, in error (as many as the lines show), or busy.
std::string wait_notice(uint8_t status);

// How a transfer ended.
enum class SendOutcome {
  SENT,        // every byte of the file went to the printer
  SPACE,       // the technician pressed Space
  SIGNALLED,   // a stop signal arrived (keys.h: stop_signal)
  READ_FAILED  // the file could not be read to its end (a read error, cut short)
};

// The file being sent: its descriptor (its size is taken from it), the name
// it was given by, and how it is read (read(2); tests inject failures).
struct SpoolFile {
  int fd;
  const char* name;
  ssize_t (*read)(int fd, void* buf, size_t count);
};

// Sends bytes from the start of the array until the printer stays busy for
// BUSY_READS status reads or is not usable; the number sent (0 to count).
// The port is addressed at `port` (its base: data, status, control).
size_t put_bytes_to_port(const uint8_t* bytes, size_t count, uint16_t port);

// Sends all count bytes to SENDER_PORT, calling put_bytes_to_port again
// with what is left.  While the printer takes nothing the wait is paced with
// pause_ms and Space (or a signal) abandons it: SPACE or SIGNALLED, with
// part of the block sent.  After WAIT_NOTICE_MS of it, the wait_notice line
// goes to standard output (and to standard error when that is not a
// terminal), once per wait.  SENT when all bytes have gone.
SendOutcome send_block(const uint8_t* bytes, size_t count);

// Announces the file on standard output (its size, the scale, a mark per
// started megabyte) and sends it block by block, writing a mark per
// megabyte sent.  Space or a signal ends it after the current block.
// READ_FAILED, for a read that fails or a file that ends before the size
// announced, says why in *read_error.
SendOutcome send_spool_file(const SpoolFile& file, std::string* read_error);
