// A visit as a technician makes it, on the scenario harness: the record it
// leaves, line by line for each kind of step, and the report of it against
// a small expected file; a session on the wrong model, whose writes are not
// taken; and what the report makes of records it cannot use.
#include "svcctl/report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "svcctl/test_visit.h"

namespace {

using namespace visit;

TEST(VisitRecord, TellsEveryKindOfStepOfAVisitInOrder) {
  RecordedVisit visit('B', "true_gap_200 = 4\n");
  testprint_use_runner([](const char*, const char*) { return 0; });
  Scenario s;
  script_visit(&s);
  ASSERT_EQ(s.run(technician_visit), Scenario::RETURNED);
  EXPECT_EQ(s.remaining(), 0u);
  const std::vector<std::string> lines = words_of(visit.record());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("session start: svcprog 3.1.0; user USER; host HOST; virtual printer DIR (model B)", 0),
            0u) << lines.front();
  expect_in_order(lines, {
      "model: B (Vireon TINTA 9600), chosen",
      "destination: Japan (group 0)",
      "EEPROM write 0x02 := 0x00 (market destination byte) stored",
      "EEPROM write 0x4A := 0x35 (model-number text, character 1 '5') stored",
      "model-number text := \"5500C\" stored",
      "prepare",
      "EEPROM read 0x1D = 0xFE (head gap 200 CPS -2)",
      "set head gap 200 CPS to -4 series",
      "check pattern: head gap 200 CPS -4",
      "set head gap 200 CPS to -2 series, back to the present value",
      "check pattern: head gap 100 CPS +2",
      "set head gap 100 CPS to +2 series, back to the present value",
      "page put out: DIR/pages/page-0001.png",
      "set head gap 200 CPS to -1 stored",
      "EEPROM read 0x1D = 0xFF (head gap 200 CPS -1)",
      "EEPROM write 0x08 := 0x05 (black head ID, first pair 05) stored",
      "EEPROM write 0x0C := 0x02 (black head ID, middle digit 2) stored",
      "EEPROM write 0x0A := 0x07 (black head ID, last pair 07) stored",
      "black head ID := 05207 stored",
      "black head ID = 05207",
      "clean black head",
      "protect counter = 12180",  // the cleaning's waste ink counted
      "protect counter := 0 stored",
      "protect counter = 0",
      "test page: A4 Plain Paper, pxsend pln3.spl",
      "test page sent: exit status 0",
      "session end: exit status 0; completed",
  });
  for (const std::string& line : lines) EXPECT_EQ(line.find("not taken"), std::string::npos) << line;

  // The report of it.
  std::string report;
  std::string error;
  ASSERT_TRUE(visit_report({visit.path}, false, &report, &error)) << error;
  replace_all(&report, visit.printer.dir(), "DIR");
  const std::string expected = read_file_text(SVC_SOURCE_DIR "/svcctl/report_visit.txt");
  std::string normalised = report;
  // The user and host of this machine, as the record gave them.
  const std::string record = read_file_text(visit.path);
  const size_t user = record.find("; user ") + 7;
  const size_t host = record.find("; host ") + 7;
  replace_all(&normalised, record.substr(user, record.find(';', user) - user) + " on " +
                               record.substr(host, record.find(';', host) - host),
              "USER on HOST");
  EXPECT_EQ(normalised, expected);
}

TEST(VisitRecord, WritesForAPrinterOfTheOtherModelAreNotTaken) {
  RecordedVisit visit('A');  // the printer is a model A; model B is chosen
  Scenario s;
  s.keys({KEY_DOWN, KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_ESC, KEY_ESC});  // model B, Japan; a cleaning
  ASSERT_EQ(s.run([] {
    read_lpt_base();
    record_start("svcprog");
    select_model(build_model_table());
    head_cleaning_menu();
    record_end(0, nullptr);
  }), Scenario::RETURNED);
  const std::vector<std::string> lines = words_of(visit.record());
  int writes = 0;
  for (const std::string& line : lines) {
    if (line.rfind("EEPROM write", 0) != 0 && line.rfind("clean", 0) != 0) continue;
    writes++;
    EXPECT_NE(line.find(", not taken"), std::string::npos) << line;
  }
  EXPECT_EQ(writes, 14);  // model B's 13 destination bytes and the cleaning
  expect_in_order(lines, {"EEPROM write 0x4A := 0x35 (model-number text, character 1 '5') stored, not taken",
                          "clean black head, not taken"});

  std::string report;
  std::string error;
  ASSERT_TRUE(visit_report({visit.path}, false, &report, &error)) << error;
  EXPECT_NE(report.find("Japan (group 0) at 08:00:00, not taken"), std::string::npos) << report;
  EXPECT_NE(report.find("14 frames were not taken: the printer is model A, the frames were built for model B"),
            std::string::npos) << report;
  EXPECT_EQ(report.find("5500C"), std::string::npos) << report;  // nothing of it was stored
}

TEST(VisitReport, RefusesWhatIsNoRecord) {
  ScratchDir dir;
  const std::string empty = dir.path + "/empty";
  std::ofstream(empty) << "not a record\n";
  std::string report;
  std::string error;
  EXPECT_FALSE(visit_report({empty}, false, &report, &error));
  EXPECT_NE(error.find("no session"), std::string::npos) << error;
  EXPECT_FALSE(visit_report({dir.path + "/missing"}, false, &report, &error));
  EXPECT_FALSE(visit_report({dir.path}, false, &report, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
