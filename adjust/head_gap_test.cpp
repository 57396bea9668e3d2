// The head gap adjustment's screens: the menu, the print confirmation and
// the mode selection, every text in its place and colour.  The series, value
// entry and read-out are tested with the other adjustments in
// series_adjustment_test.cpp.
#include "adjust/head_gap.h"

#include <gtest/gtest.h>

#include "adjust/test_series.h"
#include "console/keys.h"

namespace {

TEST(HeadGap, Screens) {
  expect_screens(head_gap_adjustment, MODEL_B, {
      {"menu", {KEY_ESC}, 0,
       {{23, 5, "Head Gap adjustment", 3},
        {23, 10, "Printing out head Gap pattern", 7},
        {23, 11, "Adjustment", 7},
        {23, 12, "Reading out present adjustment data", 7},
        {0, 21, HELP_SELECT_TEXT, 5}},
       23},
      {"print confirmation", {KEY_ENTER, KEY_ESC, KEY_ESC}, 1,
       {{0, 10, "Print out a head Gap pattern by present data", 7},
        {13, 11, "200 CPS: present data-2, present data, present data+2", 7},
        {13, 12, "100 CPS: present data-2, present data, present data+2", 7},
        {0, 21, HELP_CONFIRM_TEXT, 5}}},
      {"mode selection", {KEY_DOWN, KEY_ENTER, KEY_ESC, KEY_ESC}, 2,
       {{23, 5, "Mode selection of head Gap adjustment", 3},
        {37, 10, "200 CPS", 7},
        {37, 11, "100 CPS", 7},
        {0, 21, HELP_SELECT_TEXT, 5}},
       37},
      {"mode selection after Ctrl+J", {KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_CTRL_J, KEY_ESC, KEY_ESC}, 4,
       {{23, 5, "Mode selection of head Gap adjustment", 3}}, 37},
  });
}

}  // namespace
