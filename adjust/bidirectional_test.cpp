// The bi-directional adjustment's screens: the menu, the print confirmation
// and the speed selection, every text in its place and colour.  The series,
// value entry and read-out are tested with the other adjustments in
// series_adjustment_test.cpp.
#include "adjust/bidirectional.h"

#include <gtest/gtest.h>

#include "adjust/test_series.h"
#include "console/keys.h"

namespace {

TEST(Bidirectional, Screens) {
  expect_screens(bidirectional_adjustment, MODEL_A, {
      {"menu", {KEY_ESC}, 0,
       {{24, 5, "Bi-directional adjustment", 3},
        {24, 10, "Print out Bi-d pattern", 7},
        {24, 11, "Adjustment", 7},
        {24, 12, "Checking present adjustment data", 7},
        {0, 21, HELP_SELECT_TEXT, 5}},
       24},
      {"print confirmation", {KEY_ENTER, KEY_ESC, KEY_ESC}, 1,
       {{0, 10, "Print out a Bi-d pattern by present data", 7},
        {14, 11, "400 CPS: present data-4, present data, present data+4", 7},
        {14, 12, "200 CPS: present data-2, present data, present data+2", 7},
        {0, 21, HELP_CONFIRM_TEXT, 5}}},
      {"speed selection", {KEY_DOWN, KEY_ENTER, KEY_ESC, KEY_ESC}, 2,
       {{24, 5, "Mode selection of Bi-d adjustment", 3},
        {37, 10, "400 CPS", 7},
        {37, 11, "200 CPS", 7},
        {0, 21, HELP_SELECT_TEXT, 5}},
       37},
  });
}

}  // namespace
