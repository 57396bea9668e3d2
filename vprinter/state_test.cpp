// The state directory's place, and the locked atomic writes and appends.
#include "vprinter/state.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(PrinterStateDir, FromTheEnvironment) {
  struct Case {
    const char* printer_dir;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/p", "/x", "/h", "/p"},
      {nullptr, "/x", "/h", "/x/svcprog/printer"},
      {"", "relative", "/h", "/h/.local/state/svcprog/printer"},  // XDG paths are absolute
      {nullptr, nullptr, "/h", "/h/.local/state/svcprog/printer"},
      {nullptr, nullptr, nullptr, ""},
  };
  const auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  const char* home = getenv("HOME");
  const std::string saved_home = home ? home : "";
  for (const Case& c : cases) {
    set("SVC_PRINTER_DIR", c.printer_dir);
    set("XDG_STATE_HOME", c.xdg);
    set("HOME", c.home);
    std::string error;
    EXPECT_EQ(printer_state_dir(&error), c.expected);
    EXPECT_EQ(error.empty(), *c.expected != '\0');
  }
  unsetenv("SVC_PRINTER_DIR");
  unsetenv("XDG_STATE_HOME");
  set("HOME", home ? saved_home.c_str() : nullptr);
}

TEST(PrinterState, WritesReplaceAndAppendsAdd) {
  char tmpl[] = "/tmp/vprinter-state-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::string error, text;
  bool exists = true;
  ASSERT_TRUE(state_read_file(dir + "/f", 1024, &text, &exists, &error));
  EXPECT_FALSE(exists);
  ASSERT_TRUE(state_write_file(dir + "/f", std::string("one\0two", 7), &error)) << error;
  ASSERT_TRUE(state_write_file(dir + "/f", "three", &error)) << error;
  ASSERT_TRUE(state_append_file(dir + "/f", "+4", &error)) << error;
  ASSERT_TRUE(state_read_file(dir + "/f", 1024, &text, &exists, &error));
  EXPECT_EQ(text, "three+4");
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f"}));
  EXPECT_FALSE(state_write_file(dir + "/missing/f", "x", &error));
  EXPECT_NE(error.find(dir + "/missing"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

// A file that may grow no further (the file-size limit stands in for a full
// disk): an append that fails part-way leaves the file as it was.
TEST(PrinterState, AFailedAppendLeavesNothingBehind) {
  char tmpl[] = "/tmp/vprinter-state-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::string error, text;
  ASSERT_TRUE(state_append_file(dir + "/capture.bin", "0123456789", &error)) << error;

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 16;
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool appended = state_append_file(dir + "/capture.bin", "abcdefghij", &error);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(appended);
  EXPECT_NE(error.find("cannot append"), std::string::npos) << error;
  bool exists = false;
  ASSERT_TRUE(state_read_file(dir + "/capture.bin", 1024, &text, &exists, &error));
  EXPECT_EQ(text, "0123456789");
  std::filesystem::remove_all(dir);
}

}  // namespace
