// printer.conf: the keys and their values, the refusals with file, line and
// key, and the file written when none exists.
#include "vprinter/config.h"

#include <gtest/gtest.h>

namespace {

TEST(PrinterConf, ReadsEveryKey) {
  PrinterConfig c;
  std::string error;
  ASSERT_TRUE(config_parse("# comment\n\n model = A # trailing\nstatus_replies=3\r\n"
                           "fault = ack-stays-high-second\nmax_pages = 0\n",
                           "p.conf", &c, &error))
      << error;
  EXPECT_EQ(c.model, 'A');
  EXPECT_EQ(c.name, "TINTA 7410");  // the model's own name when none is given
  EXPECT_EQ(c.status_replies, 3);
  EXPECT_EQ(c.fault, PrinterFault::ACK_STAYS_HIGH_SECOND);
  EXPECT_EQ(c.max_pages, 0);
  ASSERT_TRUE(config_parse("name = Vireon X = 2\n", "p.conf", &c, &error)) << error;
  EXPECT_EQ(c.model, 'B');
  EXPECT_EQ(c.name, "Vireon X = 2");
}

TEST(PrinterConf, RefusesBadLinesNamingFileLineAndKey) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"model = B\ncolour = red\n", "/s/printer.conf:2: unknown key 'colour'"},
      {"model = C\n", "/s/printer.conf:1: key 'model': 'C' is not A or B"},
      {"\n\nstatus_replies = -1\n", "/s/printer.conf:3: key 'status_replies'"},
      {"status_replies = 1000\n", "/s/printer.conf:1: key 'status_replies'"},
      {"max_pages = -1\n", "/s/printer.conf:1: key 'max_pages': '-1' is not a number from 0 to 1000000"},
      {"max_pages = 1000001\n", "/s/printer.conf:1: key 'max_pages'"},
      {"fault = slow\n", "/s/printer.conf:1: key 'fault': 'slow' is not one of none"},
      // ';' would end the name inside the ID reply.
      {"name = A;B\n", "/s/printer.conf:1: key 'name'"},
      {"model B\n", "/s/printer.conf:1: expected 'key = value'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PrinterConfig config;
    std::string error;
    EXPECT_FALSE(config_parse(c.text, "/s/printer.conf", &config, &error));
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
}

TEST(PrinterConf, DefaultFileParsesToTheDefaults) {
  PrinterConfig c;
  std::string error;
  ASSERT_TRUE(config_parse(config_default_text(), "p.conf", &c, &error)) << error;
  EXPECT_EQ(c.model, 'B');
  EXPECT_EQ(c.name, "TINTA 9600");
  EXPECT_EQ(c.status_replies, 0);
  EXPECT_EQ(c.fault, PrinterFault::NONE);
  EXPECT_EQ(c.max_pages, 1000);
}

}  // namespace
