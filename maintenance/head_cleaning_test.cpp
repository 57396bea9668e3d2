// Head cleaning: which cleaning commands each mode sends and when (the color
// command of the combined mode only after the Esc that leaves the black
// head's screen), the texts of each screen, and the virtual printer taking
// both cycles one after the other.
#include "maintenance/head_cleaning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "console/keys.h"
#include "maintenance/test_screens.h"

namespace {

const char WARNING[] = ">** Don't use any commands until HEAD CLEANING completes.**<";
const char COLOR_HINT[] = "**Color head CL begins by pressing ESC key, after black head CL.**";

struct CleaningCase {
  const char* name;
  std::vector<uint16_t> keys;
  // The frames' codes, each with the number of keys delivered before it.
  std::vector<std::pair<uint8_t, size_t>> frames;
  // The cleaning screens, by the index of the Esc that leaves them.
  std::vector<std::pair<size_t, std::vector<const char*>>> screens;  // title, row 8
};

const CleaningCase CLEANING_MODES[] = {
    {"black", {KEY_ENTER, KEY_ESC, KEY_ESC}, {{CMD_CLEAN_BLACK, 1}},
     {{1, {"<< Cleaning the black head now! >>", "It takes 2 minutes."}}}},
    {"color", {KEY_DOWN, KEY_ENTER, KEY_ESC, KEY_ESC}, {{CMD_CLEAN_COLOR, 2}},
     {{2, {"<< Cleaning the color head now! >>", "It takes 2 minutes."}}}},
    {"black and color", {KEY_UP, KEY_ENTER, KEY_ESC, KEY_ESC, KEY_ESC},
     {{CMD_CLEAN_BLACK, 2}, {CMD_CLEAN_COLOR, 3}},
     {{2, {"<< Cleaning the black head now! >>", "It takes 4 minutes as total."}},
      {3, {"<< Cleaning the color head now! >>", "It takes 2 more minutes."}}}},
    {"esc", {KEY_ESC}, {}, {}},
    {"ctrl+j", {KEY_CTRL_J, KEY_ESC}, {}, {}},
};

TEST(HeadCleaning, ModesSendTheirCommandsAfterTheirKeys) {
  for (const CleaningCase& c : CLEANING_MODES) {
    SCOPED_TRACE(c.name);
    Scenario s;
    for (uint16_t k : c.keys) s.key(k);
    Bytes other;
    const std::vector<TakenFrame> frames =
        taken_frames(run_logged(s, MODEL_B, head_cleaning_menu), &other);
    EXPECT_EQ(other, (Bytes{0x1B, 0x40}));  // ESC @ once, on entry
    ASSERT_EQ(frames.size(), c.frames.size());
    for (size_t i = 0; i < frames.size(); i++) {
      EXPECT_EQ(frames[i].code, c.frames[i].first);
      EXPECT_EQ(frames[i].params, Bytes{0x02});
      EXPECT_EQ(frames[i].keys, c.frames[i].second);
    }

    const ScreenModel& menu = s.screen(0);
    EXPECT_EQ(menu.line(5), std::string(24, ' ') + "Mode selection of head cleaning");
    const char powerful[] = "<<Powerful cleaning (CL2) will be done in this mode.>>";
    EXPECT_EQ(menu.find(7, powerful), centred(powerful));
    EXPECT_EQ(menu.text(27, 14, 27), "Black & Color head cleaning");
    EXPECT_TRUE(menu.at(27, 12).reverse);
    EXPECT_FALSE(menu.cursor_visible);
    EXPECT_TRUE(s.final_screen().cursor_visible);

    for (const auto& [shot, texts] : c.screens) {
      const ScreenModel& m = s.screen(shot);
      EXPECT_EQ(m.find(4, texts[0]), centred(texts[0]));
      EXPECT_EQ(m.line(8), std::string(centred(texts[1]) - 1, ' ') + texts[1]);
      const bool hint = std::string(texts[1]) == "It takes 4 minutes as total.";
      EXPECT_EQ(m.find(12, COLOR_HINT), hint ? centred(COLOR_HINT) : 0);
      if (hint) {
        EXPECT_EQ(m.at(centred(COLOR_HINT), 12).bg, 11);
      }
      const int w = centred(WARNING);
      EXPECT_EQ(m.find(16, WARNING), w);
      EXPECT_TRUE(m.at(w, 16).direct);
      EXPECT_EQ(m.at(w, 16).fg, 4);
      EXPECT_EQ(m.at(w, 16).bg, 15);
      EXPECT_EQ(m.line(21), std::string(33, ' ') + "Esc:Previous");
    }
  }
}

// The virtual printer is busy while it cleans: the color command of the
// combined mode waits for the end of the black cycle, and both are taken.
TEST(HeadCleaning, VirtualPrinterRunsBothCycles) {
  choose_model(MODEL_A);
  TestPrinter printer('A');
  Scenario s;
  s.keys({KEY_UP, KEY_ENTER, KEY_ESC, KEY_ESC, KEY_ESC});
  ASSERT_EQ(s.run([] {
    read_lpt_base();
    head_cleaning_menu();
  }), Scenario::RETURNED);
  printer.close();
  EXPECT_EQ(printer.params(CMD_CLEAN_BLACK), std::vector<Bytes>{{0x02}});
  EXPECT_EQ(printer.params(CMD_CLEAN_COLOR), std::vector<Bytes>{{0x02}});
  EXPECT_EQ(printer.frames().size(), 2u);
}

}  // namespace
