// The EEPROM dump file of svcctl: a text file a person can read and a
// program can check.
//
//   # svcctl EEPROM dump: address, value, field
//   model B
//   date 2026-12-22T08:30:01Z
//   id MFG:ORMEK;CMD:BDC;MDL:TINTA 9600;CLS:PRINTER;
//   0x00 0x00
//   0x02 0x00 market
//   0x1D 0x03 gap200
//   ...
//
// After the three header lines come all 256 bytes, one line each: the
// address and the value as 0x and two hexadecimal digits, then the field's
// name when the byte has one on that model.  Lines starting with '#' and
// blank lines are comments.  The id line is the ID reply's body, with
// control characters written \r, \n or \xHH.
#pragma once

#include <cstdint>
#include <string>

struct EepromDump {
  char model = 0;      // 'A' or 'B'
  std::string date;    // ISO 8601, UTC
  std::string id;      // the ID reply's body, escaped
  uint8_t bytes[256] = {};
};

std::string dump_text(const EepromDump& dump);
// The same as one line of JSON, with the keys of `vprinter show`:
//   {"model": "B", "date": "...", "id": "MFG:...", "eeprom": [0, 0, ...]}
std::string dump_json(const EepromDump& dump);
// Parses a dump file's text, or a dump in JSON.  Lines may end in CR LF.
// false with "line N: ..." in *error when the text is no complete dump
// (every address exactly once, the model A or B).
bool dump_parse(const std::string& text, EepromDump* dump, std::string* error);

// Whether a dump may be written to `path`, checked before the EEPROM is
// read (three minutes on a real printer): nothing is there, or, with
// `replace`, a regular file of its own (never a device, a FIFO, a
// directory or a symbolic link); and the directory is one this user can
// write in.  false with one line naming what is wrong.
bool dump_target_usable(const std::string& path, bool replace, std::string* error);
