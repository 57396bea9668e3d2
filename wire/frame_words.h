// Service frames in words, for the service record and the printer's trace:
// "EEPROM write 0x1D := 0x03", "set head gap 200 CPS to +3".
//
// On the wire's side of the house (it needs nothing of the link), so that
// the virtual printer's tools describe a frame with the same words as the
// programs that send it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The name of a command code ("EEPROM write"), or nullptr for a code that
// is no service command.
const char* command_name(uint8_t code);

// A whole frame, from ESC '|' to its last parameter byte, in words.  A frame
// too short for its parameters is described as far as it goes.
std::string frame_words(const uint8_t* frame, size_t length);
// The same for a command given as its code and parameter bytes.
std::string command_words(uint8_t code, const uint8_t* params, size_t count);
