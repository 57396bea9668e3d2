// The safe write and the append: what they touch, what a failure keeps,
// and the durable steps the tests' hook sees.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_printer.h"

namespace {

std::string scratch() {
  char tmpl[] = "/tmp/svc-files-XXXXXX";
  return mkdtemp(tmpl);
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool write_text(const std::string& path, const std::string& text, std::string* error) {
  return write_file_safely(
      path, 0600, true, [&](int fd, std::string*) { return write_all(fd, text.data(), text.size()); },
      error);
}

// A safe write touches nothing but its target: it keeps an existing file
// when asked, gives the mode asked for, follows no link at an old
// predictable temporary name, and leaves nothing beside the target; a write
// that cannot be finished keeps the previous good file.
TEST(SafeWrite, TouchesOnlyItsTarget) {
  const std::string dir = scratch();
  const std::string target = dir + "/page.png", elsewhere = dir + "/victim";
  auto write = [&](const std::string& text, bool replace, std::string* error) {
    return write_file_safely(
        target, 0644, replace,
        [&](int fd, std::string*) { return write_all(fd, text.data(), text.size()); }, error);
  };
  std::string error;
  ASSERT_TRUE(write("one", true, &error)) << error;
  ASSERT_TRUE(write("two", true, &error)) << error;
  EXPECT_FALSE(write("three", false, &error)) << "an existing file is kept when asked";
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(std::filesystem::file_size(target), 3u);
  EXPECT_EQ(mode_of(target), 0644u);

  std::fclose(std::fopen(elsewhere.c_str(), "w"));
  ASSERT_EQ(symlink(elsewhere.c_str(), (target + ".tmp").c_str()), 0);
  ASSERT_TRUE(write("four", true, &error)) << error;
  EXPECT_EQ(std::filesystem::file_size(elsewhere), 0u);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"page.png", "page.png.tmp", "victim"}));

  EXPECT_FALSE(write_file_safely(
      target, 0644, true,
      [](int fd, std::string* why) {
        write_all(fd, "trunc", 5);
        *why = "the renderer gave up";
        return false;
      },
      &error));
  EXPECT_EQ(error, target + ": the renderer gave up");
  EXPECT_EQ(read_file_text(target), "four");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"page.png", "page.png.tmp", "victim"}));
  std::filesystem::remove_all(dir);
}

// What the hook saw, step by step, and the step it is to refuse.
struct Steps {
  static inline std::vector<std::pair<FileStep, std::string>> seen;
  static inline int refuse = -1;  // a FileStep, or -1 for none
  static bool hook(FileStep step, const std::string& path) {
    seen.emplace_back(step, path);
    return static_cast<int>(step) != refuse;
  }
  Steps() {
    seen.clear();
    refuse = -1;
    set_file_step_hook(hook);
  }
  ~Steps() { set_file_step_hook(nullptr); }
};

// A safe write syncs the file, renames it and syncs the directory, in that
// order; an append syncs its file.  A test that counts the steps sees one
// that was left out.
TEST(SafeWrite, EveryDurableStepIsTakenInOrder) {
  const std::string dir = scratch();
  Steps steps;
  std::string error;
  ASSERT_TRUE(write_text(dir + "/eeprom.bin", "ee", &error)) << error;
  ASSERT_TRUE(append_file(dir + "/capture.bin", "cap", &error)) << error;
  const std::vector<std::pair<FileStep, std::string>> expected = {
      {FileStep::FILE_SYNC, dir + "/eeprom.bin"},
      {FileStep::RENAME, dir + "/eeprom.bin"},
      {FileStep::DIR_SYNC, dir},
      {FileStep::FILE_SYNC, dir + "/capture.bin"},
  };
  EXPECT_EQ(Steps::seen, expected);
  std::filesystem::remove_all(dir);
}

// A step the system refuses fails the write with its reason, and the
// previous file stays whole with nothing left beside it.
TEST(SafeWrite, AFailedStepKeepsThePreviousFile) {
  const std::string dir = scratch();
  const std::string target = dir + "/eeprom.bin";
  std::string error;
  ASSERT_TRUE(write_text(target, "old", &error)) << error;
  for (FileStep step : {FileStep::FILE_SYNC, FileStep::RENAME}) {
    SCOPED_TRACE(static_cast<int>(step));
    Steps steps;
    Steps::refuse = static_cast<int>(step);
    EXPECT_FALSE(write_text(target, "new", &error));
    EXPECT_NE(error.find(target + ": cannot"), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
    EXPECT_EQ(read_file_text(target), "old");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"eeprom.bin"});
  }
  Steps steps;
  Steps::refuse = static_cast<int>(FileStep::FILE_SYNC);
  EXPECT_FALSE(append_file(dir + "/capture.bin", "cap", &error));
  EXPECT_NE(error.find("cannot sync"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Two writers appending to one file (sessions sharing a service record):
// a write of one that fails part-way takes back its own part only, not the
// lines the other appended since.
TEST(AppendFile, AFailedAppendTakesBackOnlyItsOwnPart) {
  const std::string dir = scratch();
  const std::string path = dir + "/shared";
  AppendFile first, second;
  std::string error;
  ASSERT_TRUE(first.open(path, &error)) << error;
  ASSERT_TRUE(second.open(path, &error)) << error;
  ASSERT_TRUE(first.append("one\n", 4, &error)) << error;
  ASSERT_TRUE(second.append("two\n", 4, &error)) << error;
  // The size limit lets the next line in only in part (SIGXFSZ held).
  sigset_t xfsz, before;
  sigemptyset(&xfsz);
  sigaddset(&xfsz, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &xfsz, &before);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = 10;
  setrlimit(RLIMIT_FSIZE, &limit);
  const bool appended = first.append("three\n", 6, &error);
  setrlimit(RLIMIT_FSIZE, &old);
  const timespec now{};
  sigtimedwait(&xfsz, nullptr, &now);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_FALSE(appended);
  EXPECT_EQ(read_file_text(path), "one\ntwo\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
