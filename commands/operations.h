// The printer operations the service screens call by name.  Each sends one
// frame: its head with lpt_put_command, its parameter bytes with lpt_put_byte.
#pragma once

#include <cstddef>
#include <cstdint>

// A query found the printer with no reply data (query_printer gave
// nullptr): the screen is cleared, " Printer is not Ready." shown on its
// second line, and the run ends as the link's other failures end it.
[[noreturn]] void printer_not_ready();

int16_t eeprom_read(int16_t address);
void eeprom_write(int16_t address, int16_t value);
void reset_printer();
void prepare_printer();
void set_bid_adjust(int16_t selector, int16_t value);
void set_unid_adjust(int16_t selector, int16_t value);
void set_gap_adjust(int16_t selector, int16_t value);
void clean_black_head();
void clean_color_head();
void charge_ink();
void sensor_capture(int16_t first, int16_t second);
void sensor_check_range(int16_t address, int16_t low, int16_t high);
void sensor_write(int16_t first, int16_t second);

extern const uint8_t CHARGE_LIST_A[16];
extern const uint8_t CHARGE_LIST_B[18];
// The ink-charge list of ModelCode's model, its length in *count: what
// charge_ink sends and what the 0x80 head's length counts.
const uint8_t* charge_list(size_t* count);
