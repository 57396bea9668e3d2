// The state directory's place, its safety checks, the atomic writes and
// appends, and the session hold.
#include "vprinter/state.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

// Each row sets or unsets three variables and then asks for the path. SVC_PRINTER_DIR wins and is
// taken as it stands; XDG_STATE_HOME and then HOME have the rest of the path appended. An empty
// SVC_PRINTER_DIR counts as unset, and with no variable at all the path is empty.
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
  // Null removes the variable while "" leaves it set but empty; the third row depends on that
  // difference.
  const auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  // The text is copied because later setenv calls may invalidate what getenv returned. The pointer
  // itself is afterwards only tested for null, so that a variable which was unset is unset again
  // and not left empty.
  const char* home = getenv("HOME");
  const std::string saved_home = home ? home : "";
  const char* xdg = getenv("XDG_STATE_HOME");
  const std::string saved_xdg = xdg ? xdg : "";
  for (const Case& c : cases) {
    set("SVC_PRINTER_DIR", c.printer_dir);
    set("XDG_STATE_HOME", c.xdg);
    set("HOME", c.home);
    std::string error;
    EXPECT_EQ(printer_state_dir(&error), c.expected);
    // The error must be filled exactly when there is no path: both sides are true for the first
    // four rows and false for the last, whose expected text is empty.
    EXPECT_EQ(error.empty(), *c.expected != '\0');
  }
  unsetenv("SVC_PRINTER_DIR");
  set("XDG_STATE_HOME", xdg ? saved_xdg.c_str() : nullptr);
  set("HOME", home ? saved_home.c_str() : nullptr);
}

TEST(PrinterState, WritesReplaceAndAppendsAdd) {
  // mkdtemp writes the name it chose over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/vprinter-state-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::string error, text;
  // Starts as true so that the check below shows the read cleared it: a missing file is a
  // successful read with exists false, not an error.
  bool exists = true;
  ASSERT_TRUE(state_read_file(dir + "/f", 1024, &text, &exists, &error));
  EXPECT_FALSE(exists);
  // The length 7 keeps the NUL inside the text; without it the string would end after "one". The
  // next write is shorter, so bytes left over from this one would show in the final comparison.
  ASSERT_TRUE(state_write_file(dir + "/f", std::string("one\0two", 7), &error)) << error;
  ASSERT_TRUE(state_write_file(dir + "/f", "three", &error)) << error;
  ASSERT_TRUE(append_file(dir + "/f", "+4", &error)) << error;
  ASSERT_TRUE(state_read_file(dir + "/f", 1024, &text, &exists, &error));
  EXPECT_EQ(text, "three+4");
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename());
  // Directory iteration has no fixed order, so names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f"}));
  // A write does not create the directory it needs; it fails, and the message has to name that
  // directory.
  EXPECT_FALSE(state_write_file(dir + "/missing/f", "x", &error));
  EXPECT_NE(error.find(dir + "/missing"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

// The EEPROM image is durable when stored: its file synced before it takes
// the name, the directory synced after; each step seen through the file
// hook, so a step left out shows.
std::vector<std::pair<FileStep, std::string>> StepsSeen;
// Notes each step in StepsSeen, which lives outside the function because a plain function cannot
// capture a local. Whoever installs the hook clears the list first.
bool see_step(FileStep step, const std::string& path) {
  StepsSeen.emplace_back(step, path);
  return true;
}

TEST(PrinterState, TheEepromIsSyncedWhenStored) {
  char tmpl[] = "/tmp/vprinter-state-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  uint8_t eeprom[EEPROM_BYTES] = {0x24};
  std::string error;
  HeldDir held;
  ASSERT_TRUE(state_open_dir(dir, &held, &error)) << error;
  // Cleared, and the hook set, only after the directory is open, so that the list holds the steps
  // of eeprom_store alone.
  StepsSeen.clear();
  set_file_step_hook(see_step);
  const bool stored = eeprom_store(held, eeprom, &error);
  // Removed before the result is asserted: a failed ASSERT leaves the test at once and would keep
  // the hook in place for later tests.
  set_file_step_hook(nullptr);
  ASSERT_TRUE(stored) << error;
  // The vectors are compared whole, so a missing, extra or swapped step fails. The file sync is
  // reported under the final name, although it comes before the rename.
  const std::vector<std::pair<FileStep, std::string>> expected = {
      {FileStep::FILE_SYNC, dir + "/eeprom.bin"},
      {FileStep::RENAME, dir + "/eeprom.bin"},
      {FileStep::DIR_SYNC, dir},
  };
  EXPECT_EQ(StepsSeen, expected);
  std::filesystem::remove_all(dir);
}

// A file that may grow no further (the file-size limit stands in for a full
// disk): an append that fails part-way leaves the file as it was.
TEST(PrinterState, AFailedAppendLeavesNothingBehind) {
  char tmpl[] = "/tmp/vprinter-state-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::string error, text;
  ASSERT_TRUE(append_file(dir + "/capture.bin", "0123456789", &error)) << error;

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  // Ten bytes are in the file and ten more are coming, so a limit of 16 has room for six of them
  // and stops the other four. Only the soft limit is lowered, which lets an unprivileged process
  // raise it again.
  limited.rlim_cur = 16;
  // By default SIGXFSZ ends the process; when it is ignored, the write past the limit fails with
  // an error that append_file can report.
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool appended = append_file(dir + "/capture.bin", "abcdefghij", &error);
  // The limit and the signal handler apply to the whole process, so both are put back before any
  // check can leave the test.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(appended);
  EXPECT_NE(error.find("cannot append"), std::string::npos) << error;
  bool exists = false;
  ASSERT_TRUE(state_read_file(dir + "/capture.bin", 1024, &text, &exists, &error));
  // The six bytes that had room must be gone too, not just the four that had none.
  EXPECT_EQ(text, "0123456789");
  std::filesystem::remove_all(dir);
}

// Makes a new directory, with mode 0700 as mkdtemp gives it, and returns its path as a copy of the
// local array. The caller removes it.
std::string scratch() {
  char tmpl[] = "/tmp/vprinter-state-XXXXXX";
  return mkdtemp(tmpl);
}

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type. A path
// that cannot be examined gives 0, which matches none of the modes expected below.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Bare names without the directory, sorted so that they can be compared with a fixed list.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PrinterState, OnlyADirectoryOfTheUsersOwnIsTaken) {
  const std::string dir = scratch();
  struct Case {
    mode_t mode;
    bool taken;
  };
  // A write bit for group or others decides it: 0750 and 0755 grant only reading and searching and
  // pass, 0770 fails on the group's bit and 0702 on the others'. The sticky bit of 01777 does not
  // make up for its write bits.
  const Case cases[] = {{0700, true}, {0750, true}, {0755, true}, {0770, false},
                        {0702, false}, {0777, false}, {01777, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    std::string error;
    EXPECT_EQ(state_make_dirs(dir, &error), c.taken);
    if (!c.taken) {
      EXPECT_NE(error.find("writable by others"), std::string::npos) << error;
    }
  }
  // The last row leaves mode 01777, which would be refused for its write bits and so hide the
  // ownership check and spoil the creation below.
  chmod(dir.c_str(), 0700);
  if (geteuid() == 0) {  // only root can give a directory away
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_FALSE(state_make_dirs(dir, &error));
    EXPECT_NE(error.find("belongs to another user (uid 65534)"), std::string::npos) << error;
    chown(dir.c_str(), 0, 0);
  }
  // What it creates is private, whatever the umask.
  const mode_t umask_was = umask(0);
  std::string error;
  // With a umask of 0 the system takes nothing away, so the modes checked below are the ones the
  // state code asked for. Both missing levels, a and a/b, are made by the one call.
  ASSERT_TRUE(state_make_dirs(dir + "/a/b", &error)) << error;
  ASSERT_TRUE(state_write_file(dir + "/a/b/f", "x", &error)) << error;
  ASSERT_TRUE(append_file(dir + "/a/b/g", "y", &error)) << error;
  umask(umask_was);
  EXPECT_EQ(mode_of(dir + "/a"), 0700u);
  EXPECT_EQ(mode_of(dir + "/a/b"), 0700u);
  EXPECT_EQ(mode_of(dir + "/a/b/f"), 0600u);
  EXPECT_EQ(mode_of(dir + "/a/b/g"), 0600u);
  std::filesystem::remove_all(dir);
}

// Where a state file should be, a link, a FIFO or an oversized file is
// refused before anything is read or written through it.
TEST(PrinterState, NoStateFileIsUsedThroughALinkOrUnchecked) {
  const std::string dir = scratch();
  const std::string target = dir + "/elsewhere";
  // The temporary stream closes at the end of the statement, so the text is in the file before any
  // case runs.
  std::ofstream(target) << "theirs";
  ASSERT_EQ(symlink(target.c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  // The comma expression first creates an empty file and then yields its path; truncate extends it
  // to 1 << 30 = 1073741824 bytes without writing any data.
  ASSERT_EQ(truncate((std::ofstream(dir + "/big"), dir + "/big").c_str(), 1 << 30), 0);
  std::string text;
  bool exists = false;
  AppendFile appender;
  // One attempt and the part of its error message that follows the scratch directory's path.
  struct Case {
    const char* what;
    std::function<bool(std::string*)> use;
    const char* said;
  };
  // The FIFO has no process at its other end, so a plain blocking open would hang here; the
  // refusal has to come without waiting for one.
  const Case cases[] = {
      {"replace a link", [&](std::string* e) { return state_write_file(dir + "/link", "ours", e); },
       "/link: a symbolic link where a state file should be; refused"},
      {"append to a link", [&](std::string* e) { return append_file(dir + "/link", "ours", e); },
       "/link: a symbolic link"},
      {"keep a link open", [&](std::string* e) { return appender.open(dir + "/link", e); },
       "/link: a symbolic link"},
      {"read a link", [&](std::string* e) { return state_read_file(dir + "/link", 100, &text, &exists, e); },
       "/link: a symbolic link"},
      {"read a FIFO", [&](std::string* e) { return state_read_file(dir + "/fifo", 100, &text, &exists, e); },
       "/fifo: not a regular file"},
      {"append to a FIFO", [&](std::string* e) { return append_file(dir + "/fifo", "ours", e); },
       "/fifo: not a regular file"},
      {"replace a FIFO", [&](std::string* e) { return state_write_file(dir + "/fifo", "ours", e); },
       "/fifo: not a regular file"},
      {"read 1 GiB", [&](std::string* e) { return state_read_file(dir + "/big", 65536, &text, &exists, e); },
       "/big: 1073741824 bytes, more than the 65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(c.use(&error));
    EXPECT_NE(error.find(dir + c.said), std::string::npos) << error;
    // All rows share text, which starts empty, so a refused read must not leave a part of the file
    // in it.
    EXPECT_TRUE(text.empty());
  }
  // Reads the link's target back to show that no row wrote through the link. One word is enough,
  // as the content has no spaces.
  std::ifstream in(target);
  std::string theirs;
  in >> theirs;
  EXPECT_EQ(theirs, "theirs");
  std::filesystem::remove_all(dir);
}

// One holder at a time: the second is told who holds it, after waiting
// its bound on the caller's clock; once held, leftover temporary files go.
TEST(PrinterState, TheHoldIsExclusiveAndNamesItsHolder) {
  const std::string dir = scratch();
  std::filesystem::create_directory(dir + "/pages");
  // Several shapes of temporary name, both in the directory itself and in pages. The file made
  // after them has .tmp in the middle of its name and must survive.
  const char* const leftovers[] = {".eeprom.bin.tmp-a1B2c3", "eeprom.bin.tmp.4242",
                                   "page-in-progress.txt.tmp", "pages/page-0003.png.tmp",
                                   "pages/.page-0004.png.tmp-Zz9Yy8"};
  for (const char* name : leftovers) std::ofstream(dir + "/" + name) << "half";
  std::ofstream(dir + "/notes.tmp.txt") << "not ours";

  std::string error;
  HeldDir held;
  ASSERT_TRUE(state_open_dir(dir, &held, &error)) << error;
  StateHold first;
  ASSERT_TRUE(first.take(held, 0, nullptr, &error)) << error;
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"notes.tmp.txt", "pages", "printer.lock"}));
  EXPECT_TRUE(names_in(dir + "/pages").empty());

  long waited_ms = 0;
  StateHold second;
  // The callback only adds up the milliseconds it is asked to wait, so the test does not sleep.
  // The sum must be exactly HOLD_WAIT_MS, neither cut short nor overrun.
  EXPECT_FALSE(second.take(held, HOLD_WAIT_MS, [&](long ms) { waited_ms += ms; }, &error));
  EXPECT_EQ(waited_ms, HOLD_WAIT_MS);
  // Both holds belong to this process, so the holder named is the test program with its own pid;
  // it also shows that a hold shuts out a second one within the same process.
  EXPECT_EQ(error, "the virtual printer in " + dir + " is in use by " +
                       program_invocation_short_name + ", pid " + std::to_string(getpid()));
  first.release();
  // A bound of 0 is enough once the first hold is released, and the object whose earlier take
  // failed can be used again.
  EXPECT_TRUE(second.take(held, 0, nullptr, &error)) << error;
  std::filesystem::remove_all(dir);
}

}  // namespace
