// The virtual printer's mechanism: where its dots really land.
//
// A real carriage is never perfect.  Each of the five adjustments corrects one
// imperfection; the printer keeps its correction in an EEPROM byte, and the
// mechanism has a true offset that the correction must match.  When they
// differ, what the printer prints is shifted sideways by the difference, one
// ADJUST_STEP_UNITS per step, so that in a printed series only the pattern
// printed with the true value lines up:
//
//   adjustment        applies to a raster block printed ...      what shifts
//   gap 200 CPS 0x1D  one direction, speed byte 0 (LQ)           colour inks against black
//   gap 100 CPS 0x1C  one direction, speed byte 2 (SLQ)          colour inks against black
//   bi-d 400 CPS 0x06 both directions, unit 20 or coarser        every other pass
//   bi-d 200 CPS 0x05 both directions, unit finer than 20        every other pass
//   uni-d 0x07        one direction after ESC 3, unit 10         the whole block (against
//                                                                the unit-20 blocks)
//
// A pass is a band of PASS_UNITS of paper height; passes alternate in
// direction from the top of each raster block, the first going left to right.
// All distances are in units of 1/3600 inch.
#pragma once

#include <cstdint>

enum Adjustment {
  ADJUST_GAP_200,
  ADJUST_GAP_100,
  ADJUST_BID_400,
  ADJUST_BID_200,
  ADJUST_UNID,
  ADJUST_COUNT,
  ADJUST_NONE = ADJUST_COUNT,
};

struct AdjustmentInfo {
  const char* name;      // "gap_200"; the printer.conf key is "true_" + name
  uint8_t address;       // EEPROM byte holding the printer's correction
  int default_offset;    // true offset of a fresh virtual printer
  int offset_limit;      // a true offset lies in [-limit, limit]: what the
                         // adjustment's value entry can reach
};

// Indexed by Adjustment.  The default offsets differ from the factory EEPROM
// values, so that a fresh printer needs adjusting, and lie on a neighbour of
// the first series a technician prints (factory value ± the series' step).
extern const AdjustmentInfo ADJUSTMENTS[ADJUST_COUNT];

// One shift step of the mechanism, in 1/3600 inch (1/360 inch: two pixels of
// a page, at least one whole dot of every check pattern).
constexpr int ADJUST_STEP_UNITS = 10;
// Height of one pass of the head.
constexpr int PASS_UNITS = 640;

// The true offsets of one printer, indexed by Adjustment.
struct TrueOffsets {
  int value[ADJUST_COUNT];
};
TrueOffsets default_true_offsets();

// The print settings in force when a raster block begins.
struct PrintSettings {
  int unit;             // ESC ( U, in 1/3600 inch
  bool unidirectional;  // ESC U 1
  int speed;            // ESC ( s speed byte, -1 when none since ESC @
  bool line_spacing;    // an ESC 3 since ESC @
};

// How the mechanism displaces the dots of one raster block.
struct Skew {
  int block;      // every dot of the block
  int colour;     // dots of the colour inks (not black)
  int odd_pass;   // dots printed in the second, fourth, ... pass
};

// The adjustment that governs a block printed with these settings.
Adjustment adjustment_for(const PrintSettings& settings);

// The skew of a block: (stored correction - true offset) steps of the
// governing adjustment.  `eeprom` is the printer's 256 bytes; null reads as
// all corrections 0.
Skew mechanics_skew(const PrintSettings& settings, const uint8_t* eeprom,
                    const TrueOffsets& offsets);
