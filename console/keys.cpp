// Reading keys: the type-ahead buffer's status and flush, one key at a
// time, and the waits for Esc and Enter that ignore keys typed earlier.
#include "console/keys.h"

#include "console/screen.h"
#include "platform/keyboard.h"

bool key_waiting() { return dos_input_status(); }

void discard_keys() { dos_flush_input(); }

void flush_keyboard() {
  if (key_waiting()) discard_keys();
}

int16_t read_key() {
  // The platform's read waits in the kernel until a key arrives, so the
  // program idles without polling the buffer in a loop.
  return static_cast<int16_t>(bios_key_read());
}

int16_t read_first_key() {
  flush_keyboard();
  return read_key();
}

int read_entry_line(char* buf, int size) {
  flush_keyboard();
  return read_line(buf, size);
}

int read_entry_char() {
  flush_keyboard();
  return read_char();
}

void wait_for_esc() {
  flush_keyboard();
  while (read_key() != KEY_ESC) {
  }
}

void wait_for_enter() {
  flush_keyboard();
  while (read_key() != KEY_ENTER) {
  }
}

void wait_for_previous() {
  bright(5);
  put_centered("Esc:Previous", 21);
  reset_colours();
  wait_for_esc();
}
