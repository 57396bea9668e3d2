// The built pxsend against the virtual printer: its console output, its exit
// status and the bytes the printer captured, with keys on a pipe and, for
// the terminal handling, in a real terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "platform/test_printer.h"
#include "platform/tmux_session.h"

namespace {

const std::string SCALE = "    *5   *10  *15  *20  *25  *30  *40  *45  *50[MByte]\n";

std::string pxsend_path() { return std::string(SVC_BIN_DIR) + "/pxsend"; }

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The header pxsend writes for a file of `size` bytes with `marks` marks.
std::string header(long size, int marks) {
  return "Data send to printer\nSize of this file is " + std::to_string(size) + "\n" + SCALE +
         std::string(marks, '*') + "\n";
}

// A started pxsend: its stdin and stdout are pipes.
struct Child {
  pid_t pid;
  int keys;    // write end of its stdin, -1 once closed
  int output;  // read end of its stdout
  std::string err_path;
};

Child start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  Child c{0, in[1], out[0], std::string(std::getenv("SVC_PRINTER_DIR")) + "/stderr.txt"};
  const std::string program = pxsend_path();
  std::vector<char*> argv{const_cast<char*>("pxsend")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  c.pid = fork();
  if (c.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test ended by its time limit takes pxsend along
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    int err = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1], err}) close(fd);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  return c;
}

// Reads its output until it contains `text`, or it ends (bounded by the
// pipe's end, not by time).
std::string read_until(const Child& c, std::string* so_far, const std::string& text) {
  char buf[4096];
  while (so_far->find(text) == std::string::npos) {
    ssize_t n = read(c.output, buf, sizeof buf);
    if (n <= 0) break;
    so_far->append(buf, static_cast<size_t>(n));
  }
  return *so_far;
}

struct Result {
  int status;  // exit status, or -signal
  std::string out, err;
};

Result finish(Child& c, std::string out = "") {
  if (c.keys >= 0) close(c.keys);
  read_until(c, &out, std::string(1, '\0'));  // to the end
  close(c.output);
  int status = 0;
  waitpid(c.pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), out, read_text(c.err_path)};
}

Result run(const std::vector<std::string>& args, const std::string& keys = "",
           const std::vector<std::string>& env = {}) {
  Child c = start(args, env);
  EXPECT_EQ(write(c.keys, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  return finish(c);
}

// A spool file of `size` text bytes, each telling its position apart.
std::string make_spool(const std::string& dir, long size) {
  std::string bytes(static_cast<size_t>(size), ' ');
  for (long i = 0; i < size; i++) bytes[i] = static_cast<char>('!' + (i * 7 + i / 94) % 94);
  const std::string path = dir + "/page.spl";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

class PxsendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SVC_PAUSE_SCALE", "0", 1);
    use_printer("");
  }
  // A fresh printer with these printer.conf lines; the child opens its
  // state directory itself.
  void use_printer(const std::string& conf) {
    printer_.reset();
    printer_ = std::make_unique<TestPrinter>('B', conf);
    printer_->close();
  }
  const std::string& dir() const { return printer_->dir(); }
  std::string captured() const {
    const std::vector<uint8_t> bytes = printer_->capture();
    return std::string(bytes.begin(), bytes.end());
  }
  void forget_capture() const { std::remove((dir() + "/capture.bin").c_str()); }

  std::unique_ptr<TestPrinter> printer_;
};

TEST_F(PxsendTest, SendsTheFileWithItsMarks) {
  struct Case {
    long size;
    const char* keys;
    int header_marks;
    int transfer_marks;
  };
  const Case cases[] = {
      {0, "", 0, 0},
      {1048576, "", 1, 1},
      {1048577, "", 2, 1},
      {1048577, "x", 2, 1},  // a key other than Space is swallowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", keys \"" + c.keys + "\"");
    const std::string path = make_spool(dir(), c.size);
    forget_capture();
    const Result r = run({path}, c.keys);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, header(c.size, c.header_marks) + std::string(c.transfer_marks, '*'));
    EXPECT_EQ(captured(), read_text(path));
  }
}

TEST_F(PxsendTest, SpaceEndsTheTransferAfterTheCurrentBlock) {
  struct Case {
    const char* keys;
    size_t sent;
  };
  const Case cases[] = {{" ", 1024}, {"x ", 2048}, {"xy ", 3072}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys \"") + c.keys + "\"");
    const std::string path = make_spool(dir(), 5000);
    forget_capture();
    const Result r = run({path}, c.keys);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, header(5000, 1));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(captured(), read_text(path).substr(0, c.sent));
  }
}

TEST_F(PxsendTest, CommandLineAndFileErrors) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string out;
    std::string err;  // the start of standard error
  };
  const std::string dir = this->dir();
  const std::string file = make_spool(dir, 10);
  const Case cases[] = {
      {{}, {}, 1, "Usage : pxsend filename\n", ""},
      {{file, file}, {}, 1, "Usage : pxsend filename\n", ""},
      {{dir + "/missing.spl"}, {}, 1, "cannot open file " + dir + "/missing.spl\n", ""},
      {{file}, {"SVC_PORT=/dev/null/parport"}, 2, "", "pxsend: SVC_PORT=/dev/null/parport"},
      {{file}, {"SVC_PORT=lpt1"}, 2, "", "pxsend: SVC_PORT=lpt1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + c.err);
    const Result r = run(c.args, "", c.env);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.err.find('\n'), c.err.empty() ? std::string::npos : r.err.size() - 1) << "one line";
  }
  EXPECT_EQ(captured(), "");
}

// A sparse file past 2 GiB: its size and marks in full; Space after the
// first block keeps the test short.
TEST_F(PxsendTest, FileOfTwoGigabytesIsCountedInFull) {
  const std::string path = dir() + "/big.spl";
  const long size = 2L * 1024 * 1024 * 1024 + 1;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
  const Result r = run({path}, " ");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, header(size, 2049));
  EXPECT_EQ(captured(), std::string(1024, '\0'));
}

// A directory opens but cannot be read: the printer got nothing, and the
// message says so on a line of its own.
TEST_F(PxsendTest, ReadErrorIsReportedWithTheFileAndTheReason) {
  struct stat info {};
  ASSERT_EQ(stat(dir().c_str(), &info), 0);
  const long size = static_cast<long>(info.st_size);
  const Result r = run({dir()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, header(size, static_cast<int>((size + 1048575) / 1048576)) + "\n");
  EXPECT_EQ(r.err, "pxsend: cannot read file " + dir() + ": Is a directory\n");
  EXPECT_EQ(captured(), "");
}

// A printer that never comes online: the wait is abandoned with Space, or
// ended by SIGTERM, and the printer has nothing.
TEST_F(PxsendTest, WaitForAnOfflinePrinterCanBeAbandoned) {
  use_printer("fault = offline\n");
  const std::string path = make_spool(dir(), 10);
  const Result space = run({path}, " ");
  EXPECT_EQ(space.status, 1);
  EXPECT_EQ(space.out, header(10, 1));

  Child c = start({path});  // its keyboard stays open and silent
  std::string out;
  read_until(c, &out, header(10, 1));  // the transfer has begun
  kill(c.pid, SIGTERM);
  const Result term = finish(c, out);
  EXPECT_EQ(term.status, 128 + SIGTERM);
  EXPECT_EQ(term.out, header(10, 1));
  EXPECT_EQ(captured(), "");
}

// In a terminal: Space counts without Enter and is not echoed, and the
// terminal has its line editing and echo back however pxsend ends.
TEST_F(PxsendTest, TerminalIsSetUpAndRestored) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  use_printer("fault = offline\n");
  const std::string path = make_spool(dir(), 10);
  struct Case {
    const char* key;
    int status;
  };
  const Case cases[] = {{"Space", 1}, {"C-c", 128 + SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The shell outlives Ctrl+C (a trap is reset to the default in pxsend).
    TmuxSession t("trap : INT; " + pxsend_path() + " " + path + "; s=$?; stty -a | tr ' ;' '\\n\\n' | "
                  "grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ' '; (exit $s)",
                  {"SVC_PRINTER_DIR=" + dir(), "SVC_PAUSE_SCALE=0"});
    ASSERT_TRUE(t.wait_for("[MByte]"));
    t.type("ab");  // swallowed, not echoed
    t.keys(c.key);
    EXPECT_EQ(t.wait_exit(), c.status);
    EXPECT_NE(t.screen().find("icanon echo"), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("ab"), std::string::npos) << t.screen();
  }
  EXPECT_EQ(captured(), "");
}

}  // namespace
