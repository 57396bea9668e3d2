// The protect counter screens: the counter (model/protect_counter.h) read
// to judge the pad, cleared to zero after the pad has been changed.
#pragma once

// The CHECK/CLEAR menu, until Esc.
void protect_counter_menu();
// The counter with the model's limits.
void show_protect_counter();
// Asks whether the pad has been changed; YES clears, until NO or Esc.
void clear_counter_question();
// Zero to every byte of the counter, most significant first.
void zero_clear_counter();
