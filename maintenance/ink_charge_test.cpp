// Ink charge: the model's texts on the question screen, NO and Esc sending
// nothing, and YES twice sending two charge frames with the model's list.
#include "maintenance/ink_charge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/operations.h"
#include "console/keys.h"
#include "maintenance/test_screens.h"

namespace {

// One scripted run of the question screen. `charges` does double duty: it is the number of charge
// frames expected, and above zero it also turns on the checks of the charging screen.
struct ChargeCase {
  const char* name;
  int16_t model;
  std::vector<uint16_t> keys;
  size_t charges;
  const char* rows[3];  // 9, 15 and 16
};

// Spelled out again because the originals sit in an unnamed namespace in ink_charge.cpp. A change
// of wording there has to be repeated here, or the row checks fail.
const char* const TEXTS_A[] = {"( 1/6(Bk), 1/6(YMC) of non-used ink is consumed by one time )",
                               "[ Total quantity of BK  absorption = 3.2 ml ]",
                               "[ Total quantity of YMC absorption = 5.0 ml ]"};
const char* const TEXTS_B[] = {"( 1/10(Bk), 1/3(YMC) of non-used ink is consumed by one time )",
                               "[ Total quantity of BK  absorption = 13.9 ml ]",
                               "[ Total quantity of YMC absorption = 33.8 ml ]"};

// YES, Esc on the charging screen, YES again, Esc, then NO.
const std::vector<uint16_t> YES_TWICE = {KEY_ENTER, KEY_ESC, KEY_ENTER, KEY_ESC, KEY_DOWN,
                                         KEY_ENTER};

// Enter on a fresh question means YES, so the NO runs move first. In the last run Ctrl+J must not
// count as YES, and Up then Enter must answer NO, which ends the menu with no frame sent.
const ChargeCase CHARGE_RUNS[] = {
    {"A yes twice", MODEL_A, YES_TWICE, 2, {TEXTS_A[0], TEXTS_A[1], TEXTS_A[2]}},
    {"B yes twice", MODEL_B, YES_TWICE, 2, {TEXTS_B[0], TEXTS_B[1], TEXTS_B[2]}},
    {"B no", MODEL_B, {KEY_DOWN, KEY_ENTER}, 0, {TEXTS_B[0], TEXTS_B[1], TEXTS_B[2]}},
    {"A esc", MODEL_A, {KEY_ESC}, 0, {TEXTS_A[0], TEXTS_A[1], TEXTS_A[2]}},
    {"A ctrl+j, then no", MODEL_A, {KEY_CTRL_J, KEY_UP, KEY_ENTER}, 0,
     {TEXTS_A[0], TEXTS_A[1], TEXTS_A[2]}},
};

// Each case runs on a fresh Scenario and FrameLog, so frames, key counts and screen numbers start
// from zero. The bytes sent are checked first, then the screens the keys left behind.
TEST(InkCharge, QuestionTextsAndChargeFrames) {
  for (const ChargeCase& c : CHARGE_RUNS) {
    SCOPED_TRACE(c.name);
    Scenario s;
    for (uint16_t k : c.keys) s.key(k);
    Bytes other;
    const std::vector<TakenFrame> frames =
        taken_frames(run_logged(s, c.model, ink_charge_menu), &other);
    // taken_frames puts everything that is not a complete service frame here, so a cut-off frame
    // would show up too. ESC @ is expected once even after two charges, because the menu sends it
    // before its loop and not on each redraw.
    EXPECT_EQ(other, (Bytes{0x1B, 0x40}));

    // The lists differ in length, 16 bytes for model A and 18 for B, so comparing whole vectors
    // also catches a list sent with the wrong model's length.
    const Bytes list = c.model == MODEL_A ? Bytes(CHARGE_LIST_A, CHARGE_LIST_A + 16)
                                          : Bytes(CHARGE_LIST_B, CHARGE_LIST_B + 18);
    // A wrong count ends the whole test, so the cases after it are not run.
    ASSERT_EQ(frames.size(), c.charges);
    for (size_t i = 0; i < frames.size(); i++) {
      EXPECT_EQ(frames[i].code, CMD_CHARGE_INK);
      EXPECT_EQ(frames[i].params, list);
      // The first frame follows one key (Enter), the second follows three (Enter, Esc, Enter). A
      // charge held back until Esc on the charging screen would give 2 and fail.
      EXPECT_EQ(frames[i].keys, 2 * i + 1);  // right after each YES
    }

    const ScreenModel& q = s.screen(0);
    EXPECT_EQ(q.line(3), std::string(26, ' ') + "Do you want to charge ink?");
    EXPECT_EQ(q.text(39, 5, 3), "YES");
    EXPECT_EQ(q.text(39, 6, 2), "NO");
    EXPECT_EQ(q.find(8, "-- Be careful of ink comsumption --"), 23);
    const int rows[] = {9, 15, 16};
    for (int i = 0; i < 3; i++) {
      // Columns count from 1, so text starting at column c has c - 1 spaces before it. The
      // 26-character question starts at 40 - 13 = 27, hence the 26 spaces checked above.
      EXPECT_EQ(q.line(rows[i]), std::string(centred(c.rows[i]) - 1, ' ') + c.rows[i]);
      // Row 9 is drawn after bright(1), rows 15 and 16 after bright(7); the notice drawn between
      // them must not leave its own colours on the later rows.
      EXPECT_EQ(q.at(centred(c.rows[i]), rows[i]).ansi_fg, i == 0 ? 1 : 7);
    }
    const char warning[] = "** Perform this operation only after installing the brand-new I/C. **";
    EXPECT_EQ(q.find(11, warning), centred(warning));
    EXPECT_EQ(q.at(centred(warning), 11).bg, 15);
    // The question hides the cursor on each redraw, so the way out has to turn it on again.
    EXPECT_TRUE(s.final_screen().cursor_visible);

    // Screen 1 is what stands after the first key. In these runs that key was YES; in the others
    // it left the question up or ended the menu.
    if (c.charges > 0) {
      const ScreenModel& m = s.screen(1);
      EXPECT_EQ(m.line(5), std::string(28, ' ') + "<< Charging ink now! >>");
      const char press[] = "<> Press the LOAD/EJECT switch on the control panel and it will start.<>";
      EXPECT_EQ(m.find(8, press), centred(press));
      EXPECT_EQ(m.at(centred(press), 8).bg, 11);
      EXPECT_EQ(m.line(12), std::string(27, ' ') + "It takes about 5 minutes.");
      const char warn[] = ">** Don't use any commands until INK CHARGE completes.**<";
      EXPECT_EQ(m.find(17, warn), centred(warn));
      EXPECT_EQ(m.at(centred(warn), 17).bg, 15);
      EXPECT_EQ(m.line(21), std::string(33, ' ') + "Esc:Previous");
    }
  }
}

// "Ink charge" chosen with an Enter typed twice: the second Enter was typed
// before the question stood, so no charge is sent and no ink is spent.
TEST(InkCharge, AnEnterTypedBeforeTheQuestionChargesNothing) {
  for (const int16_t model : {MODEL_A, MODEL_B}) {
    SCOPED_TRACE(model == MODEL_A ? "model A" : "model B");
    choose_model(model);
    TestPrinter printer(model == MODEL_A ? 'A' : 'B');
    const Bytes before = printer.eeprom();
    Scenario s;
    // The early Enter must be dropped and Esc must be the answer. If Enter counted as YES, a
    // charge frame would be sent and Esc would merely close the charging screen.
    s.ahead(KEY_ENTER).key(KEY_ESC);
    ASSERT_EQ(s.run([] {
      read_lpt_base();
      ink_charge_menu();
    }), Scenario::RETURNED);
    printer.close();
    EXPECT_TRUE(printer.frames().empty());
    EXPECT_EQ(printer.capture(), (Bytes{0x1B, 0x40}));
    EXPECT_EQ(printer.eeprom(), before);
  }
}

}  // namespace
