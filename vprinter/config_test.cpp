// printer.conf: the keys and their values, the refusals with file, line and
// key, and the file written when none exists.
#include "vprinter/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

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

// Every key of the file a new printer writes, given or commented out, has
// an entry of its own in vprinter(1): a key added without its documentation
// fails here.
TEST(PrinterConf, EveryKeyIsDocumentedInTheManualPage) {
  std::ifstream in(SVC_SOURCE_DIR "/man/vprinter.1");
  ASSERT_TRUE(in) << "man/vprinter.1";
  std::stringstream page;
  page << in.rdbuf();
  std::istringstream text(config_default_text());
  std::string line;
  std::set<std::string> keys;
  while (std::getline(text, line)) {
    if (line.rfind("# ", 0) == 0) line.erase(0, 2);
    const size_t eq = line.find(" =");
    if (eq == std::string::npos || line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != eq)
      continue;
    const std::string key = line.substr(0, eq);
    keys.insert(key);
    // An entry: ".TP" or ".TQ", then the key in bold on a line of its own.
    const bool entry = page.str().find("\n.TP\n.B " + key + "\n") != std::string::npos ||
                       page.str().find("\n.TQ\n.B " + key + "\n") != std::string::npos;
    EXPECT_TRUE(entry) << key << " has no entry in man/vprinter.1";
  }
  // The first key, one written commented out, and the last were read.
  EXPECT_EQ(keys.count("model") + keys.count("name") + keys.count("true_unid"), 3u);
}

}  // namespace
