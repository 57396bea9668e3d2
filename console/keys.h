// Keyboard routines: the key codes every screen compares against, reading
// one key, discarding keys typed ahead, waiting for Esc or Enter, and the
// countdown shown while the printer restarts.
#pragma once

#include <cstdint>

// 16-bit BIOS keyboard codes: scan code high, character low.  Results of the
// selectors are signed 16-bit, so the codes are int16_t as well.
constexpr int16_t KEY_ESC = 0x011B;
constexpr int16_t KEY_ENTER = 0x1C0D;
constexpr int16_t KEY_SPACE = 0x3920;
constexpr int16_t KEY_UP = 0x4800;
constexpr int16_t KEY_DOWN = 0x5000;
constexpr int16_t KEY_LEFT = 0x4B00;
constexpr int16_t KEY_RIGHT = 0x4D00;
constexpr int16_t KEY_CTRL_J = 0x240A;

bool key_waiting();       // a keystroke is waiting (DOS 0Bh)
void discard_keys();      // empties the buffer without reading (DOS 0Ch, AL 0)
void flush_keyboard();    // discard_keys when key_waiting
int16_t read_key();       // the next key (BIOS 16h 01h then 00h), no timeout
void wait_for_esc();      // flush, then read until Esc
void wait_for_enter();    // flush, then read until Enter

// No key typed before a screen stood answers it.  flush_keyboard is called
// where a screen starts reading keys, once it is drawn: in menu_select,
// spin_value, pair_select, the waits above, and the readers below for the
// screens that read keys themselves.  Keys typed while the program did not
// read any (a busy printer, a pause, a child program) are so discarded when
// the next screen starts.
int16_t read_first_key();                // flush, then read_key
int read_entry_line(char* buf, int size);  // flush, then read_line (keyboard.h)
int read_entry_char();                   // flush, then read_char (keyboard.h)

// The end of a result screen: the key help "Esc:Previous" centred on row 21
// in bright 5, colours reset, then wait_for_esc.
void wait_for_previous();

// The restart countdown on row 6: 22 s for model A, 16 s for model B, nothing
// for any other ModelCode.
void show_countdown();
