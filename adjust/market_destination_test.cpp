// The market destination check against the virtual printer: the destination
// byte read as unsigned, the centred pair, and the keys of both screens.
#include "adjust/market_destination.h"

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "console/keys.h"
#include "maintenance/test_screens.h"

namespace {

TEST(MarketDestination, StandardOnlyForZero) {
  struct Case {
    uint8_t byte;
    const char* shown;
    int column;
  };
  const Case cases[] = {
      {0x00, "Market Destination is Standard", 25},
      {0x01, "Market Destination is unknown", 26},
      {0xFF, "Market Destination is unknown", 26},  // read as -1, tested as 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    choose_model(MODEL_B);
    TestPrinter printer('B');
    preset_eeprom(printer, {{2, c.byte}});
    Scenario s;
    s.keys({KEY_ENTER, KEY_ESC, KEY_CTRL_J, KEY_ESC});
    ASSERT_EQ(s.run([] {
      read_lpt_base();
      market_destination_check();
    }), Scenario::RETURNED);

    const ScreenModel& menu = s.screen(0);
    EXPECT_EQ(menu.text(centred("Market Destination Check"), 5, 24), "Market Destination Check");
    EXPECT_EQ(menu.text(21, 10, 39), "Checking the present Market Destination");
    EXPECT_TRUE(menu.at(21, 10).reverse);
    EXPECT_EQ(menu.line(21), std::string(20, ' ') + "Esc:Previous                  Enter:OK");

    const ScreenModel& reading = s.screen(1);
    EXPECT_EQ(reading.line(5),
              std::string(18, ' ') + "Reading out the present Market Destination");
    EXPECT_EQ(reading.find(10, "Market Destination is"), c.column);
    EXPECT_EQ(reading.line(10), std::string(c.column - 1, ' ') + c.shown);
    EXPECT_TRUE(reading.at(c.column, 10).bright);
    EXPECT_EQ(reading.at(c.column, 10).ansi_fg, 7);
    EXPECT_EQ(reading.line(21), std::string(33, ' ') + "Esc:Previous");

    // Esc there, and Ctrl+J, draw the menu again; Esc on it returns.
    EXPECT_EQ(s.screen(2).line(10), menu.line(10));
    EXPECT_EQ(s.screen(3).line(10), menu.line(10));

    // One read of the destination byte, nothing before it.
    printer.close();
    ASSERT_EQ(printer.frames().size(), 1u);
    EXPECT_EQ(printer.params(CMD_EEPROM_READ), std::vector<Bytes>{{2}});
  }
}

}  // namespace
