// The built pxsend against the virtual printer: its console output, its exit
// status and the bytes the printer captured, with standard input on a pipe
// or a file and, for the keys and the terminal handling, in a real terminal.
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

#include "testing/test_printer.h"
#include "testing/tmux_session.h"
#include "platform/shell.h"

namespace {

const std::string SCALE = "    *5   *10  *15  *20  *25  *30  *40  *45  *50[MByte]\n";

std::string pxsend_path() { return std::string(SVC_BIN_DIR) + "/pxsend"; }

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
    exec_failed(program.c_str());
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
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), out, read_file_text(c.err_path)};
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
    EXPECT_EQ(captured(), read_file_text(path));
  }
}

// Standard input that is not a terminal is data, never keys: a Space in it
// stops nothing and none of it is consumed, whether it is a pipe, a file, or
// the file being sent.
TEST_F(PxsendTest, InputThatIsNotATerminalIsNeverRead) {
  const std::string path = make_spool(dir(), 5000);
  const std::string data = read_file_text(path);
  struct Case {
    const char* what;
    std::string command;  // run by /bin/sh in the state directory
    std::string sent;     // what the printer captured
    std::string left;     // what was left on standard input afterwards
  };
  const std::string px = pxsend_path() + " ";
  const Case cases[] = {
      {"Space bytes on a pipe", "printf ' x ' | { " + px + "page.spl >/dev/null; cat >left.txt; }", data,
       " x "},
      {"Space bytes in a file", "printf '  ' >keys.txt; { " + px + "page.spl >/dev/null; cat >left.txt; } <keys.txt",
       data, "  "},
      {"the file sent is standard input", px + "/dev/stdin <page.spl >/dev/null; : >left.txt", data, ""},
      {"a loop reading names from a pipe",
       "printf 'page.spl\\npage.spl\\n' | while read f; do " + px + "\"$f\" >/dev/null || exit 1; done; : >left.txt",
       data + data, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forget_capture();
    const std::string command = "cd '" + dir() + "' && SVC_PRINTER_DIR=. " + c.command;
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(captured() == c.sent) << captured().size() << " bytes captured of " << c.sent.size();
    EXPECT_EQ(read_file_text(dir() + "/left.txt"), c.left);
  }
}

TEST_F(PxsendTest, CommandLineAndFileErrors) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // standard error (its start, with `env`)
  };
  const std::string dir = this->dir();
  const std::string file = make_spool(dir, 10);
  const std::string fifo = dir + "/fifo.spl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string try_help = "Try 'pxsend --help' for more information.\n";
  const Case cases[] = {
      {{}, {}, 1, "Usage : pxsend filename\n", ""},
      {{file, file}, {}, 1, "Usage : pxsend filename\n", ""},
      {{"--help"}, {}, 0, "Usage : pxsend filename\n\nSends the file", ""},
      {{"-h"}, {}, 0, "Usage : pxsend filename\n\nSends the file", ""},
      {{"--version"}, {}, 0, "pxsend ", ""},
      {{"-x", file}, {}, 2, "", "pxsend: unknown option '-x'\n" + try_help},
      {{"--fast", file}, {}, 2, "", "pxsend: unknown option '--fast'\n" + try_help},
      {{"--", "--help"}, {}, 1, "cannot open file --help\n",
       "pxsend: --help: No such file or directory\n"},
      {{dir + "/missing.spl"}, {}, 1, "cannot open file " + dir + "/missing.spl\n",
       "pxsend: " + dir + "/missing.spl: No such file or directory\n"},
      // Refused before the size line: neither has a size to announce.
      {{dir}, {}, 1, "cannot open file " + dir + "\n", "pxsend: " + dir + ": Is a directory\n"},
      {{fifo}, {}, 1, "cannot open file " + fifo + "\n", "pxsend: " + fifo + ": not a regular file\n"},
      {{file}, {"SVC_PORT=/dev/null/parport"}, 2, "", "pxsend: SVC_PORT=/dev/null/parport"},
      {{file}, {"SVC_PORT=lpt1"}, 2, "", "pxsend: SVC_PORT=lpt1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.args.empty() ? "" : c.args[0]) + " " + c.out + c.err);
    const Result r = run(c.args, "", c.env);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    if (c.status != 0) {
      EXPECT_EQ(r.out.size(), c.out.size()) << r.out;
    }
    if (c.env.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {  // the port's reason, on one line
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
  }
  EXPECT_EQ(captured(), "");
}

// A sparse file past 2 GiB: its size and marks in full; SIGTERM once the
// header is out keeps the test short.
TEST_F(PxsendTest, FileOfTwoGigabytesIsCountedInFull) {
  const std::string path = dir() + "/big.spl";
  const long size = 2L * 1024 * 1024 * 1024 + 1;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
  Child c = start({path});
  std::string out;
  read_until(c, &out, header(size, 2049));
  kill(c.pid, SIGTERM);
  const Result r = finish(c, out);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.out.substr(0, header(size, 2049).size()), header(size, 2049));
  EXPECT_EQ(captured(), std::string(captured().size(), '\0'));
}

// A printer that never takes a byte: after a few seconds one line says what
// its status lines show, on standard output below the marks and on standard
// error (not a terminal here); the wait goes on until a signal ends it.
TEST_F(PxsendTest, WaitForAPrinterThatTakesNothingIsExplained) {
  struct Case {
    const char* conf;
    const char* says;
  };
  const Case cases[] = {
      {"fault = offline\n", "The printer is offline; waiting for it (Space stops the transfer)."},
      {"fault = busy\n", "The printer is busy; waiting for it (Space stops the transfer)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    use_printer(c.conf);
    const std::string path = make_spool(dir(), 10);
    Child child = start({path});  // its standard input stays open and silent
    std::string out;
    const std::string expected = header(10, 1) + "\n" + c.says + "\n";
    read_until(child, &out, expected);
    kill(child.pid, SIGTERM);
    const Result term = finish(child, out);
    EXPECT_EQ(term.status, 128 + SIGTERM);
    EXPECT_EQ(term.out, expected);
    EXPECT_EQ(term.err, std::string("pxsend: ") + c.says + "\n");
    EXPECT_EQ(captured(), "");
  }
}

// Every signal that ends a process by default: status 128 + its number,
// and the printer keeps what it took.
TEST_F(PxsendTest, EverySignalEndsWith128PlusItsNumber) {
  // Signalled after the first megabyte's mark: the capture is the file's
  // start, at least that megabyte, and no byte of it lost.
  const std::string big = make_spool(dir(), 16 * 1048576L);
  Child sending = start({big});
  std::string so_far;
  read_until(sending, &so_far, header(16 * 1048576L, 16) + "*");
  kill(sending.pid, SIGTERM);
  EXPECT_EQ(finish(sending, so_far).status, 128 + SIGTERM);
  const std::string took = captured();
  EXPECT_GE(took.size(), 1048576u);
  EXPECT_LT(took.size(), 16 * 1048576u);
  EXPECT_TRUE(read_file_text(big).compare(0, took.size(), took) == 0) << "the capture is the file's start";

  // A file size limit met by the printer's capture is a full disk, not a
  // signal from outside: what was lost is said, and the status is 1.
  forget_capture();
  const std::string limited = "ulimit -f 200; SVC_PRINTER_DIR='" + dir() + "' " + pxsend_path() + " '" +
                              make_spool(dir(), 1048576) + "' >/dev/null 2>'" + dir() + "/err'; s=$?; grep -q " +
                              "'printer took are lost' '" + dir() + "/err' && exit $s";
  EXPECT_EQ(WEXITSTATUS(std::system(limited.c_str())), 1);
  // So is a page past the limit: 60 full lines of text are 5 KB of capture
  // and over 100 KB of page.
  forget_capture();
  std::string lines;
  for (int row = 0; row < 60; row++) {
    for (int i = 0; i < 80; i++) lines += static_cast<char>('!' + (i * 7 + row) % 94);
    lines += "\r\n";
  }
  const std::string text = dir() + "/lines.spl";
  std::ofstream(text, std::ios::binary) << lines;
  const std::string page_limited = "ulimit -f 20; SVC_PRINTER_DIR='" + dir() + "' " + pxsend_path() + " '" + text +
                                   "' >/dev/null 2>'" + dir() + "/err'; s=$?; grep -q 'page lost' '" + dir() +
                                   "/err' && exit $s";
  EXPECT_EQ(WEXITSTATUS(std::system(page_limited.c_str())), 1);

  use_printer("fault = offline\n");
  const std::string path = make_spool(dir(), 10);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    Child c = start({path});
    std::string out;
    read_until(c, &out, header(10, 1));
    kill(c.pid, sig);
    const Result r = finish(c, out);
    EXPECT_EQ(r.status, 128 + sig);
  }
}

// In a terminal: Space counts without Enter and is not echoed, and the
// terminal has its line editing and echo back however pxsend ends: Space,
// the keys that raise signals, and every signal sent from elsewhere,
// abort included.
TEST_F(PxsendTest, TerminalIsSetUpAndRestored) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  use_printer("fault = offline\n");
  const std::string path = make_spool(dir(), 10);
  const std::string pid_file = dir() + "/pxsend.pid";
  struct Case {
    const char* key;  // typed, or nullptr: `sig` is sent with kill
    int sig;
    int status;
  };
  const Case cases[] = {
      {"Space", 0, 1},           {"C-c", SIGINT, 128 + SIGINT},     {"C-\\\\", SIGQUIT, 128 + SIGQUIT},
      {nullptr, SIGHUP, 0},      {nullptr, SIGTERM, 0},             {nullptr, SIGPIPE, 0},
      {nullptr, SIGXFSZ, 0},     {nullptr, SIGUSR1, 0},             {nullptr, SIGUSR2, 0},
      {nullptr, SIGALRM, 0},     {nullptr, SIGABRT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? c.key : strsignal(c.sig));
    std::remove(pid_file.c_str());
    // The shell outlives Ctrl+C and Ctrl+\ (a trap is reset to the default
    // in pxsend); the inner shell leaves pxsend's pid behind.
    TmuxSession t("ulimit -c 0; trap : INT QUIT; sh -c 'echo $$ >" + pid_file + "; exec " + pxsend_path() +
                      " " + path + "'; s=$?; stty -a | tr ' ;' '\\n\\n' | "
                      "grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ' '; (exit $s)",
                  {"SVC_PRINTER_DIR=" + dir(), "SVC_PAUSE_SCALE=0"});
    ASSERT_TRUE(t.wait_for("[MByte]"));
    if (c.key) {
      // Swallowed, not echoed.  (Only before a key: a signal could overtake
      // typed keys, which the restored terminal would then echo.)
      t.type("ab");
      t.keys(c.key);
    } else {
      const pid_t pid = std::atoi(read_file_text(pid_file).c_str());
      ASSERT_GT(pid, 0);
      kill(pid, c.sig);
    }
    EXPECT_EQ(t.wait_exit(), c.status ? c.status : 128 + c.sig);
    EXPECT_NE(t.screen().find("icanon echo"), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("ab"), std::string::npos) << t.screen();
  }
  EXPECT_EQ(captured(), "");
}

// Ctrl+Z in an interactive shell: while pxsend is stopped the terminal is
// the user's again (canonical, echo); taken up again with fg, the sender
// swallows keys unechoed and Space still stops it.  The shell is dash,
// which (unlike bash) leaves the terminal as the stopped job left it.
TEST_F(PxsendTest, StoppedWithCtrlZItGivesTheTerminalBack) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  use_printer("fault = offline\n");
  const std::string path = make_spool(dir(), 10);
  TmuxSession t("ENV= dash -i",
                {"SVC_PRINTER_DIR=" + dir(), "SVC_PAUSE_SCALE=0", "PS1=PROMPT:"});
  const std::string modes =
      "stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ' '; echo\r";
  ASSERT_TRUE(t.wait_for("PROMPT:")) << t.screen();
  t.type(pxsend_path() + " " + path + "\r");
  ASSERT_TRUE(t.wait_for("[MByte]")) << t.screen();
  t.keys("C-z");
  ASSERT_TRUE(t.wait_for("Stopped")) << t.screen();
  t.type(modes);
  ASSERT_TRUE(t.wait_for("\nicanon echo\n")) << t.screen();
  t.type("fg\r");
  ASSERT_TRUE(t.wait_for(path + "\n")) << t.screen();  // the shell names the job it continues
  t.type("ab");
  t.keys("Space");
  t.type("echo status=$?\r");
  ASSERT_TRUE(t.wait_for("status=1")) << t.screen();
  EXPECT_EQ(t.screen().find("ab"), std::string::npos) << t.screen();
  t.type(modes);
  ASSERT_TRUE(t.wait_for("status=1\nPROMPT:stty -a")) << t.screen();
  ASSERT_TRUE(t.wait_for("\nicanon echo\nPROMPT:")) << t.screen();
  EXPECT_EQ(t.screen().find("\n-icanon"), std::string::npos) << t.screen();
}

}  // namespace
