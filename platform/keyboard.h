// The keyboard as a PC BIOS and DOS offer it: 16-bit key codes (scan code in
// the high byte, character in the low byte), one type-ahead buffer shared by
// the BIOS-style peek and read and the DOS-style status and flush, and line
// input with echo.
//
// Keys come from a key source: the user's terminal (its byte sequences
// decoded into BIOS codes) or, in tests, a script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Interrupt 16h function 01h: true and the code of the next key when one is
// waiting; the key stays in the buffer.
bool bios_key_peek(uint16_t* key);
// Interrupt 16h function 00h: the next key, removed from the buffer; waits
// (blocking in the kernel) until there is one.
uint16_t bios_key_read();
// Interrupt 21h function 0Bh: true when a key is waiting.
bool dos_input_status();
// Interrupt 21h function 0Ch with AL = 0: empties the type-ahead buffer.
void dos_flush_input();

// Standard input in line mode with echo: reads keys until Enter, echoing the
// typed characters on the ANSI stream at the cursor; Backspace removes the
// last one; Enter echoes a line end.  At most size - 1 characters are kept in
// `buf` (NUL-terminated) and shown; a longer line is still read to its Enter,
// so nothing of it is left for the next read.  Every key with a character
// code other than Enter and Backspace is part of the line (control and
// non-ASCII bytes too, echoed as '?').
// Returns the number of characters kept.
int read_line(char* buf, int size);
// One character of standard input in line mode: the first character of the
// next line, '\n' for an empty one (the rest of the line is consumed).
int read_char();

// Where keys come from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Moves keys that are ready into the type-ahead buffer (keyboard_push);
  // with `block`, first waits until at least one arrives.
  virtual void poll(bool block) = 0;
};
// Installs the key source (nullptr: none; reads then fail the program).
void keyboard_use(KeySource* source);
// The key source installed (the scenario harness puts it back after a run).
KeySource* keyboard_source();
// Appends a key to the type-ahead buffer (key sources).  A full buffer drops
// the key, as the BIOS does.
void keyboard_push(uint16_t key);
// Empties the buffer (tests).
void keyboard_reset();

// The user's terminal as a key source: raw bytes from tty_read_bytes decoded
// with decode_key; a lone Esc is told from a sequence by a short timeout.
// While the terminal shows its size notice (tty_keys_ignored) the keys read
// are dropped.
KeySource* terminal_key_source();

// The lone-Esc wait: how long the rest of an escape sequence may take after
// its Esc before the Esc counts as a key of its own.  Terminals send a
// sequence in one write and no one types a second key this fast, but a slow
// link (ssh) may split one.  ESCDELAY in milliseconds, as ncurses reads it
// (a whole number, 0 to 10000), else ESCAPE_WAIT_DEFAULT_MS.
constexpr int ESCAPE_WAIT_DEFAULT_MS = 30;
int escape_wait_ms();

// Decodes the start of `bytes` as one key of xterm, tmux, the Linux console
// or a VT220-style terminal.  Returns the number of bytes the key took and
// stores its BIOS code in *key (0 for a sequence that is known but has no PC
// key); returns 0 when the bytes are only the start of a longer sequence.
// An Esc byte alone decodes as Esc only when `complete` says that no more
// bytes follow it.
size_t decode_key(std::string_view bytes, bool complete, uint16_t* key);
