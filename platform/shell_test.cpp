// Running a command line: where the child starts and what it finds, what
// comes back, and the signals meant for the child.  (The printer lent to the
// real sender is tested with the test-pattern printing, in testprint/.)
#include "platform/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/test_printer.h"

namespace {

TEST(ProgramDirectory, IsWhereThisTestProgramLives) {
  EXPECT_TRUE(std::filesystem::equivalent(program_directory(),
                                          std::filesystem::canonical("/proc/self/exe").parent_path()));
}

TEST(ShellRun, TheChildStartsInTheDirectoryWithThisProgramFirstOnPath) {
  ScratchDir dir;
  ASSERT_EQ(shell_run("pwd > where; echo \"$PATH\" > path", dir.path.c_str()), 0);
  EXPECT_EQ(read_file_text(dir.path + "/where"), dir.path + "\n");
  const std::string path = read_file_text(dir.path + "/path");
  EXPECT_EQ(path.substr(0, path.find(':')), program_directory());
  // The rest of the search path is kept: the child still finds the system's programs.
  EXPECT_NE(path.find(std::getenv("PATH")), std::string::npos);
}

TEST(ShellRun, ReturnsTheChildsStatusOrMinusOneWhenItCannotBeRun) {
  ScratchDir dir;
  struct Case {
    const char* command_line;
    const char* directory;
    int status;
  };
  const std::string missing = dir.path + "/missing";
  const Case cases[] = {
      {"exit 7", dir.path.c_str(), 7},
      {"true", nullptr, 0},
      {"kill -TERM $$", dir.path.c_str(), 128 + SIGTERM},
      {"no-such-program-here 2>/dev/null", dir.path.c_str(), 127},  // the shell ran and said so
      {"true", missing.c_str(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line);
    EXPECT_EQ(shell_run(c.command_line, c.directory), c.status);
  }
}

// A child whose exec failed says why on its standard error and ends as a
// shell would: 127 for a program not found, 126 for one it may not run.
TEST(ExecFailed, TheChildSaysWhyAndEndsWithTheShellsStatus) {
  struct Case {
    int err;
    int status;
    const char* reason;
  };
  const Case cases[] = {{ENOENT, 127, "No such file or directory"}, {EACCES, 126, "Permission denied"}};
  ScratchDir dir;
  const std::string err_file = dir.path + "/stderr";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!freopen(err_file.c_str(), "w", stderr)) _exit(99);
      errno = c.err;
      exec_failed("/no/such/program");
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(read_file_text(err_file),
              std::string(program_invocation_short_name) + ": cannot run /no/such/program: " + c.reason + "\n");
  }
}

TEST(ShellRun, ARelativePrinterDirectoryStillNamesTheSamePrinterForTheChild) {
  ScratchDir dir;
  setenv("SVC_PRINTER_DIR", "printer-here", 1);
  const int status = shell_run("echo \"$SVC_PRINTER_DIR\" > printer", dir.path.c_str());
  const std::string here = std::filesystem::current_path().string();
  unsetenv("SVC_PRINTER_DIR");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(read_file_text(dir.path + "/printer"), here + "/printer-here\n");
}

// Ctrl+C and Ctrl+\ on the terminal reach the whole job; while the child runs
// they are its alone, and afterwards this program's own handlers are back.
int Interrupts = 0;
void count_interrupt(int) { Interrupts++; }

TEST(ShellRun, InterruptsDuringTheChildAreTheChildsAndTheHandlersComeBack) {
  struct sigaction mine {}, before{}, after{};
  mine.sa_handler = count_interrupt;
  sigemptyset(&mine.sa_mask);
  sigaction(SIGINT, &mine, &before);
  Interrupts = 0;

  EXPECT_EQ(shell_run("kill -INT $PPID; kill -QUIT $PPID; exit 3", nullptr), 3);
  EXPECT_EQ(Interrupts, 0);
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, count_interrupt);
  raise(SIGINT);
  EXPECT_EQ(Interrupts, 1);
  sigaction(SIGINT, &before, nullptr);
}

}  // namespace
