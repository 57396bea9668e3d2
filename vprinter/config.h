// printer.conf: how the virtual printer is set up.  `key = value` lines,
// '#' starts a comment.  A missing file is created with every key at its
// default and a comment saying what it does.
//
// The keys are rows of one table in config.cpp (name, default, comment,
// parser); a new key is a new row and a field here.
#pragma once

#include <string>

#include "platform/held_dir.h"
#include "vprinter/mechanics.h"

enum class PrinterFault {
  NONE,
  NO_REPLY_DATA,          // accepts the negotiation, holds nFault high
  ACK_STAYS_HIGH_FIRST,   // never lowers nAck for a reply byte's first nibble
  ACK_STAYS_HIGH_SECOND,  // never lowers nAck for a second nibble
  ACK_STAYS_LOW,          // never raises nAck after the negotiation request
  OFFLINE,                // Select low
  BUSY,                   // Busy stays active
  ENDLESS_REPLY,          // a reply that never reaches its end byte
  WRITE_NOT_KEPT,         // takes EEPROM writes as ever, keeps the old bytes
  SAVE_FAILS_AT_CLOSE,    // the state cannot be kept as the program closes the port
};

struct PrinterConfig {
  char model = 'B';          // 'A' or 'B'
  std::string name;          // the model name of the ID reply
  int status_replies = 0;    // status replies handed over before each answer
  PrinterFault fault = PrinterFault::NONE;
  std::string paper = "A4";  // the paper in the tray: A4, A3 or B4 (render.h)
  TrueOffsets true_offsets = default_true_offsets();  // the mechanism (mechanics.h)
  long max_pages = 1000;     // the most pages one session puts out (render.h)
  // A training (training.h) in the state directory: its offsets are then in
  // true_offsets in place of printer.conf's.
  enum class Training { NONE, SEALED, REVEALED } training = Training::NONE;
};

// A fault's name as printer.conf writes it ("none", "offline", ...), and the
// fault of a name: false for a name that is none of them.
const char* fault_name(PrinterFault fault);
bool fault_from_name(const std::string& name, PrinterFault* fault);

// The model name the printer reports when printer.conf names none.
const char* default_model_name(char model);

// Parses printer.conf text.  `path` only names the file in messages.  On a
// bad line: false, with "<path>:<line>: ..." naming the key in *error.
bool config_parse(const std::string& text, const std::string& path,
                  PrinterConfig* config, std::string* error);

// The text of a new printer.conf: every key at its default, with comments.
std::string config_default_text();

// Reads printer.conf in `dir` into *config; a missing file is first
// created with the default text (atomically).  The true offsets of a
// training in `dir`, when there is one, take the place of printer.conf's.  false with a one-line reason
// in *error.
bool config_load(const HeldDir& dir, PrinterConfig* config, std::string* error);
// The same for the file at `path`.
bool config_load(const std::string& path, PrinterConfig* config,
                 std::string* error);
