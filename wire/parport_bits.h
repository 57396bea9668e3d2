// The PC parallel port's registers and lines, named once for every layer
// that speaks to a port: the forward channel and the nibble-mode reverse
// channel of svcprog, pxsend's sender, and the virtual printer behind them.
//
// Register bits as the hardware reads them.  Busy is the one status line
// whose bit reads inverted (bit set = Busy line low = the printer can take a
// byte); nStrobe, nAutoFd and nSelectIn are driven inverted by their control
// bits, nInit directly.
#pragma once

#include <cstdint>

// Register offsets from the port's base address.
constexpr int PORT_DATA = 0;
constexpr int PORT_STATUS = 1;
constexpr int PORT_CONTROL = 2;

// Status register.
constexpr uint8_t STATUS_NBUSY = 0x80;   // set: Busy line low (not busy)
constexpr uint8_t STATUS_NACK = 0x40;    // nAck line level
constexpr uint8_t STATUS_PERROR = 0x20;  // PError (paper end) line level
constexpr uint8_t STATUS_SELECT = 0x10;  // Select line level
constexpr uint8_t STATUS_NFAULT = 0x08;  // nFault line level
// A printer that can take a forward byte now: not busy, selected, paper in,
// no fault.
constexpr uint8_t STATUS_READY_MASK = STATUS_NBUSY | STATUS_PERROR | STATUS_SELECT | STATUS_NFAULT;
constexpr uint8_t STATUS_READY = STATUS_NBUSY | STATUS_SELECT | STATUS_NFAULT;

// The status register as a PC port reads the five status lines (true =
// high): Busy inverted, the others as they are, bits 0 to 2 clear.
constexpr uint8_t status_register(bool busy, bool nack, bool perror, bool select, bool nfault) {
  return static_cast<uint8_t>((busy ? 0 : STATUS_NBUSY) | (nack ? STATUS_NACK : 0) |
                              (perror ? STATUS_PERROR : 0) | (select ? STATUS_SELECT : 0) |
                              (nfault ? STATUS_NFAULT : 0));
}

// Control register.
constexpr uint8_t CONTROL_NSTROBE = 0x01;    // set: nStrobe line low
constexpr uint8_t CONTROL_NAUTOFD = 0x02;    // set: nAutoFd line low
constexpr uint8_t CONTROL_NINIT = 0x04;      // set: nInit line high
constexpr uint8_t CONTROL_NSELECTIN = 0x08;  // set: nSelectIn line low

// BIOS printer status byte (interrupt 17h services 0 and 2), built from the
// status register.
constexpr uint8_t BIOS_NOT_BUSY = 0x80;
constexpr uint8_t BIOS_ACK = 0x40;
constexpr uint8_t BIOS_OUT_OF_PAPER = 0x20;
constexpr uint8_t BIOS_SELECTED = 0x10;
constexpr uint8_t BIOS_IO_ERROR = 0x08;
constexpr uint8_t BIOS_TIME_OUT = 0x01;

// The BIOS status byte for a status register value: not busy and selected
// are taken as they read, acknowledge and I/O error are the inverse of the
// nAck and nFault lines, the three unused low bits are clear.
constexpr uint8_t bios_status_from_register(uint8_t status) {
  return static_cast<uint8_t>((status & 0xF8) ^ (STATUS_NACK | STATUS_NFAULT));
}
