// Virtual time and the pause scale setting.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The pause scale and SVC_PAUSE_SCALE belong to the whole process, so each test begins at time 0
// with scale 0 and ends with the variable removed and the scale back at 1.
class Clock : public testing::Test {
 protected:
  void SetUp() override {
    clock_reset();
    clock_set_pause_scale(0);
  }
  void TearDown() override {
    unsetenv("SVC_PAUSE_SCALE");
    clock_set_pause_scale(1);
  }
};

// Scale 0 does not shorten virtual time: 1,000,000 us, then 7 us, then 22,000,000 us make
// 23,000,007. Zero and negative pauses add nothing.
TEST_F(Clock, PausesAndChargesAdvanceVirtualTimeByTheirFullLength) {
  pause_ms(1000);
  EXPECT_EQ(clock_now_us(), 1000000u);
  clock_charge_us(7);
  pause_ms(22 * 1000);
  EXPECT_EQ(clock_now_us(), 23000007u);
  pause_ms(0);
  pause_ms(-5);
  EXPECT_EQ(clock_now_us(), 23000007u);
  clock_reset();
  EXPECT_EQ(clock_now_us(), 0u);
}

// `scale` is compared only when `accepted` is true; in refused rows it is a filler.
struct ScaleSetting {
  const char* value;  // nullptr: unset
  bool accepted;
  double scale;
};

const ScaleSetting SETTINGS[] = {
    {nullptr, true, 1.0}, {"0", true, 0.0},      {"1", true, 1.0},
    {"0.25", true, 0.25}, {".5", true, 0.5},     {"1e-1", true, 0.1},
    {"2", false, 0},      {"-0.5", false, 0},    {"abc", false, 0},
    {"", false, 0},       {"nan", false, 0},     {"inf", false, 0},
    {" 0.5", false, 0},   {"0.5 ", false, 0},    {"0.5s", false, 0},
    {"1.0001", false, 0}, {"+0.5", false, 0},    {"1e999", false, 0},
};

TEST_F(Clock, PauseScaleIsANumberFromZeroToOne) {
  for (const ScaleSetting& setting : SETTINGS) {
    SCOPED_TRACE(setting.value ? std::string("\"") + setting.value + "\"" : "unset");
    if (setting.value) setenv("SVC_PAUSE_SCALE", setting.value, 1);
    else unsetenv("SVC_PAUSE_SCALE");
    // No accepted row yields 0.75, so an accepted setting must overwrite it and a refused one must
    // leave it.
    clock_set_pause_scale(0.75);
    std::string error;
    EXPECT_EQ(clock_configure_from_env(&error), setting.accepted);
    if (setting.accepted) {
      EXPECT_DOUBLE_EQ(clock_pause_scale(), setting.scale);
    } else {
      EXPECT_DOUBLE_EQ(clock_pause_scale(), 0.75);  // unchanged
      EXPECT_NE(error.find("SVC_PAUSE_SCALE"), std::string::npos) << error;
      // `value` is not null here, since the one unset row is an accepted one.
      EXPECT_NE(error.find(std::string("\"") + setting.value + "\""), std::string::npos)
          << error;
      EXPECT_EQ(error.find('\n'), std::string::npos);
    }
  }
}

TEST_F(Clock, RefusalShowsAValueWithControlCharactersOnOneLine) {
  setenv("SVC_PAUSE_SCALE", "0.5\nx", 1);
  std::string error;
  EXPECT_FALSE(clock_configure_from_env(&error));
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  // The newline inside the value is shown as '?', which keeps the message on one line.
  EXPECT_NE(error.find("\"0.5?x\""), std::string::npos) << error;
}

}  // namespace
