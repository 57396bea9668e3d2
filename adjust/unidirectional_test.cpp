// The uni-directional adjustment's screens: the menu and the print
// confirmation with the model's speed line.  The series, value entry and
// read-out are tested with the other adjustments in
// series_adjustment_test.cpp.
#include "adjust/unidirectional.h"

#include <gtest/gtest.h>

#include "adjust/test_series.h"
#include "console/keys.h"

namespace {

TEST(Unidirectional, Screens) {
  const std::vector<ScreenText> menu = {
      {24, 5, "Uni-directional adjustment", 3},
      {24, 10, "Print out Uni-d pattern", 7},
      {24, 11, "Adjustment", 7},
      {24, 12, "Checking present adjustment data", 7},
      {0, 21, HELP_SELECT_TEXT, 5}};
  for (int16_t model : {MODEL_A, MODEL_B}) {
    const std::string speed = model == MODEL_A ? "267 CPS" : "400 CPS";
    expect_screens(unidirectional_adjustment, model, {
        {"menu", {KEY_ESC}, 0, menu, 24},
        {"print confirmation", {KEY_ENTER, KEY_ESC, KEY_ESC}, 1,
         {{0, 10, "Print out a Uni-d pattern by present data", 7},
          {0, 12, speed + ": present data-2 to -6, present data, present data+2 to +6", 7},
          {0, 21, HELP_CONFIRM_TEXT, 5}}},
        {"menu after Ctrl+J", {KEY_DOWN, KEY_CTRL_J, KEY_ESC}, 2, menu, 24},
    });
  }
}

}  // namespace
