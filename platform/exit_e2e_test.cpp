// The five programs with their standard output lost: on /dev/full (a full
// disk) every command that says it wrote ends 1 with one line naming the
// reason, and a standard output closed from the start is no loss when
// nothing is written to it.
#include <gtest/gtest.h>

#include <string>

#include "testing/run_program.h"
#include "testing/test_printer.h"

namespace {

std::string program(const std::string& name) { return "'" SVC_BIN_DIR "/" + name + "'"; }

TEST(StandardOutput, LostOutputEndsWithAWriteErrorAndStatusOne) {
  ScratchDir dir;
  const std::string env = "SVC_PRINTER_DIR='" + dir.path + "/printer' SVC_PAUSE_SCALE=0 ";
  const std::string spool = "'" SVC_BIN_DIR "/../share/svcprog/spool/pln2.spl'";
  struct Case {
    const char* program;
    std::string args;
  };
  const Case cases[] = {
      {"svcprog", "--help"},
      {"svcprog", "--version"},
      {"pxsend", "--help"},
      {"pxsend", spool},  // the file is sent, its header and marks are lost
      {"vprinter", "show"},
      {"vprinter", "show --json"},
      {"vprinter", "trace"},
      {"svcctl", "status"},
      {"svcctl", "identify --json"},
      {"svcctl", "eeprom read 0x02 gap200"},
      {"svcctl", "--model B eeprom dump"},
      {"ppdev-model", "--help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const ProgramRun r = run_program(env + program(c.program) + " " + c.args + " 2>&1 >/dev/full");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(std::string(c.program) + ": write error: No space left on device\n"), std::string::npos)
        << r.out;
  }

  // Nothing written to a closed standard output: nothing lost.
  const ProgramRun quiet =
      run_program(env + program("svcctl") + " --model B eeprom dump -o '" + dir.path + "/dump.txt' 2>&1 >&-");
  EXPECT_EQ(quiet.status, 0) << quiet.out;
  const ProgramRun told = run_program(env + program("svcctl") + " status 2>&1 >&-");
  EXPECT_EQ(told.status, 1) << told.out;
  EXPECT_NE(told.out.find("svcctl: write error: Bad file descriptor\n"), std::string::npos) << told.out;
}

}  // namespace
