// The programs a test starts keep their state in the test process's own
// scratch home (test_home.cpp), never in the home of the user running the
// tests, however the tests are run.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/run_program.h"
#include "testing/test_printer.h"

namespace {

namespace fs = std::filesystem;

// The files in `dir` that mention `text`.
int files_mentioning(const std::string& dir, const std::string& text) {
  int found = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::ifstream in(entry.path());
    std::stringstream content;
    content << in.rdbuf();
    found += content.str().find(text) != std::string::npos;
  }
  return found;
}

TEST(TestHome, AProgramsServiceRecordGoesToTheTestsOwnHome) {
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const std::string real_home = user->pw_dir;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  ASSERT_NE(state, nullptr);
  ASSERT_NE(home, nullptr);
  EXPECT_NE(fs::path(home), fs::path(real_home));
  EXPECT_NE(fs::path(state), fs::path(real_home) / ".local/state");

  ScratchDir printer;  // named in the record's first line, so the record is found by it
  const ProgramRun r =
      run_program("SVC_PRINTER_DIR='" + printer.path + "' SVC_PAUSE_SCALE=0 '" SVC_BIN_DIR "/svcctl' status 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(files_mentioning(std::string(state) + "/svcprog/records", printer.path), 1);
  EXPECT_EQ(files_mentioning(real_home + "/.local/state/svcprog/records", printer.path), 0);
}

}  // namespace
