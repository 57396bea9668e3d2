// Head cleaning: starts the printer's powerful cleaning cycle (CL2) on the
// black head, the color head, or both one after the other.  The printer runs
// each cycle by itself; the screens only say how long it takes.
#pragma once

// The cleaning modes, the index of the mode menu's items.
constexpr int CLEAN_BLACK = 0;
constexpr int CLEAN_COLOR = 1;
constexpr int CLEAN_BOTH = 2;

// The cleaning mode menu, until Esc.
void head_cleaning_menu();
// Start one cycle and show its screen until Esc; `mode` picks the texts.
void run_black_cleaning(int mode);
void run_color_cleaning(int mode);
