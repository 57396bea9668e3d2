// The ink charge screens.  YES always sends the charge command at once: the
// only guard against a second charge while the printer is still charging
// is the warning on the charging screen.
#include "maintenance/ink_charge.h"

#include "commands/operations.h"
#include "console/keys.h"
#include "console/menu_frame.h"
#include "console/screen.h"
#include "model/model_table.h"
#include "platform/port.h"

namespace {

// What one charge consumes, by model.
struct ChargeTexts {
  const char* consumption;  // row 9
  const char* black;        // row 15
  const char* colour;       // row 16
};

const ChargeTexts MODEL_A_TEXTS = {
    "( 1/6(Bk), 1/6(YMC) of non-used ink is consumed by one time )",
    "[ Total quantity of BK  absorption = 3.2 ml ]",
    "[ Total quantity of YMC absorption = 5.0 ml ]",
};
const ChargeTexts MODEL_B_TEXTS = {
    "( 1/10(Bk), 1/3(YMC) of non-used ink is consumed by one time )",
    "[ Total quantity of BK  absorption = 13.9 ml ]",
    "[ Total quantity of YMC absorption = 33.8 ml ]",
};

}  // namespace

void ink_charge_menu() {
  prn_write("\x1b@", 2);  // resets the printer's control language
  const ChargeTexts& texts = ModelCode == MODEL_A ? MODEL_A_TEXTS : MODEL_B_TEXTS;
  for (;;) {
    cursor_off();
    clear_screen();
    bright(3);
    put_centered("Do you want to charge ink?", 3);
    bright(1);
    put_centered("-- Be careful of ink comsumption --", 8);
    put_centered(texts.consumption, 9);
    set_notice(NOTICE_WARNING);
    put_centered_direct("** Perform this operation only after installing the brand-new I/C. **", 11);
    bright(7);
    put_centered(texts.black, 15);
    put_centered(texts.colour, 16);
    const Answer answer = ask_yes_no(5);
    if (answer == Answer::NO) {
      cursor_on();
      return;
    }
    if (answer == Answer::YES) run_ink_charge();
  }
}

void run_ink_charge() {
  clear_screen();
  bright(3);
  put_centered("<< Charging ink now! >>", 5);
  charge_ink();
  set_notice(NOTICE_INFO);
  put_centered_direct("<> Press the LOAD/EJECT switch on the control panel and it will start.<>", 8);
  bright(7);
  put_centered("It takes about 5 minutes.", 12);
  set_notice(NOTICE_WARNING);
  put_centered_direct(">** Don't use any commands until INK CHARGE completes.**<", 17);
  wait_for_previous();
}
