// The keyboard: the type-ahead buffer behind the BIOS and DOS key services,
// the decoder that turns terminal byte sequences into PC key codes, the
// user's terminal as a key source, and line input with echo.
//
// A PC keyboard code is the scan code of the key in the high byte and its
// character in the low byte (0 for keys without one).  The terminal sends
// characters and escape sequences instead; the tables below map them back to
// what a US PC keyboard would have produced, so that a screen which ignores
// "every other key" sees the same keys here as on a PC.
#include "platform/keyboard.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/terminal.h"
#include "platform/tty.h"

namespace {

// ---- The type-ahead buffer -------------------------------------------------

// A ring of keys, oldest first.  Larger than a PC's 15 keys so that a pasted
// line fits; a key that finds it full is dropped.
constexpr size_t TYPE_AHEAD_KEYS = 256;
uint16_t TypeAhead[TYPE_AHEAD_KEYS];
size_t TypeAheadFirst = 0;
size_t TypeAheadCount = 0;

KeySource* Source = nullptr;

void poll_source() {
  if (Source) Source->poll(false);
}

uint16_t take_first_key() {
  uint16_t key = TypeAhead[TypeAheadFirst];
  TypeAheadFirst = (TypeAheadFirst + 1) % TYPE_AHEAD_KEYS;
  TypeAheadCount--;
  return key;
}

// ---- Key codes of a US PC keyboard -----------------------------------------

uint16_t key_code(uint8_t scan, uint8_t ch) { return uint16_t(scan << 8 | ch); }

// The keys that type a printable character: scan code, unshifted and
// shifted character.
struct Keycap {
  uint8_t scan;
  char plain;
  char shifted;
};
constexpr Keycap KEYCAPS[] = {
    {0x02, '1', '!'},  {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'},
    {0x06, '5', '%'},  {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'},
    {0x0A, '9', '('},  {0x0B, '0', ')'}, {0x0C, '-', '_'}, {0x0D, '=', '+'},
    {0x10, 'q', 'Q'},  {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'},
    {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'},  {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'},
    {0x1E, 'a', 'A'},  {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'},
    {0x22, 'g', 'G'},  {0x23, 'h', 'H'}, {0x24, 'j', 'J'}, {0x25, 'k', 'K'},
    {0x26, 'l', 'L'},  {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'},  {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'},
    {0x33, ',', '<'},  {0x34, '.', '>'}, {0x35, '/', '?'}, {0x39, ' ', ' '},
};

// Control characters that are not Ctrl+letter, or that a PC keyboard gives
// from a key of their own: Ctrl+2 (NUL), Backspace, Tab, Enter, Esc, and
// Ctrl with \ ] 6 -.  Ctrl+J keeps the scan code of J.
struct ControlKey {
  uint8_t ch;
  uint8_t scan;
};
constexpr ControlKey CONTROL_KEYS[] = {
    {0x00, 0x03}, {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x1B, 0x01},
    {0x1C, 0x2B}, {0x1D, 0x1B}, {0x1E, 0x07}, {0x1F, 0x0C},
};

constexpr uint8_t BACKSPACE_SCAN = 0x0E;
constexpr uint8_t BACKSPACE_CHAR = 0x08;
constexpr uint8_t DELETE_CHAR = 0x7F;  // what most terminals send for Backspace
constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CR = 0x0D;

// The one table from ASCII to scan code: printable characters from their
// keycaps, Ctrl+letter from the letter, the rest from CONTROL_KEYS.
constexpr std::array<uint8_t, 128> SCAN_OF_ASCII = [] {
  std::array<uint8_t, 128> scan{};
  for (const Keycap& cap : KEYCAPS) {
    scan[uint8_t(cap.plain)] = cap.scan;
    scan[uint8_t(cap.shifted)] = cap.scan;
  }
  for (int letter = 'a'; letter <= 'z'; letter++) scan[letter - 'a' + 1] = scan[letter];
  for (const ControlKey& control : CONTROL_KEYS) scan[control.ch] = control.scan;
  scan[DELETE_CHAR] = BACKSPACE_SCAN;
  return scan;
}();

uint16_t ascii_key(uint8_t ch) {
  if (ch >= 0x80) return ch;  // a byte of UTF-8 or another 8-bit code: no key of its own
  if (ch == DELETE_CHAR) return key_code(BACKSPACE_SCAN, BACKSPACE_CHAR);
  return key_code(SCAN_OF_ASCII[ch], ch);
}

// Alt with a character key gives the scan code alone; the digit row and
// - = have codes of their own.
uint16_t alt_key(uint8_t ch) {
  if (ch >= '1' && ch <= '9') return key_code(0x78 + (ch - '1'), 0);
  if (ch == '0') return key_code(0x81, 0);
  if (ch == '-') return key_code(0x82, 0);
  if (ch == '=') return key_code(0x83, 0);
  return key_code(SCAN_OF_ASCII[ch], 0);
}

// Keys without a character, with their codes plain and with Shift, Ctrl
// and Alt.
struct PcKey {
  uint16_t plain, shift, ctrl, alt;
};
enum PcKeyIndex { UP, DOWN, RIGHT, LEFT, HOME, END, PGUP, PGDN, INS, DEL,
                  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, NO_PC_KEY };
constexpr PcKey PC_KEYS[] = {
    /* UP    */ {0x4800, 0x4800, 0x8D00, 0x9800},
    /* DOWN  */ {0x5000, 0x5000, 0x9100, 0xA000},
    /* RIGHT */ {0x4D00, 0x4D00, 0x7400, 0x9D00},
    /* LEFT  */ {0x4B00, 0x4B00, 0x7300, 0x9B00},
    /* HOME  */ {0x4700, 0x4700, 0x7700, 0x9700},
    /* END   */ {0x4F00, 0x4F00, 0x7500, 0x9F00},
    /* PGUP  */ {0x4900, 0x4900, 0x8400, 0x9900},
    /* PGDN  */ {0x5100, 0x5100, 0x7600, 0xA100},
    /* INS   */ {0x5200, 0x5200, 0x9200, 0xA200},
    /* DEL   */ {0x5300, 0x5300, 0x9300, 0xA300},
    /* F1    */ {0x3B00, 0x5400, 0x5E00, 0x6800},
    /* F2    */ {0x3C00, 0x5500, 0x5F00, 0x6900},
    /* F3    */ {0x3D00, 0x5600, 0x6000, 0x6A00},
    /* F4    */ {0x3E00, 0x5700, 0x6100, 0x6B00},
    /* F5    */ {0x3F00, 0x5800, 0x6200, 0x6C00},
    /* F6    */ {0x4000, 0x5900, 0x6300, 0x6D00},
    /* F7    */ {0x4100, 0x5A00, 0x6400, 0x6E00},
    /* F8    */ {0x4200, 0x5B00, 0x6500, 0x6F00},
    /* F9    */ {0x4300, 0x5C00, 0x6600, 0x7000},
    /* F10   */ {0x4400, 0x5D00, 0x6700, 0x7100},
    /* F11   */ {0x8500, 0x8700, 0x8900, 0x8B00},
    /* F12   */ {0x8600, 0x8800, 0x8A00, 0x8C00},
};

// "ESC [ n ~": the VT220 editing and function keys (7 and 8 are rxvt's
// Home and End).
struct TildeKey {
  int number;
  PcKeyIndex key;
};
constexpr TildeKey TILDE_KEYS[] = {
    {1, HOME},  {2, INS},   {3, DEL},   {4, END},   {5, PGUP},  {6, PGDN},
    {7, HOME},  {8, END},   {11, F1},   {12, F2},   {13, F3},   {14, F4},
    {15, F5},   {17, F6},   {18, F7},   {19, F8},   {20, F9},   {21, F10},
    {23, F11},  {24, F12},
};

// "ESC [ x" and "ESC O x" with a letter: cursor keys, Home, End, F1-F4.
PcKeyIndex letter_key(uint8_t final) {
  switch (final) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    case 'P': return F1;
    case 'Q': return F2;
    case 'R': return F3;
    case 'S': return F4;
    default: return NO_PC_KEY;
  }
}

PcKeyIndex tilde_key(int number) {
  for (const TildeKey& tilde : TILDE_KEYS)
    if (tilde.number == number) return tilde.key;
  return NO_PC_KEY;
}

// The xterm modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4.  Ctrl wins
// over Alt, Alt over Shift, as a PC reports one of them.
uint16_t modified(PcKeyIndex index, int modifier) {
  if (index == NO_PC_KEY) return 0;
  const PcKey& key = PC_KEYS[index];
  int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return key.ctrl;
  if (bits & 2) return key.alt;
  if (bits & 1) return key.shift;
  return key.plain;
}

bool is_parameter_byte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate_byte(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final_byte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// The parameters of a sequence, "n;m": the key number and the modifier
// (each 1 when absent).  `private_form` for parameters that start with
// < = > ?, which no key sends.
struct Parameters {
  int number = 1;
  int modifier = 1;
  bool private_form = false;
};
Parameters parse_parameters(std::string_view text) {
  Parameters p;
  if (!text.empty() && text[0] >= '<') {
    p.private_form = true;
    return p;
  }
  int field = 0, value = 0;
  bool seen = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value > 1000 ? value : value * 10 + (c - '0');
      seen = true;
      continue;
    }
    if (seen && field == 0) p.number = value;
    if (seen && field == 1) p.modifier = value;
    field++;
    value = 0;
    seen = false;
  }
  if (seen && field == 0) p.number = value;
  if (seen && field == 1) p.modifier = value;
  return p;
}

// `bytes` starts with ESC [ or ESC O (`introducer` is '[' or 'O').
size_t decode_sequence(std::string_view bytes, uint8_t introducer, bool complete,
                       uint16_t* key) {
  *key = 0;
  size_t i = 2;
  if (introducer == '[' && bytes.size() > 2 && bytes[2] == '[') {  // Linux console F1-F5
    if (bytes.size() < 4) return complete ? bytes.size() : 0;
    uint8_t final = bytes[3];
    if (final >= 'A' && final <= 'E') *key = PC_KEYS[F1 + (final - 'A')].plain;
    return 4;
  }
  while (i < bytes.size() && is_parameter_byte(bytes[i])) i++;
  size_t parameters_end = i;
  while (i < bytes.size() && is_intermediate_byte(bytes[i])) i++;
  if (i == bytes.size()) return complete ? bytes.size() : 0;  // unfinished: dropped
  uint8_t final = bytes[i];
  if (!is_final_byte(final)) return i;  // malformed: dropped up to the stray byte
  Parameters p = parse_parameters(bytes.substr(2, parameters_end - 2));
  if (p.private_form || parameters_end != i) return i + 1;
  if (introducer == 'O' && final == 'M') *key = key_code(SCAN_OF_ASCII[CR], CR);  // keypad Enter
  else if (introducer == '[' && final == '~') *key = modified(tilde_key(p.number), p.modifier);
  else if (introducer == '[' && final == 'Z') *key = key_code(SCAN_OF_ASCII['\t'], 0);  // Shift+Tab
  else *key = modified(letter_key(final), p.modifier);
  return i + 1;
}

}  // namespace

// ---- Decoding --------------------------------------------------------------

size_t decode_key(std::string_view bytes, bool complete, uint16_t* key) {
  *key = 0;
  if (bytes.empty()) return 0;
  uint8_t first = bytes[0];
  if (first != ESC) {
    *key = ascii_key(first);
    return 1;
  }
  if (bytes.size() == 1) {
    if (!complete) return 0;
    *key = ascii_key(ESC);
    return 1;
  }
  uint8_t second = bytes[1];
  if ((second == '[' || second == 'O') && (bytes.size() > 2 || !complete))
    return decode_sequence(bytes, second, complete, key);
  if (second == ESC || second >= 0x80) {  // Esc, then a key of its own
    *key = ascii_key(ESC);
    return 1;
  }
  *key = alt_key(second);  // ESC and a character: the character with Alt
  return 2;
}

uint16_t key_for_char(char c) { return ascii_key(uint8_t(c)); }

// ---- The buffer and the BIOS and DOS services ------------------------------

void keyboard_use(KeySource* source) { Source = source; }

KeySource* keyboard_source() { return Source; }

void keyboard_push(uint16_t key) {
  if (TypeAheadCount == TYPE_AHEAD_KEYS) return;
  TypeAhead[(TypeAheadFirst + TypeAheadCount) % TYPE_AHEAD_KEYS] = key;
  TypeAheadCount++;
}

void keyboard_reset() {
  TypeAheadFirst = 0;
  TypeAheadCount = 0;
}

bool bios_key_peek(uint16_t* key) {
  poll_source();
  if (TypeAheadCount == 0) return false;
  *key = TypeAhead[TypeAheadFirst];
  return true;
}

uint16_t bios_key_read() {
  poll_source();
  while (TypeAheadCount == 0) {
    if (!Source) end_program(1, "svcprog: there is no keyboard to read from");
    screen_present();
    Source->poll(true);
  }
  return take_first_key();
}

bool dos_input_status() {
  poll_source();
  return TypeAheadCount > 0;
}

void dos_flush_input() {
  poll_source();
  keyboard_reset();
}

// ---- Line input ------------------------------------------------------------

namespace {

// Takes the last echoed character off the screen: back one cell (to the end
// of the previous row when the echo had wrapped), blank it, stay there.
void unecho_char() {
  int col, row;
  cursor_where(&col, &row);
  if (col > 1) {
    col--;
  } else if (row > 1) {
    col = SCREEN_COLS;
    row--;
  } else {
    return;
  }
  cursor_goto(col, row);
  ansi_write(" ");
  cursor_goto(col, row);
}

}  // namespace

int read_line(char* buf, int size) {
  int kept = 0;
  for (;;) {
    uint8_t ch = bios_key_read() & 0xFF;
    if (ch == CR) break;
    if (ch == 0) continue;  // a key without a character (arrows, F-keys)
    if (ch == BACKSPACE_CHAR) {
      if (kept > 0) {
        kept--;
        unecho_char();
      }
      continue;
    }
    if (kept >= size - 1) continue;  // beyond the buffer: read, not kept
    buf[kept++] = char(ch);
    ansi_write(ch >= 0x20 && ch < 0x7F ? std::string_view(reinterpret_cast<char*>(&ch), 1)
                                       : std::string_view("?"));
  }
  ansi_write("\n");
  if (size > 0) buf[kept] = '\0';
  return kept;
}

int read_char() {
  char line[2];
  return read_line(line, sizeof line) > 0 ? uint8_t(line[0]) : '\n';
}

// ---- The user's terminal as a key source -----------------------------------

int escape_wait_ms() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return ESCAPE_WAIT_DEFAULT_MS;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || ms < 0 || ms > 10000) return ESCAPE_WAIT_DEFAULT_MS;
  return static_cast<int>(ms);
}

namespace {

class TerminalKeySource final : public KeySource {
 public:
  void poll(bool block) override {
    bool pushed = false;
    bool ready = false;
    for (;;) {
      int got = read_ready();
      if (ready && got == 0) end_program(1, "svcprog: the terminal has closed");
      pushed |= decode_pending(false);
      if (length_ > 0) {  // the start of a sequence: give the rest a moment
        ready = wait(escape_wait_ms());
        if (!ready) pushed |= decode_pending(true);
        continue;
      }
      if (pushed || !block) return;
      ready = wait(-1);
    }
  }

 private:
  // Waits for input in the kernel; the time the user took is charged to the
  // virtual clock, so that it runs on while the screen is being read.
  static bool wait(int timeout_ms) {
    uint64_t start = clock_wait_begin();
    bool ready = tty_wait_input(timeout_ms);
    clock_wait_end(start);
    return ready;
  }

  int read_ready() {
    int total = 0;
    while (length_ < sizeof pending_) {
      int n = tty_read_bytes(pending_ + length_, int(sizeof pending_ - length_));
      if (n <= 0) break;
      length_ += size_t(n);
      total += n;
    }
    return total;
  }

  // Decodes the keys that are complete, keeping an unfinished sequence.
  bool decode_pending(bool complete) {
    bool pushed = false;
    size_t used = 0;
    while (used < length_) {
      std::string_view rest(reinterpret_cast<const char*>(pending_) + used, length_ - used);
      bool full = used == 0 && length_ == sizeof pending_;
      uint16_t key;
      size_t n = decode_key(rest, complete || full, &key);
      if (n == 0) break;
      // Behind the size notice no screen is seen, so no key may act on one.
      if (key != 0 && !tty_keys_ignored()) {
        keyboard_push(key);
        pushed = true;
      }
      used += n;
    }
    std::memmove(pending_, pending_ + used, length_ - used);
    length_ -= used;
    return pushed;
  }

  unsigned char pending_[256];
  size_t length_ = 0;
};

}  // namespace

KeySource* terminal_key_source() {
  static TerminalKeySource source;
  return &source;
}
