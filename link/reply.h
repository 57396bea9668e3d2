// Replies and the identification query.
#pragma once

#include <cstdint>

constexpr const char* STATUS_REPLY_PREFIX = "@BDC ST";
// ESC, 0x01, "@KVL ID", CR, LF.
constexpr uint8_t ID_REQUEST[11] = {0x1B, 0x01, '@', 'K', 'V', 'L', ' ', 'I', 'D', 0x0D, 0x0A};

// The first reply that is not a status reply (at most twelve read), or
// nullptr when the printer had no reply data (negotiate_nibble_mode): the
// caller ends the run on it (printer_not_ready, commands/operations.h).
char* query_printer();
// Position of key in text, 0 when absent (or at position 0, or key shorter
// than 2 characters).
int16_t find_key(const char* text, const char* key);
// Sends ID_REQUEST and returns the whole answer (in ReplyBuffer), or nullptr
// as query_printer.
char* query_id_reply();
// The model name of the printer's ID reply ("" when it has none), or nullptr
// as query_printer.
const char* read_model_name();
