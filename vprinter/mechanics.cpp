// Which adjustment governs a raster block, and how far the mechanism moves
// its dots.  See mechanics.h for the model.
#include "vprinter/mechanics.h"

const AdjustmentInfo ADJUSTMENTS[ADJUST_COUNT] = {
    {"gap_200", 0x1D, 0, 32},   // factory -2, series p-2, p, p+2
    {"gap_100", 0x1C, 0, 32},   // factory +2, series p-2, p, p+2
    {"bid_400", 0x06, 3, 30},   // factory -1, series p-4, p, p+4
    {"bid_200", 0x05, -1, 30},  // factory +1, series p-2, p, p+2
    {"unid", 0x07, 4, 30},      // factory 0, series p-6 ... p+6 in steps of 2
};

// Speed bytes of ESC ( s that the head gap depends on.
constexpr int SPEED_LQ = 0;
constexpr int SPEED_SLQ = 2;
// Both-direction printing runs at 400 CPS for dots of 1/180 inch or coarser.
constexpr int FAST_UNIT = 20;
// The uni-directional correction concerns the 1/360 inch blocks.
constexpr int UNID_UNIT = 10;

TrueOffsets default_true_offsets() {
  TrueOffsets offsets{};
  for (int i = 0; i < ADJUST_COUNT; ++i) offsets.value[i] = ADJUSTMENTS[i].default_offset;
  return offsets;
}

Adjustment adjustment_for(const PrintSettings& s) {
  if (!s.unidirectional) return s.unit >= FAST_UNIT ? ADJUST_BID_400 : ADJUST_BID_200;
  if (s.speed == SPEED_LQ) return ADJUST_GAP_200;
  if (s.speed == SPEED_SLQ) return ADJUST_GAP_100;
  if (s.speed < 0 && s.line_spacing && s.unit == UNID_UNIT) return ADJUST_UNID;
  return ADJUST_NONE;
}

Skew mechanics_skew(const PrintSettings& settings, const uint8_t* eeprom,
                    const TrueOffsets& offsets) {
  Skew skew{0, 0, 0};
  Adjustment a = adjustment_for(settings);
  if (a == ADJUST_NONE) return skew;
  int stored = eeprom ? static_cast<int8_t>(eeprom[ADJUSTMENTS[a].address]) : 0;
  int shift = (stored - offsets.value[a]) * ADJUST_STEP_UNITS;
  switch (a) {
    case ADJUST_GAP_200:
    case ADJUST_GAP_100: skew.colour = shift; break;
    case ADJUST_BID_400:
    case ADJUST_BID_200: skew.odd_pass = shift; break;
    default: skew.block = shift; break;
  }
  return skew;
}
