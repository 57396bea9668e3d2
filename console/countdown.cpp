// The seconds countdown on row 6 while the printer restarts after a reset:
// as long as the model takes to come back, one step a second.
#include "console/keys.h"
#include "console/screen.h"
#include "model/model_table.h"
#include "platform/clock.h"

namespace {

constexpr int COUNTDOWN_ROW = 6;
constexpr int TWO_DIGIT_COLUMN = 39;  // 10 and above fill columns 39-40
constexpr int ONE_DIGIT_COLUMN = 40;  // 9 and below stand in column 40

// Seconds of the restart, by model; 0 for no model.
int restart_seconds() {
  if (ModelCode == MODEL_A) return 22;
  if (ModelCode == MODEL_B) return 16;
  return 0;
}

}  // namespace

void show_countdown() {
  int column = TWO_DIGIT_COLUMN;
  for (int n = restart_seconds(); n >= 1; n--) {
    if (n == 9) {
      put_at(TWO_DIGIT_COLUMN, COUNTDOWN_ROW, "   ");  // the two-digit number goes
      column = ONE_DIGIT_COLUMN;
    }
    put_at(column, COUNTDOWN_ROW, "%d", n);
    pause_ms(1000);
  }
}
