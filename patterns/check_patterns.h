// The check patterns of the head gap, bi-directional and uni-directional
// adjustments: a label naming the mode or speed and the trial value, then
// raster blocks in raster mode 3 of single dots between blank stretches.
// The adjustment has sent the trial value to the printer before it calls a
// pattern; the value here only labels it, the drawing is the same for every
// value.
#pragma once

// Head gap pattern: speed 200 ("LQ Mode", speed byte 0) or 100 ("SLQ Mode",
// speed byte 2); three blocks, black, magenta, black.
void print_gap_pattern(int speed, int value);
// One block of the head gap pattern, with its own setup.
void gap_block(int colour, int speed_byte);

// Bi-directional patterns: 400 CPS at unit 20, 200 CPS at unit 10.
void print_bid_fast_pattern(int value);
void print_bid_200_pattern(int value);

// Uni-directional pattern: blocks at unit 20, 10 and 20.
void print_unid_pattern(int value);
// One block of it (unit 10 or 20), with its own setup and no ESC @.
void unid_block(int unit);
