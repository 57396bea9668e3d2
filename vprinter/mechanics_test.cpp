// Tests of the mechanism's settings in printer.conf: the default file gives
// the mechanism's own defaults, and a true offset is read or refused.
#include "vprinter/mechanics.h"

#include <gtest/gtest.h>

#include "vprinter/config.h"
#include "vprinter/state.h"

namespace {

TEST(TrueOffsets, PrinterConfDefaultsAreTheMechanismsAndDifferFromTheFactory) {
  PrinterConfig config;
  std::string error;
  ASSERT_TRUE(config_parse(config_default_text(), "printer.conf", &config, &error)) << error;
  const TrueOffsets defaults = default_true_offsets();
  for (int a = 0; a < ADJUST_COUNT; ++a)
    EXPECT_EQ(config.true_offsets.value[a], defaults.value[a]) << ADJUSTMENTS[a].name;
  EXPECT_EQ(config.paper, "A4");

  // A fresh printer needs adjusting: no factory value is already true.
  for (char model : {'A', 'B'}) {
    uint8_t eeprom[EEPROM_BYTES];
    eeprom_factory(model, eeprom);
    for (int a = 0; a < ADJUST_COUNT; ++a)
      EXPECT_NE(static_cast<int8_t>(eeprom[ADJUSTMENTS[a].address]), defaults.value[a])
          << model << " " << ADJUSTMENTS[a].name;
  }
}

TEST(TrueOffsets, ReadFromPrinterConfOrRefused) {
  PrinterConfig config;
  std::string error;
  ASSERT_TRUE(config_parse("true_gap_100 = -7\ntrue_unid = 30\npaper = B4\n", "p.conf", &config,
                           &error)) << error;
  EXPECT_EQ(config.true_offsets.value[ADJUST_GAP_100], -7);
  EXPECT_EQ(config.true_offsets.value[ADJUST_UNID], 30);
  EXPECT_EQ(config.paper, "B4");

  const char* const refused[] = {"true_bid_400 = 33", "true_bid_200 = 1.5", "true_gap_200 =",
                                 "paper = letter"};
  for (const char* line : refused) {
    EXPECT_FALSE(config_parse(line, "p.conf", &config, &error)) << line;
    EXPECT_EQ(error.rfind("p.conf:1: key '", 0), 0u) << error;
  }
}

// A true offset the adjustment's value entry cannot reach would make a
// printer no technician can adjust: the bi-d and uni-d entries stop at 30,
// the head gap entries at 32.
TEST(TrueOffsets, LimitedToWhatTheValueEntriesReach) {
  const struct {
    const char* key;
    int limit;
  } cases[] = {{"true_gap_200", 32}, {"true_gap_100", 32}, {"true_bid_400", 30},
               {"true_bid_200", 30}, {"true_unid", 30}};
  for (const auto& c : cases) {
    for (int sign : {-1, 1}) {
      PrinterConfig config;
      std::string error;
      const std::string at = std::string(c.key) + " = " + std::to_string(sign * c.limit);
      const std::string past = std::string(c.key) + " = " + std::to_string(sign * (c.limit + 1));
      EXPECT_TRUE(config_parse(at, "p.conf", &config, &error)) << at << ": " << error;
      EXPECT_FALSE(config_parse(past, "p.conf", &config, &error)) << past;
      EXPECT_NE(error.find("from -" + std::to_string(c.limit) + " to " + std::to_string(c.limit)),
                std::string::npos) << error;
    }
  }
}

}  // namespace
