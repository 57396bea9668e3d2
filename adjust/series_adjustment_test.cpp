// The series, value entries and read-outs of the head gap, bi-d and uni-d
// adjustments, run against a virtual printer: what reaches the printer in
// which order, what it stores, and what the screens show of it.
#include "adjust/series_adjustment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "adjust/bidirectional.h"
#include "adjust/head_gap.h"
#include "adjust/test_series.h"
#include "adjust/unidirectional.h"
#include "console/keys.h"
#include "testing/scenario.h"

namespace {

using Keys = std::vector<uint16_t>;

// Feeds the keys in order and runs the procedure on them. The result is RETURNED when the
// procedure came back by itself, or SCRIPT_EXHAUSTED when it asked for another key after the last
// one.
int run_keys(Scenario& s, const Keys& keys, void (*procedure)()) {
  for (uint16_t k : keys) s.key(k);
  return s.run(procedure);
}

// ---- print series ----

struct SeriesCase {
  const char* name;
  void (*procedure)();
  int16_t model;
  std::vector<EepromValue> stored;
  const char* progress;  // row 10 while the patterns go out
  // The bytes sent, as series_events reads them: a set command gives its name, selector and 16-bit
  // value, and a pattern's caption follows the command in force when it was printed.
  std::vector<std::string> events;
};

// print_series adds each step to the present value: 3 with steps of -2, 0 and 2 gives gap 1 1, gap
// 1 3 and gap 1 5, each followed by its caption, then gap 1 3 once more to restore the value. In
// the head gap, selector 1 belongs to address 29 and selector 2 to 28; 28 is read first although
// 29 is printed first. One form feed ends the whole run, not each series.
const SeriesCase SERIES[] = {
    {"head gap", head_gap_adjustment, MODEL_B, {{29, 3}, {28, -1}},
     "Head Gap pattern is being printed out now.",
     {"prepare", "read 28", "read 29",
      "gap 1 1", "   LQ Mode GAP Pattern : Data = 1",
      "gap 1 3", "   LQ Mode GAP Pattern : Data = 3",
      "gap 1 5", "   LQ Mode GAP Pattern : Data = 5",
      "gap 1 3",
      "gap 2 -3", "   SLQ Mode GAP Pattern : Data = -3",
      "gap 2 -1", "   SLQ Mode GAP Pattern : Data = -1",
      "gap 2 1", "   SLQ Mode GAP Pattern : Data = 1",
      "gap 2 -1", "form feed"}},
    {"bi-d", bidirectional_adjustment, MODEL_A, {{6, 2}, {5, 0}},
     "Bi-d pattern is being printed out now.",
     {"prepare", "read 6", "read 5",
      "bid 0 -2", "   400CPS Bi-d Check Pattern : Data = -2",
      "bid 0 2", "   400CPS Bi-d Check Pattern : Data = 2",
      "bid 0 6", "   400CPS Bi-d Check Pattern : Data = 6",
      "bid 0 2",
      "bid 1 -2", "   200CPS Bi-d Check Pattern : Data = -2",
      "bid 1 0", "   200CPS Bi-d Check Pattern : Data = 0",
      "bid 1 2", "   200CPS Bi-d Check Pattern : Data = 2",
      "bid 1 0", "form feed"}},
    {"uni-d", unidirectional_adjustment, MODEL_B, {{7, -1}},
     "Uni-d pattern is being printed out now.",
     {"prepare", "read 7",
      "unid 0 -7", "    Uni-d Check Pattern : Data = -7",
      "unid 0 -5", "    Uni-d Check Pattern : Data = -5",
      "unid 0 -3", "    Uni-d Check Pattern : Data = -3",
      "unid 0 -1", "    Uni-d Check Pattern : Data = -1",
      "unid 0 1", "    Uni-d Check Pattern : Data = 1",
      "unid 0 3", "    Uni-d Check Pattern : Data = 3",
      "unid 0 5", "    Uni-d Check Pattern : Data = 5",
      "unid 0 -1", "form feed"}},
    // The neighbours leave the byte's range as computed: the printer keeps
    // low bytes, the frames carry the 16-bit values.
    {"head gap at the byte's ends", head_gap_adjustment, MODEL_B, {{29, 127}, {28, -128}},
     "Head Gap pattern is being printed out now.",
     {"prepare", "read 28", "read 29",
      "gap 1 125", "   LQ Mode GAP Pattern : Data = 125",
      "gap 1 127", "   LQ Mode GAP Pattern : Data = 127",
      "gap 1 129", "   LQ Mode GAP Pattern : Data = 129",
      "gap 1 127",
      "gap 2 -130", "   SLQ Mode GAP Pattern : Data = -130",
      "gap 2 -128", "   SLQ Mode GAP Pattern : Data = -128",
      "gap 2 -126", "   SLQ Mode GAP Pattern : Data = -126",
      "gap 2 -128", "form feed"}},
};

TEST(Series, TrialValuesWithTheirPatternsInOrderAndThePresentValuesSentBack) {
  for (const SeriesCase& c : SERIES) {
    SCOPED_TRACE(c.name);
    auto printer = printer_holding(c.model, c.stored);
    const std::vector<uint8_t> before = printer->eeprom();
    std::set<std::string> row_10;
    // Screens are kept per key read, and no key is read while the patterns go out, so the progress
    // line would be missed there. This collects what row 10 shows in the meantime.
    watch_rows(*printer, &row_10);
    Scenario s;
    // Print item, Enter on the confirmation, then Esc on the redrawn menu.
    ASSERT_EQ(run_keys(s, {KEY_ENTER, KEY_ENTER, KEY_ESC}, c.procedure), Scenario::RETURNED);
    port_close();
    EXPECT_TRUE(row_10.count(centred_row(c.progress)));

    std::vector<std::string> events = series_events(printer->capture());
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(printer->capture().back(), 0x0C) << "the form feed ends the series";
    // Trial values are stored as they arrive, so this holds because the last set command of each
    // selector carries the present value. With 127 stored, the trial value 129 would otherwise
    // leave its low byte, -127, behind.
    EXPECT_EQ(printer->eeprom(), before) << "the printer ends with the values it had";
    // The menu again, after the series.
    EXPECT_NE(s.screen(2).line(10).find("Print"), std::string::npos);
  }
}

TEST(Series, ConfirmationIgnoresOtherKeysAndEscPrintsNothing) {
  for (void (*procedure)() : {head_gap_adjustment, bidirectional_adjustment, unidirectional_adjustment}) {
    auto printer = printer_holding(MODEL_B, {});
    Scenario s;
    // Key 0 opens the confirmation, keys 1 to 4 must be ignored there, key 5 leaves it and key 6
    // leaves the menu.
    ASSERT_EQ(run_keys(s, {KEY_ENTER, KEY_UP, KEY_SPACE, key_for_char('x'), KEY_CTRL_J, KEY_ESC, KEY_ESC}, procedure),
              Scenario::RETURNED);
    printer->close();
    // An empty list means that not even the prepare command and the reads went out: they wait for
    // the Enter. The ESC @ that some procedures send on entry is not reported as an event.
    EXPECT_EQ(series_events(printer->capture()), std::vector<std::string>{});
    // The confirmation stood unchanged through the ignored keys.
    for (size_t k = 2; k <= 5; k++) EXPECT_EQ(s.screen(k).line(10), s.screen(1).line(10)) << k;
  }
}

// ---- entering a value ----

struct EntryCase {
  const char* name;
  void (*procedure)();
  int16_t model;
  std::vector<EepromValue> stored;
  Keys keys;                  // from the procedure's menu to the stored value
  std::string frame;          // the set command sent
  uint8_t address;
  // Signed, to match the cast of the stored byte: -32 is kept as 0xE0.
  int8_t stored_after;
  std::vector<ScreenText> spinner;  // the entry screen before the first key
  std::vector<ScreenText> confirmation;
};

const std::string HELP = "Esc:Previous  Up/Down arrows:Select  Enter:OK";
const std::string SELECT = "Select an adjustment value by UP/DOWN key.";

// The spinner shows its number right-aligned in three columns without a plus sign ("  5"), the
// confirmation with "%+02d" ("+7"). Stepping stops at 32 and -32 for the head gap and at 30 and
// -30 for bi-d: from 31, three presses of KEY_UP still give 32. Split lines add up their columns:
// "As 100 CPS's data, " is 19 characters from column 16, so the value stands at 35 and the rest at
// 37.
const EntryCase ENTRIES[] = {
    {"gap 100 CPS", head_gap_adjustment, MODEL_B, {{28, 5}},
     {KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_UP, KEY_UP, KEY_ENTER}, "gap 2 7", 28, 7,
     {{29, 5, "100 CPS Head Gap adjustment", 3}, {0, 10, SELECT, 7}, {0, 21, HELP, 5},
      {38, 12, "  5", 6}},
     {{16, 10, "As 100 CPS's data, ", 7}, {35, 10, "+7", 6}, {37, 10, " has been written in EEPROM.", 7},
      {0, 21, "Esc:Previous", 5}}},
    {"gap 200 CPS stops at 32", head_gap_adjustment, MODEL_A, {{29, 31}},
     {KEY_DOWN, KEY_ENTER, KEY_ENTER, KEY_UP, KEY_UP, KEY_UP, KEY_ENTER}, "gap 1 32", 29, 32,
     {{29, 5, "200 CPS Head Gap adjustment", 3}, {38, 12, " 31", 6}},
     {{16, 10, "As 200 CPS's data, +32 has been written in EEPROM.", 7}}},
    {"gap 200 CPS stops at -32", head_gap_adjustment, MODEL_B, {{29, -31}},
     {KEY_DOWN, KEY_ENTER, KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_ENTER}, "gap 1 -32", 29, -32,
     {{38, 12, "-31", 6}},
     {{16, 10, "As 200 CPS's data, -32 has been written in EEPROM.", 7}}},
    // A stored value outside the spinner's bounds: the step that would leave
    // the byte is refused, so the confirmed value is the one kept.
    {"gap 200 CPS at +127 stays", head_gap_adjustment, MODEL_B, {{29, 127}},
     {KEY_DOWN, KEY_ENTER, KEY_ENTER, KEY_UP, KEY_ENTER}, "gap 1 127", 29, 127,
     {{38, 12, "127", 6}},
     {{16, 10, "As 200 CPS's data, +127 has been written in EEPROM.", 7}}},
    {"gap 100 CPS at -128 stays", head_gap_adjustment, MODEL_B, {{28, -128}},
     {KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ENTER}, "gap 2 -128", 28, -128,
     {{38, 12, "-128", 6}},
     {{16, 10, "As 100 CPS's data, -128 has been written in EEPROM.", 7}}},
    {"bi-d 400 CPS stops at -30", bidirectional_adjustment, MODEL_B, {{6, -29}},
     {KEY_DOWN, KEY_ENTER, KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER}, "bid 0 -30", 6, -30,
     {{28, 5, "400 CPS Bi-d adjustment", 3}, {0, 10, SELECT, 7}, {0, 21, HELP, 5}, {38, 12, "-29", 6}},
     {{20, 10, "As 400 CPS's data, ", 7}, {39, 10, "-30", 6}, {0, 21, "Esc:Previous", 5}}},
    {"bi-d 200 CPS stops at 30", bidirectional_adjustment, MODEL_A, {{5, 30}},
     {KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_UP, KEY_ENTER}, "bid 1 30", 5, 30,
     {{28, 5, "200 CPS Bi-d adjustment", 3}, {38, 12, " 30", 6}},
     {{20, 10, "As 200 CPS's data, +30 has been written in EEPROM.", 7}}},
    {"uni-d model B", unidirectional_adjustment, MODEL_B, {{7, 0}},
     {KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER}, "unid 0 -4", 7, -4,
     {{0, 5, "400 CPS Uni-d adjustment", 3}, {0, 10, SELECT, 7}, {0, 21, HELP, 5}, {38, 12, "  0", 6}},
     {{20, 10, "As 400 CPS's data, ", 7}, {39, 10, "-4", 6}, {41, 10, " has been written in EEPROM.", 7},
      {0, 21, "Esc:Previous", 5}}},
    {"uni-d model A", unidirectional_adjustment, MODEL_A, {{7, 3}},
     {KEY_DOWN, KEY_ENTER, KEY_UP, KEY_ENTER}, "unid 0 4", 7, 4,
     {{0, 5, "267 CPS Uni-d adjustment", 3}, {38, 12, "  3", 6}},
     {{20, 10, "As 267 CPS's data, +4 has been written in EEPROM.", 7}}},
};

TEST(ValueEntry, SendsTheChosenValueAndShowsWhatThePrinterStored) {
  for (const EntryCase& c : ENTRIES) {
    SCOPED_TRACE(c.name);
    auto printer = printer_holding(c.model, c.stored);
    Scenario s;
    Keys keys = c.keys;
    keys.push_back(KEY_ESC);  // leaves the confirmation
    // The script ends with the Esc on the confirmation. The procedure goes on and asks for a key
    // that is not there, so SCRIPT_EXHAUSTED is the expected end.
    ASSERT_EQ(run_keys(s, keys, c.procedure), Scenario::SCRIPT_EXHAUSTED);
    printer->close();

    // The spinner screen as the first key reached it, and the confirmation.
    size_t first_spin_key = c.keys.size() - 1;
    while (first_spin_key > 0 && c.keys[first_spin_key - 1] != KEY_ENTER) first_spin_key--;
    // first_spin_key starts at the final Enter and walks back to the key just after the previous
    // Enter. For DOWN ENTER DOWN ENTER UP UP ENTER it goes 6, 5, 4 and stops because key 3 is an
    // Enter; screen 4 is the spinner before the first UP.
    expect_texts(s.screen(first_spin_key), c.spinner);
    expect_texts(s.screen(keys.size() - 1), c.confirmation);

    // Keeps the set commands and drops the prepare command, the reads and the rest. With position
    // 0, rfind is a starts-with test, so "bid " does not match inside another event.
    std::vector<std::string> sets;
    for (const std::string& e : series_events(printer->capture()))
      if (e.rfind("gap ", 0) == 0 || e.rfind("bid ", 0) == 0 || e.rfind("unid ", 0) == 0) sets.push_back(e);
    // Exactly one set command: the steps made on the spinner send nothing, and the value goes out
    // on Enter.
    EXPECT_EQ(sets, std::vector<std::string>{c.frame});
    EXPECT_EQ(static_cast<int8_t>(printer->eeprom().at(c.address)), c.stored_after);
  }
}

// Esc on the spinner returns to the selection and sends no set command;
// Esc on the selection returns to the menu, Esc on the menu leaves.
TEST(ValueEntry, EscSendsNothing) {
  struct EscCase {
    void (*procedure)();
    Keys keys;
    const char* back_at;  // row 5 after the spinner's Esc
  };
  // The uni-d adjustment has no selection screen: a single Enter leads from its menu to the
  // spinner, and its script needs one Esc fewer.
  const EscCase cases[] = {
      {head_gap_adjustment, {KEY_DOWN, KEY_ENTER, KEY_ENTER, KEY_UP, KEY_ESC, KEY_ESC, KEY_ESC},
       "Mode selection of head Gap adjustment"},
      {bidirectional_adjustment, {KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_UP, KEY_ESC, KEY_ESC, KEY_ESC},
       "Mode selection of Bi-d adjustment"},
      {unidirectional_adjustment, {KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_ESC, KEY_ESC}, "Uni-directional adjustment"},
  };
  for (const EscCase& c : cases) {
    SCOPED_TRACE(c.back_at);
    auto printer = printer_holding(MODEL_B, {});
    const std::vector<uint8_t> before = printer->eeprom();
    Scenario s;
    ASSERT_EQ(run_keys(s, c.keys, c.procedure), Scenario::RETURNED);
    printer->close();
    // Counts off the Escs that follow the spinner's own: two for head gap and bi-d (selection,
    // menu), one for uni-d. The head gap script has 7 keys, so 7 - 2 = 5, the screen drawn after
    // key 4, the spinner's Esc.
    const size_t after_spinner_esc = c.keys.size() - (c.procedure == unidirectional_adjustment ? 1 : 2);
    EXPECT_NE(s.screen(after_spinner_esc).line(5).find(c.back_at), std::string::npos)
        << s.screen(after_spinner_esc).line(5);
    const std::vector<std::string> events = series_events(printer->capture());
    // The one prepare command comes from opening the spinner; going back through the menus sends
    // no second one.
    EXPECT_EQ(std::count(events.begin(), events.end(), "prepare"), 1);
    for (const std::string& e : events) EXPECT_TRUE(e == "prepare" || e.rfind("read ", 0) == 0) << e;
    EXPECT_EQ(printer->eeprom(), before);
  }
}

// ---- read-outs ----

TEST(ReadOut, ShowsThePresentValuesWithTheirSigns) {
  struct ReadCase {
    const char* name;
    void (*procedure)();
    int16_t model;
    std::vector<EepromValue> stored;
    std::vector<ScreenText> texts;
  };
  // Values carry a sign even at zero (+0), and -128 shows that the byte is read as signed. The
  // speed in the uni-d line follows the model, 400 CPS on B and 267 CPS on A, while the address
  // stays 7.
  const ReadCase cases[] = {
      {"gap", head_gap_adjustment, MODEL_B, {{29, 3}, {28, -1}},
       {{0, 5, "Reading out present head Gap adjustment value", 3},
        {28, 11, "Value by 200 CPS = +3", 7}, {28, 12, "Value by 100 CPS = -1", 7},
        {0, 21, "Esc:Previous", 5}}},
      {"gap zero and wide", head_gap_adjustment, MODEL_B, {{29, 0}, {28, -128}},
       {{28, 11, "Value by 200 CPS = +0"}, {28, 12, "Value by 100 CPS = -128"}}},
      {"bi-d", bidirectional_adjustment, MODEL_A, {{6, 2}, {5, 0}},
       {{0, 5, "Reading out present Bi-d adjustment value", 3},
        {28, 11, "Value by 400 CPS = +2", 7}, {28, 12, "Value by 200 CPS = +0", 7},
        {0, 21, "Esc:Previous", 5}}},
      {"uni-d model B", unidirectional_adjustment, MODEL_B, {{7, -1}},
       {{0, 5, "Reading out present Uni-d adjustment value", 3},
        {22, 11, "400 CPS Uni-d adjustment value = -1", 7}, {0, 21, "Esc:Previous", 5}}},
      {"uni-d model A", unidirectional_adjustment, MODEL_A, {{7, 12}},
       {{22, 11, "267 CPS Uni-d adjustment value = +12", 7}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto printer = printer_holding(c.model, c.stored);
    Scenario s;
    // Third item; Enter and arrows do not end the wait, Esc does.
    ASSERT_EQ(run_keys(s, {KEY_UP, KEY_ENTER, KEY_ENTER, KEY_DOWN, KEY_ESC, KEY_ESC}, c.procedure),
              Scenario::RETURNED) << s.end_message();
    // KEY_UP wraps to the third item and key 1 opens it, so screen 2 is the read-out before any
    // key is pressed there.
    expect_texts(s.screen(2), c.texts);
    EXPECT_EQ(s.screen(4).line(11), s.screen(2).line(11));
    EXPECT_NE(s.screen(5).line(11).find("Adjustment"), std::string::npos) << "back at the menu";
  }
}

// ---- entry and exit ----

TEST(Entry, EscAtOnceOnEntryNotOnRedraw) {
  struct EntryBytes {
    void (*procedure)();
    std::vector<uint8_t> sent;
    int col;             // of the menu
    bool cursor_menu;    // shown in the menu (the test starts with it shown)
    bool cursor_after;   // shown when the procedure returns
  };
  // 0x1B 0x40 is ESC @, the ESC/P command that initialises the printer. Head gap and uni-d send it
  // on entry, bi-d sends nothing. The cursor differs too: head gap hides it and shows it again on
  // return, uni-d leaves it hidden for the caller, and bi-d keeps it shown.
  const EntryBytes cases[] = {
      {head_gap_adjustment, {0x1B, 0x40}, 23, false, true},
      {unidirectional_adjustment, {0x1B, 0x40}, 24, false, false},
      {bidirectional_adjustment, {}, 24, true, true},
  };
  for (const EntryBytes& c : cases) {
    auto printer = printer_holding(MODEL_B, {});
    Scenario s;
    ASSERT_EQ(run_keys(s, {KEY_CTRL_J, KEY_DOWN, KEY_CTRL_J, KEY_ESC}, c.procedure), Scenario::RETURNED);
    printer->close();
    // The whole stream is compared after two redraws, so an initialise command repeated by the
    // menu loop would fail here.
    EXPECT_EQ(printer->capture(), c.sent);
    EXPECT_EQ(s.final_screen().line(10), "") << "cleared on the way out";
    EXPECT_EQ(s.screen(0).cursor_visible, c.cursor_menu);
    EXPECT_EQ(s.final_screen().cursor_visible, c.cursor_after);
    // Ctrl+J redraws the menu with the first item highlighted.
    EXPECT_TRUE(s.screen(3).at(c.col, 10).reverse);
    // The Down before the second Ctrl+J had moved the highlight to row 11; the redraw must take it
    // back.
    EXPECT_FALSE(s.screen(3).at(c.col, 11).reverse);
  }
}

}  // namespace
