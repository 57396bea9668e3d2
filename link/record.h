// The service record: with SVC_RECORD=FILE, one line per command sent to the
// printer and per reply taken from it, appended to FILE:
//
//   2026-12-22T08:30:01.123Z svcctl EEPROM write 0x1D := 0x03
//   2026-12-22T08:30:02.480Z svcprog ID: MFG:ORMEK;CMD:BDC;MDL:TINTA 9600;CLS:PRINTER;
//
// Off when SVC_RECORD is unset or empty.  A record that cannot be opened or
// written is said once on standard error (after the full-screen view is
// gone, when there is one) and the service goes on without it.  The file is
// opened for appending only, never through a symbolic link, and made 0600
// when it is created.
#pragma once

#include <cstdint>
#include <string>

// Opens the record SVC_RECORD names; `program` names every line.
void record_start(const char* program);
// Closes it (record_start may open another).
void record_stop();
// True while lines are being recorded.
bool record_on();

// One line with the time and the program's name before `words`.
void record_line(const std::string& words);
// A reply as the printer gave it, after its first line and without its end
// byte: "ID: MFG:...", "status reply: ST:00;" or "reply: EE:1D03;".
void record_reply(const char* reply);

// Tests: the time stamp of every line from here on ("" for the real clock).
void record_set_time_text(const char* text);
