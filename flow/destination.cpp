// The model selection screen, the destination screens, and the EEPROM write
// sequence of every destination group of both models.
#include "flow/destination.h"

#include <cstring>
#include <string>

#include "commands/command_table.h"
#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/menu_select.h"
#include "console/pair_select.h"
#include "console/screen.h"
#include "link/poll.h"
#include "link/record.h"
#include "model/eeprom_fields.h"
#include "platform/clock.h"
#include "platform/port_hint.h"

const char BOOT_BANNER[] = "<*><*><*>  ORMEK Inkjet Printer Service Program boot process  <*><*><*>";

namespace {

const char* const MODEL_NAMES[] = {"Vireon TINTA 7410", "Vireon TINTA 9600"};

// One step of a destination's write sequence: an EEPROM byte, or (address
// MODEL_NUMBER) the five bytes 0x4A to 0x4E of the model-number field,
// `value` naming the text.
struct Step {
  uint8_t address;
  uint8_t value;
};
constexpr uint8_t MODEL_NUMBER = 0xFF;
constexpr int STEPS_MAX = 13;

// Model-number texts, left-aligned and filled up with 0x00 bytes.
enum : uint8_t { MN_NONE, MN_4500C, MN_7410, MN_730, MN_5500C, MN_9600, MN_790 };
const char* const MODEL_NUMBERS[] = {"", "4500C", "7410", "730", "5500C", "9600", "790"};
constexpr uint8_t MODEL_NUMBER_FIELD = eeprom_address("modelno1");
constexpr size_t MODEL_NUMBER_LENGTH = 5;

struct Sequence {
  Step steps[STEPS_MAX];
  int count;
};

// Model A: what each group writes between 02=00, 4F=00 and its four closing
// writes.
constexpr Sequence GROUPS_A[10] = {
    /* 0 Japan, TESSA */ {{{0x03, 0x01}, {0x24, 0x00}, {0x25, 0x00}, {0x26, 0x00}, {0x27, 0x00},
                          {0x28, 0x00}, {0x2A, 0x00}, {0x2B, 0x00}, {MODEL_NUMBER, MN_4500C}}, 9},
    /* 1 QOB to QOF */ {{{0x03, 0x00}, {0x24, 0x00}, {0x25, 0x00}, {0x26, 0x00}, {0x27, 0x00},
                         {0x2A, 0x00}, {MODEL_NUMBER, MN_7410}, {0x28, 0x00}, {0x2B, 0x00}}, 9},
    /* 2 QOH to Euro Std. */ {{{0x03, 0x00}, {0x24, 0x00}, {0x25, 0x00}, {0x26, 0x00}, {0x27, 0x00},
                               {0x2A, 0x00}, {MODEL_NUMBER, MN_7410}, {0x28, 0x08}, {0x2B, 0x00}}, 9},
    /* 3 QON( Middle East ) */ {{{0x03, 0x00}, {0x24, 0x00}, {0x25, 0x00}, {0x26, 0x00}, {0x27, 0x00},
                                 {0x2A, 0x00}, {MODEL_NUMBER, MN_7410}, {0x28, 0x08}, {0x2B, 0x00}}, 9},
    /* 4 QOR */ {{{0x03, 0x00}, {0x24, 0x00}, {0x25, 0x00}, {0x26, 0x00}, {0x27, 0x00},
                  {0x2A, 0x00}, {MODEL_NUMBER, MN_7410}, {0x28, 0x08}, {0x2B, 0x0F}}, 9},
    /* 5 Russia */ {{{0x03, 0x00}, {0x24, 0x00}, {0x25, 0x00}, {0x26, 0x00}, {0x27, 0x00},
                     {0x2A, 0x00}, {MODEL_NUMBER, MN_7410}, {0x28, 0x17}, {0x2B, 0x00}}, 9},
    /* 6 Thai */ {{{0x03, 0x00}, {0x2A, 0x00}, {0x2B, 0x01}, {MODEL_NUMBER, MN_NONE}, {0x24, 0x00},
                   {0x25, 0x00}, {0x26, 0x00}, {0x27, 0x00}, {0x28, 0x00}}, 9},
    /* 7 China */ {{{0x03, 0x00}, {0x2A, 0x00}, {0x2B, 0x01}, {MODEL_NUMBER, MN_NONE}, {0x24, 0x01},
                    {0x25, 0x00}, {0x26, 0x02}, {0x27, 0x02}, {0x28, 0x08}}, 9},
    /* 8 Korea */ {{{0x03, 0x00}, {0x2A, 0x00}, {0x2B, 0x01}, {MODEL_NUMBER, MN_NONE}, {0x24, 0x00},
                    {0x25, 0x02}, {0x26, 0x00}, {0x27, 0x00}, {0x28, 0x00}}, 9},
    /* 9 Kanmore */ {{{0x03, 0x01}, {0x24, 0x00}, {0x25, 0x00}, {0x26, 0x00}, {0x27, 0x00},
                      {0x28, 0x00}, {0x2A, 0x00}, {0x2B, 0x00}, {MODEL_NUMBER, MN_730}}, 9},
};

// Model A's closing writes: the same pair at 42-43 and at 46-47.
constexpr Step CLOSING_A_WIDE[4] = {{0x42, 0x10}, {0x43, 0xE0}, {0x46, 0x10}, {0x47, 0xE0}};
constexpr Step CLOSING_A[4] = {{0x42, 0x0F}, {0x43, 0x78}, {0x46, 0x0F}, {0x47, 0x78}};

// Model B: what each group writes after 02=00, 4F=00.
constexpr Sequence GROUPS_B[6] = {
    /* 0 Japan */ {{{0x03, 0x01}, {0x28, 0x00}, {0x2A, 0x00}, {0x3F, 0x1E}, {0x42, 0x0F},
                    {0x43, 0x78}, {MODEL_NUMBER, MN_5500C}}, 7},
    /* 1 QOB to QOF */ {{{MODEL_NUMBER, MN_9600}, {0x03, 0x00}, {0x28, 0x00}, {0x2A, 0x00},
                         {0x3F, 0x0F}, {0x42, 0x0F}, {0x43, 0x78}}, 7},
    /* 2 QOH to EURO */ {{{MODEL_NUMBER, MN_9600}, {0x03, 0x00}, {0x28, 0x08}, {0x2A, 0x00},
                          {0x3F, 0x0F}, {0x42, 0x10}, {0x43, 0xE0}}, 7},
    /* 3 QON( Middle East ), QOR, QOT */ {{{MODEL_NUMBER, MN_9600}, {0x03, 0x00}, {0x28, 0x08},
                                           {0x2A, 0x00}, {0x3F, 0x0F}, {0x42, 0x0F}, {0x43, 0x78}}, 7},
    /* 4 QYV */ {{{MODEL_NUMBER, MN_9600}, {0x03, 0x00}, {0x28, 0x17}, {0x2A, 0x00}, {0x3F, 0x0F},
                  {0x42, 0x10}, {0x43, 0xE0}}, 7},
    /* 5 Kanmore */ {{{0x03, 0x01}, {0x28, 0x00}, {0x2A, 0x00}, {0x3F, 0x1E}, {0x42, 0x0F},
                      {0x43, 0x78}, {MODEL_NUMBER, MN_790}}, 7},
};

// What to check, should the printer never answer the model just chosen
// (a printer of the other model ignores its frames).
std::string no_answer_hint() {
  const int index = ModelCode == MODEL_A ? 0 : 1;
  return port_no_answer_hint(index == 0 ? 'A' : 'B', MODEL_NAMES[index]);
}

// Every destination starts with the market destination byte and 0x4F.
constexpr Step OPENING[2] = {{0x02, 0x00}, {0x4F, 0x00}};

void write_model_number(uint8_t which) {
  const char* text = MODEL_NUMBERS[which];
  const size_t length = std::strlen(text);
  for (size_t i = 0; i < MODEL_NUMBER_LENGTH; i++)
    eeprom_write(MODEL_NUMBER_FIELD + i, i < length ? static_cast<uint8_t>(text[i]) : 0x00);
}

void write_steps(const Step* steps, int count) {
  for (int i = 0; i < count; i++) {
    if (steps[i].address == MODEL_NUMBER)
      write_model_number(steps[i].value);
    else
      eeprom_write(steps[i].address, steps[i].value);
  }
}

}  // namespace

void write_destination_a(int group) {
  if (group < 0 || group >= 10) return;
  write_steps(OPENING, 2);
  write_steps(GROUPS_A[group].steps, GROUPS_A[group].count);
  write_steps(group == 2 || group == 5 ? CLOSING_A_WIDE : CLOSING_A, 4);
}

void write_destination_b(int group) {
  if (group < 0 || group >= 6) return;
  write_steps(OPENING, 2);
  write_steps(GROUPS_B[group].steps, GROUPS_B[group].count);
}

void complete_destination(int group) {
  erase_row(21);
  if (ModelCode == MODEL_A)
    write_destination_a(group);
  else if (ModelCode == MODEL_B)
    write_destination_b(group);
  bright(2);
  put_centered("Complete the changing destination.", 18);
  pause_ms(1500);
}

int16_t destination_screen(const DestinationRecord* rows, int count, int rows_per_column) {
  const char* items[MODEL_A_ROWS];
  for (int i = 0; i < count; i++) items[i] = rows[i].label;

  background(4);
  cursor_off();
  clear_screen();
  bright(7);
  put_centered(BOOT_BANNER, 2);
  bright(3);
  put_centered("Select the destination.", 8);
  bright_on(5, 4);
  put_centered("Esc:Previous  ARROW key:Select  Enter:Determine", 21);
  reset_colours();

  // pair_select takes only keys typed once the grid stands: a second Enter
  // typed with the model's must not rewrite the EEPROM unseen.
  int16_t result = pair_select(9, 10, items, count, rows_per_column, 3, 23, 7, 4);
  if (result == KEY_ESC) return KEY_ESC;
  if (result == KEY_CTRL_J) {
    record_destination(nullptr, 0);
    return 0;
  }
  record_destination(rows[result].label, rows[result].group);
  complete_destination(rows[result].group);
  return 0;
}

int16_t change_destination(DestinationRecord* table) {
  int16_t result = ModelCode == MODEL_A
                       ? destination_screen(table, MODEL_A_ROWS, 7)
                       : destination_screen(table + MODEL_B_OFFSET, MODEL_B_ROWS, 6);
  cursor_off();
  clear_screen();
  return result;
}

int16_t select_model(DestinationRecord* table) {
  const int column = list_column(MODEL_NAMES, 2);
  for (;;) {
    flush_keyboard();
    background(4);
    clear_screen();
    bright(7);
    put_centered(BOOT_BANNER, 2);
    bright(3);
    put_centered("Please select the model name.", 6);
    bright(5);
    put_centered(HELP_QUIT, 21);

    int16_t choice = menu_select(column, 10, MODEL_NAMES, 2, 6, 4);
    if (choice == KEY_ESC) return KEY_ESC;
    if (choice == KEY_CTRL_J) continue;

    ModelCode = choice == 0 ? MODEL_A : MODEL_B;
    record_model(choice == 0 ? 'A' : 'B', "chosen");
    link_expect_answer(no_answer_hint);
    clear_screen();
    personalize_commands();
    int16_t result = change_destination(table);
    if (result != KEY_ESC) return result;
  }
}
