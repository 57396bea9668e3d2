// The reverse channel: IEEE 1284 nibble mode on the port registers.  The
// host negotiates, takes each reply byte as two nibbles on the status lines,
// and terminates back to compatibility mode.  Every wait is a counted poll
// of the status register; the pauses are minimum times.
#include "link/nibble.h"

#include <cstdio>

#include "link/forward.h"
#include "link/poll.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "platform/terminal.h"

char ReplyBuffer[REPLY_CAPACITY];

namespace {

// The control values of the handshake.
constexpr uint8_t CONTROL_COMPAT_IDLE = CONTROL_NINIT | CONTROL_NSELECTIN;       // 0x0C
constexpr uint8_t CONTROL_HOST_READY = CONTROL_NINIT | CONTROL_NAUTOFD;          // 0x06
constexpr uint8_t CONTROL_REQUEST_STROBE = CONTROL_HOST_READY | CONTROL_NSTROBE;  // 0x07
constexpr uint8_t CONTROL_HOST_BUSY = CONTROL_NINIT;                              // 0x04
constexpr uint8_t CONTROL_TERMINATE = CONTROL_COMPAT_IDLE | CONTROL_NAUTOFD;      // 0x0E

// The extensibility request value that asks for nibble mode.
constexpr uint8_t REQUEST_NIBBLE_MODE = 0x00;

uint8_t read_status() { return inportb(static_cast<uint16_t>(LptBase + PORT_STATUS)); }
void write_control(uint8_t value) { outportb(static_cast<uint16_t>(LptBase + PORT_CONTROL), value); }
void write_data(uint8_t value) { outportb(static_cast<uint16_t>(LptBase + PORT_DATA), value); }

void host_ready() {
  write_control(CONTROL_HOST_READY);
  write_control(CONTROL_HOST_READY);
}

// nAck never came low for a nibble: wait_ack_low has said so and left the
// port idle; `which` names the nibble.
[[noreturn]] void fail_nibble(const char* which) {
  char shown[16];
  std::snprintf(shown, sizeof shown, "%s\n", which);
  char message[64];
  std::snprintf(message, sizeof message, "Fail ACK Not Low i=%d\n%s", HANDSHAKE_POLL_READS, which);
  link_fail(shown, message);
}

}  // namespace

uint8_t nibble_from_status(uint8_t status) {
  uint8_t nibble = 0;
  if (status & STATUS_NFAULT) nibble |= 0x1;
  if (status & STATUS_SELECT) nibble |= 0x2;
  if (status & STATUS_PERROR) nibble |= 0x4;
  if (!(status & STATUS_NBUSY)) nibble |= 0x8;  // the Busy line's level
  return nibble;
}

int wait_ack_low() {
  if (poll_status(STATUS_NACK, 0, HANDSHAKE_POLL_READS) > 0) return 0;
  ansi_printf("Fail ACK Not Low i=%d\n", HANDSHAKE_POLL_READS);
  write_control(CONTROL_COMPAT_IDLE);
  return -1;
}

int wait_ack_high() {
  if (poll_status(STATUS_NACK, STATUS_NACK, HANDSHAKE_POLL_READS) > 0) return 0;
  write_control(CONTROL_COMPAT_IDLE);
  link_fail("Fail ACK Not High\n", "Fail ACK Not High");
}

bool negotiate_nibble_mode() {
  pause_ms(100);
  write_control(CONTROL_COMPAT_IDLE);  // compatibility idle
  pause_ms(1);
  write_data(REQUEST_NIBBLE_MODE);     // event 0: the request value on the data lines
  write_control(CONTROL_HOST_READY);   // event 1: nSelectIn high, nAutoFd low
  // Event 2: nAck low, PError high, Select high, nFault high.  The printer
  // that does not answer is found out at the nAck and nFault checks below.
  poll_status(STATUS_NACK | STATUS_PERROR | STATUS_SELECT | STATUS_NFAULT,
              STATUS_PERROR | STATUS_SELECT | STATUS_NFAULT, HANDSHAKE_POLL_READS);
  write_control(CONTROL_REQUEST_STROBE);  // event 3: nStrobe low latches the request
  pause_ms(1);
  write_control(CONTROL_HOST_BUSY);       // event 4: nStrobe high, nAutoFd high
  // Events 5 and 6: PError low, Select low (nibble mode accepted), nFault
  // low (reply data available).
  poll_status(STATUS_PERROR | STATUS_SELECT | STATUS_NFAULT, 0, HANDSHAKE_POLL_READS);
  wait_ack_high();                        // event 6: nAck high again
  if (read_status() & STATUS_NFAULT) {    // nFault high: the printer has nothing to say
    terminate_nibble_mode();
    return false;
  }
  host_ready();                           // event 7: host ready for the first nibble
  return true;
}

uint8_t read_reply_byte() {
  pause_ms(10);
  host_ready();                           // event 7: nAutoFd low, host ready
  pause_ms(10);
  if (wait_ack_low() < 0) fail_nibble("Pre Data");  // event 9: first nibble valid
  uint8_t status = read_status();
  write_control(CONTROL_HOST_BUSY);       // event 10: nAutoFd high, nibble taken
  const uint8_t low = nibble_from_status(status);
  pause_ms(10);
  wait_ack_high();                        // event 11: nAck high, the printer is ready again
  host_ready();                           // event 7: host ready for the second nibble
  pause_ms(1);
  if (wait_ack_low() < 0) fail_nibble("End Data");  // event 9: second nibble valid
  status = read_status();
  write_control(CONTROL_HOST_BUSY);       // event 10: nibble taken
  const uint8_t high = nibble_from_status(status);
  pause_ms(1);
  return static_cast<uint8_t>(high << 4 | low);
}

char* read_reply() {
  int length = 0;
  while (length < REPLY_CAPACITY - 1) {
    const uint8_t byte = read_reply_byte();
    ReplyBuffer[length++] = static_cast<char>(byte);
    if (byte == REPLY_END) {
      ReplyBuffer[length] = '\0';
      return ReplyBuffer;
    }
  }
  // The buffer is full and the reply has not ended: the printer is not
  // speaking the protocol.  Nothing is stored past the buffer.
  ReplyBuffer[length] = '\0';
  terminate_nibble_mode();
  link_fail("Fail Reply Too Long\n", "Fail Reply Too Long: no end of reply within 149 bytes");
}

void terminate_nibble_mode() {
  write_control(CONTROL_COMPAT_IDLE);  // event 22: nSelectIn low, nAutoFd high
  // Events 23 and 24: Busy line high, nAck low, Select high, nFault high.
  poll_status(STATUS_NBUSY | STATUS_NACK | STATUS_SELECT | STATUS_NFAULT,
              STATUS_SELECT | STATUS_NFAULT, HANDSHAKE_POLL_READS);
  write_control(CONTROL_TERMINATE);    // event 25: nAutoFd low
  // Event 27: nAck high, Busy line high, Select high.
  poll_status(STATUS_NBUSY | STATUS_NACK | STATUS_SELECT, STATUS_NACK | STATUS_SELECT,
              HANDSHAKE_POLL_READS);
  write_control(CONTROL_COMPAT_IDLE);  // event 28: back to compatibility idle
}
