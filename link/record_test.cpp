// The service record's file: off unless named, one stamped line per call,
// created 0600, never through a symbolic link, and a failure said once
// without stopping anything.
#include "link/record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/test_printer.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct RecordTo {
  explicit RecordTo(const std::string& path) {
    if (path.empty())
      unsetenv("SVC_RECORD");
    else
      setenv("SVC_RECORD", path.c_str(), 1);
    record_set_time_text("T");
    record_start("svcctl");
  }
  ~RecordTo() {
    record_stop();
    record_set_time_text(nullptr);
    unsetenv("SVC_RECORD");
  }
};

TEST(ServiceRecord, AppendsOneStampedLinePerCallToAFileOnlyItsOwnerReads) {
  ScratchDir dir;
  const std::string path = dir.path + "/record";
  {
    RecordTo record(path);
    record_line("EEPROM write 0x1D := 0x03");
    record_reply("@BDC PS\r\nMFG:ORMEK;MDL:TINTA 9600;\x0C");
    record_reply("@BDC ST\r\nST:00;\x0C");
    record_reply("@BDC PS\r\nEE:1D03;\x0C");
    record_reply("\x0C");
  }
  {
    RecordTo again(path);  // a second run appends
    record_line("reset");
  }
  EXPECT_EQ(read_text(path),
            "T svcctl EEPROM write 0x1D := 0x03\n"
            "T svcctl ID: MFG:ORMEK;MDL:TINTA 9600;\n"
            "T svcctl status reply: ST:00;\n"
            "T svcctl reply: EE:1D03;\n"
            "T svcctl reply: \n"
            "T svcctl reset\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ServiceRecord, IsOffUnlessNamed) {
  RecordTo record("");
  EXPECT_FALSE(record_on());
  record_line("reset");  // goes nowhere
}

TEST(ServiceRecord, AFailureIsSaidOnceAndStopsNothing) {
  ScratchDir dir;
  const std::string target = dir.path + "/elsewhere";
  const std::string link = dir.path + "/record";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {link, "cannot open it"},                 // a symbolic link is not followed
      {dir.path + "/no/such/dir/record", "cannot open it"},
      {"/dev/full", "cannot write it"},         // every write fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStderr();
    {
      RecordTo record(c.path);
      record_line("reset");
      record_line("prepare");
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("svcctl: service record " + c.path + ": " + c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("service record", said.find("service record") + 1), std::string::npos) << said;
  }
  EXPECT_FALSE(std::ifstream(target).good());
}

}  // namespace
