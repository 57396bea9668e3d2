// The head actuator voltage ID screens.  Nothing is kept between calls:
// every screen reads what it shows from the printer or from the line just
// typed, and a head's three bytes change only after a fully valid entry,
// always in the order first pair, middle digit, last pair.
//
// Typed lines come from line input and may hold any byte, so characters are
// classified by their ASCII ranges here, never with <cctype> (undefined for
// the negative chars of non-ASCII bytes).
#include "adjust/head_voltage_id.h"

#include <cstring>

#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "model/eeprom_fields.h"
#include "platform/clock.h"
#include "platform/terminal.h"

namespace {

// The three groups of a five-digit ID, the values the EEPROM keeps.
struct HeadId {
  int first;   // first pair, d1 d2
  int middle;  // middle digit, d3
  int last;    // last pair, d4 d5
};

// Where a head keeps its ID.
struct HeadPlace {
  const char* label;
  int16_t first;
  int16_t middle;
  int16_t last;
};

const HeadPlace HEADS[] = {
    {"BLACK HEAD ACTUATOR VOLTAGE ID", eeprom_address("black1"), eeprom_address("black2"),
     eeprom_address("black3")},
    {"COLOR HEAD ACTUATOR VOLTAGE ID", eeprom_address("color1"), eeprom_address("color2"),
     eeprom_address("color3")},
};

// An input line: at most 99 characters and the terminator.
constexpr int LINE_SIZE = 100;


const char* const MENU_ITEMS[] = {
    "Checking present data",
    "Changing data",
    "High Quality AS Color Head ID input menu for 720dpi micro banding",
};
const char* const HEAD_ITEMS[] = {"BLACK HEAD", "COLOR HEAD"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

int digit_pair(char tens, char ones) { return 10 * (tens - '0') + (ones - '0'); }

// Checks a typed five-digit ID; the first failure's message, or nullptr
// with the groups in *id.
const char* check_typed_id(const char* line, int length, HeadId* id) {
  if (length != 5) return "The Number of digit is wrong.  Press the Return key.";
  for (int i = 0; i < length; i++)
    if (!is_digit(line[i])) return "Parameter is only number.  Press the Return key.";
  *id = {digit_pair(line[0], line[1]), line[2] - '0', digit_pair(line[3], line[4])};
  if (id->first < 1 || id->first > 35)
    return "First & Second digit is wrong.  Press the Return key.";
  if (id->middle < 1 || id->middle > 3) return "Third digit is wrong.  Press the Return key.";
  if (id->last < 1 || id->last > 35) return "Fourth & Fifth digit is wrong.  Press the Return key.";
  return nullptr;
}

// Six-character IDs.  c1 and c3: A = 1 ... Z = 26, then 1 = 27 ... 9 = 35.
bool is_id_symbol(char c) { return is_upper(c) || (c >= '1' && c <= '9'); }
int symbol_value(char c) { return is_upper(c) ? c - 64 : c - 22; }
// c4 and c5: A = 30, B = 32 ... U = 70.
bool is_band_letter(char c) { return c >= 'A' && c <= 'U'; }
int band_value(char c) { return 2 * (c - 50); }

// The check character of x1 to x5: k = 31 - (S mod 31), from 1 to 31; 1 to
// 26 are the letters A to Z, 27 to 31 the digits 1 to 5.
char check_character(const int x[5]) {
  const int sum = 2 * x[0] + 4 * x[1] + 6 * x[2] + 8 * x[3] + 10 * x[4];
  const int k = 31 - sum % 31;
  return static_cast<char>(k <= 26 ? k + 64 : k + 22);
}

// Checks a six-character ID (upper-casing `line` in place on the way); the
// first failure's message, or nullptr with the converted groups in *id.
const char* check_six_char_id(char* line, int length, HeadId* id) {
  if (length != 6) return "The Number of degit is wrong. Press the Enter key";
  for (int i = 0; i < length; i++)
    if (!is_digit(line[i]) && !is_upper(line[i]) && !is_lower(line[i]))
      return "Parameter is wrong. Press the Enter key";
  for (int i = 0; i < length; i++) line[i] = to_upper(line[i]);
  if (!is_id_symbol(line[0])) return "First Digit is wrong. Press the Enter Key.";
  if (line[1] < '1' || line[1] > '3') return "Second Digit is wrong. Press the Enter key";
  if (!is_id_symbol(line[2])) return "Third Digit is wrong. Press the Enter key";
  if (!is_band_letter(line[3])) return "Fourth Digit is wrong. Press the Enter key.";
  if (!is_band_letter(line[4])) return "Fifth Digit is wrong. Press the Enter key.";
  const int x[5] = {symbol_value(line[0]), line[1] - '0', symbol_value(line[2]),
                    band_value(line[3]), band_value(line[4])};
  if (line[5] != check_character(x)) return "Check ID is wrong. Press the Enter key.";
  // x4 and x5 only guard against typing errors; the last pair comes from x3
  // and may exceed the range of typed IDs (5 to 42).
  *id = {x[0], x[1], (108 * x[2] + 437) / 100};
  return nullptr;
}

// A refused line: its message on row 19, in the direct-output colours set
// before, then one character of input (the technician's Return).
void refuse(const char* message) {
  put_centered_direct(message, 19);
  read_entry_char();
}

void write_head_id(const HeadPlace& head, const HeadId& id) {
  eeprom_write(head.first, static_cast<int16_t>(id.first));
  eeprom_write(head.middle, static_cast<int16_t>(id.middle));
  eeprom_write(head.last, static_cast<int16_t>(id.last));
}

// The head's ID as the printer returns it, read last pair first.
HeadId read_head_id(const HeadPlace& head) {
  HeadId id;
  id.last = eeprom_read(head.last);
  id.middle = eeprom_read(head.middle);
  id.first = eeprom_read(head.first);
  return id;
}

// The end of every accepted entry: what the printer now holds, so a write
// that did not take shows as a different number.
void show_confirmation(const HeadPlace& head) {
  bright(7);
  put_at(8, 10, "As %s, ", head.label);
  bright(6);
  pause_ms(1000);
  const HeadId stored = read_head_id(head);
  ansi_printf("%02d%d%02d", stored.first, stored.middle, stored.last);
  bright(7);
  ansi_printf(" has been written in EEPROM.\n");
  wait_for_previous();
}

// The typed five-digit entry; true when the ID has been written.
bool enter_typed_id(const HeadPlace& head) {
  clear_screen();
  cursor_on();
  bright(3);
  put_centered("Enter the 5 digit voltage value", 5);
  bright(5);
  put_centered("Enter:OK", 21);
  bright(7);
  put_at(23, 10, "%s = ", head.label);
  bright(6);
  char line[LINE_SIZE];
  const int length = read_entry_line(line, LINE_SIZE);
  cursor_off();
  set_notice(NOTICE_WARNING);
  HeadId id;
  if (const char* message = check_typed_id(line, length, &id)) {
    refuse(message);
    return false;
  }
  clear_screen();
  put_centered("Writing to EEPROM now!", 10);
  write_head_id(head, id);
  prepare_printer();
  pause_ms(1000);
  clear_screen();
  return true;
}

}  // namespace

void head_voltage_id_menu() {
  for (;;) {
    clear_screen();
    bright(3);
    put_at(list_column(MENU_ITEMS, 3), 5, "Head actuator voltage ID adjustment");
    const int16_t choice = menu_frame(HELP_PREVIOUS, 10, MENU_ITEMS, 3);
    if (choice == KEY_ESC) {
      cursor_on();
      return;
    }
    if (choice == 0) show_present_head_ids();
    if (choice == 1) head_select_menu();
    if (choice == 2) enter_head_voltage_id(HEAD_COLOR, ID_SIX_CHAR);
  }
}

void show_present_head_ids() {
  clear_screen();
  bright(3);
  put_centered("Reading out present head voltage value", 5);
  prepare_printer();
  bright(7);
  const HeadId black = read_head_id(HEADS[HEAD_BLACK]);
  put_at(31, 11, "BLACK HEAD = %2d%d%2d", black.first, black.middle, black.last);
  const HeadId color = read_head_id(HEADS[HEAD_COLOR]);
  put_at(31, 12, "COLOR HEAD = %2d%d%2d", color.first, color.middle, color.last);
  wait_for_previous();
}

void head_select_menu() {
  for (;;) {
    cursor_off();
    clear_screen();
    bright(3);
    put_centered("Input a head actuator voltage ID", 5);
    const int16_t choice = menu_frame(HELP_PREVIOUS, 10, HEAD_ITEMS, 2);
    if (choice == KEY_ESC) return;
    if (choice == HEAD_BLACK || choice == HEAD_COLOR) enter_head_voltage_id(choice, ID_TYPED);
  }
}

void enter_head_voltage_id(int head, int source) {
  if (source == ID_SIX_CHAR) {
    if (enter_six_char_head_id() == 0) return;
    show_confirmation(HEADS[HEAD_COLOR]);
  } else if (source == ID_TYPED && (head == HEAD_BLACK || head == HEAD_COLOR)) {
    if (!enter_typed_id(HEADS[head])) return;
    show_confirmation(HEADS[head]);
  }
}

int enter_six_char_head_id() {
  clear_screen();
  set_notice(NOTICE_WARNING);
  put_centered_direct("CAUTION! The Print Head should be used to treat", 4);
  put_centered_direct("          the 720 dpi micro banding phenomenon.", 5);
  bright(6);
  put_centered("Have you installed parts code H210733.", 7);
  bright(3);
  put_centered("Enter the 6 digit ID and Press the Enter key.", 10);
  bright(7);
  put_centered("head actuator voltage ID :", 13);
  cursor_on();
  bright(2);
  char line[LINE_SIZE];
  const int length = read_entry_line(line, LINE_SIZE);
  cursor_off();
  bright(3);
  put_centered("Converting form 6 digit ID to 5 digit ID now.", 16);
  pause_ms(1500);
  set_notice(NOTICE_WARNING);
  HeadId id;
  if (const char* message = check_six_char_id(line, length, &id)) {
    refuse(message);
    return 0;
  }
  pause_ms(1000);
  cursor_off();
  clear_screen();
  put_at(11, 10, "Converted ID, %02d%d%02d is going to write in EEPROM as HEAD ID.", id.first,
         id.middle, id.last);
  bright(7);
  put_centered("Writing in EEPROM now!", 12);
  pause_ms(1500);
  write_head_id(HEADS[HEAD_COLOR], id);
  prepare_printer();
  pause_ms(500);
  put_centered("Writing in EEPROM was completed.", 12);
  bright(5);
  put_centered("Esc:Previous  ARROW key:Select  Enter:Determine", 21);
  reset_colours();
  wait_for_enter();
  clear_screen();
  return 1;
}
