// The no-answer hint on a real port, which no virtual printer can stand in
// for: the chosen model and the cable, named with the port.
#include "platform/port_hint.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(PortNoAnswerHint, ARealPortNamesTheChosenModelAndTheCable) {
  setenv("SVC_PORT", "/dev/parport1", 1);
  EXPECT_EQ(port_no_answer_hint('A', "Vireon TINTA 7410"),
            "svcprog: the printer on /dev/parport1 did not answer: check that it is model A "
            "(Vireon TINTA 7410), the model chosen, and its cable.");
  unsetenv("SVC_PORT");
}

}  // namespace
