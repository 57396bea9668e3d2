// The reverse channel: IEEE 1284 nibble-mode negotiation, reply reading and
// termination, on the port registers at LptBase.
#pragma once

#include <cstdint>

constexpr uint8_t REPLY_END = 0x0C;
constexpr int REPLY_CAPACITY = 150;  // 149 reply bytes including REPLY_END, and a NUL

// The last reply read: its bytes up to and including REPLY_END, then a NUL.
// Valid until the next reply is read.
extern char ReplyBuffer[REPLY_CAPACITY];

// Asks for nibble mode.  false: the printer accepted but has no reply data
// (nFault high); nibble mode is terminated again and nothing is shown, the
// caller says so in its own way.
bool negotiate_nibble_mode();
uint8_t read_reply_byte();
char* read_reply();
void terminate_nibble_mode();
int wait_ack_low();
int wait_ack_high();

// The nibble carried by one status value: bits 3, 4, 5 and inverted 7.
uint8_t nibble_from_status(uint8_t status);
