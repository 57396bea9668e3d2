// The service record: what one session of svcprog or svcctl did to the
// printer, told line by line as it happens, so that a visit can be
// documented afterwards (svcctl report) and a session killed at any moment
// leaves every line up to its last step.
//
// Where: by default a file of its own for each session, named by its start
// time, in $XDG_STATE_HOME/svcprog/records/ (else ~/.local/state/...):
// records/2026-12-26T07-30-05.123Z-svcprog.txt (a session of the same
// millisecond adds its pid, then a count: the file is made new, never
// shared by two sessions).  SVC_RECORD=FILE appends to
// FILE instead (several sessions may share it); SVC_RECORD=off keeps none.
// The file and the directories made for it are private (0600, 0700); no
// symbolic link is followed, and what is not a regular file (a FIFO, a
// device) is refused without waiting on it.  A record that cannot be opened
// or written is said once on standard error (after the full-screen view is
// gone, when there is one) and the service goes on without it.
//
// Each line is "TIME PROGRAM TEXT", TIME in ISO 8601 UTC with milliseconds
// (the session's start on the real clock, then the program's own clock, so
// that pauses count in full), one write(2) per line so that two programs
// appending to one file never interleave:
//
//   ... svcprog session start: svcprog 3.1.0; user jo; host bench; virtual printer /home/jo/p (model B)
//   ... svcprog model: B (Vireon TINTA 9600), chosen
//   ... svcprog destination: EURO (group 2)
//   ... svcprog EEPROM write 0x4A := 0x39 (model-number text, character 1 '9') stored
//   ... svcprog model-number text := "9600" stored
//   ... svcprog EEPROM read 0x1D = 0x03 (head gap 200 CPS +3)
//   ... svcprog set head gap 200 CPS to +1 series
//   ... svcprog check pattern: head gap 200 CPS +1
//   ... svcprog page put out: /home/jo/p/pages/page-0003.png
//   ... svcprog set head gap 200 CPS to +3 series, back to the present value
//   ... svcprog set head gap 200 CPS to +2 stored
//   ... svcprog clean black head
//   ... svcprog session end: exit status 0; completed
//
// Every frame sent has a line (an EEPROM read has one after its answer, with
// the value decoded); a value that spans bytes (a head ID, the protect
// counter, the model-number text) gets a line of its own once all its bytes
// are known.  What changes the printer is marked `stored` (kept) or
// `series` (a pattern's temporary setting), and `not taken` when the printer
// is known to be of the other model, whose frames it ignores: known from
// the device (the virtual printer's printer.conf) or from the ID reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- the session ----

// Opens the record for `program` and writes the session's first line;
// `command` is what the program was asked to do ("" for svcprog).
void record_start(const char* program, const std::string& command = "");
// The session's last line ("completed", the message, or the signal, and the
// exit status), then the record is closed.  end_program calls it through
// its end observer, which record_start installs.
void record_end(int status, const char* message);
// Closes the record without an end line (record_start may open another).
void record_stop();
// True while lines are being recorded.
bool record_on();
// The file being written ("" when none).
const std::string& record_path();
// The directory of the sessions' own files ("" when there is no home).
std::string record_directory();

// One line with the time and the program's name before `words`.
void record_line(const std::string& words);

// ---- the printer ----

// The model the frames are built for, and how it was settled ("chosen",
// "from --model", "from the ID reply").
void record_model(char model, const char* how);
// What the printer itself is, and how that is known.
void record_printer_model(char model, const char* how);
// A reply as the printer gave it, after its first line and without its end
// byte: "ID reply: MFG:...", "status reply: ST:00;".  The answer to an
// EEPROM read is told by record_eeprom_read.
void record_reply(const char* reply);
// A frame about to go out (all but EEPROM reads): its command in words,
// decoded and marked.
void record_command(uint8_t code, const uint8_t* params, size_t count);
// An EEPROM read and the byte it answered.
void record_eeprom_read(uint8_t address, uint8_t value);

// While one lives, the adjustment values sent are a check pattern's
// temporary settings (`series`), not values kept.
class RecordSeries {
 public:
  RecordSeries();
  ~RecordSeries();
  RecordSeries(const RecordSeries&) = delete;
  RecordSeries& operator=(const RecordSeries&) = delete;
};
// The next adjustment value sent gives the printer its present value back.
void record_series_back();

// ---- what the visit did ----

// The destination chosen on the grid (nullptr: left unchanged).
void record_destination(const char* label, int group);
// A check pattern printed: what it checks, and the value on its label
// when it has one.
void record_pattern(const char* what);
void record_pattern(const char* what, int value);
// A test page about to be sent by a child program, and how the child ended
// (-1: it could not be run); the pages it put out come between.
void record_test_page(const char* paper, const char* command_line);
void record_test_page_sent(int status);
// A page put out by the virtual printer, as its file.
void record_page(const std::string& path);

// Tests: the session's start on the real clock, in ms since 1970 (0: the
// real time at record_start).
void record_set_start_time(int64_t unix_ms);
