// The built svcctl as a script runs it: what it prints, its exit status
// when the link gives up (through the program's own way out), and the
// service record it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>
#include <sstream>
#include <string>

#include "flow/e2e_boot.h"
#include "platform/signal_guard.h"
#include "testing/run_program.h"
#include "testing/test_printer.h"
#include "testing/tmux_session.h"
#include "platform/shell.h"

namespace {

// svcctl on the printer in `dir`; its out holds standard output and error.
ProgramRun svcctl(const std::string& dir, const std::string& args, const std::string& env = "") {
  return run_program("SVC_PRINTER_DIR='" + dir + "' SVC_PAUSE_SCALE=0 " + env + " '" SVC_BIN_DIR "/svcctl' " +
                     args + " 2>&1");
}

void conf(const std::string& dir, const std::string& text) {
  std::ofstream(dir + "/printer.conf") << "model = B\n" << text;
}

TEST(SvcctlProgram, SaysWhatItFoundAndEndsWithItsStatus) {
  struct Case {
    const char* conf;
    const char* args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"", "status", 0, "busy             no\nacknowledge      no\npaper out        no\nselected         yes\n"},
      {"fault = busy\n", "status", 0, "busy             yes\n"},
      {"fault = offline\n", "status", 0, "selected         no\n"},
      {"", "identify", 0, "MDL    TINTA 9600\nCLS    PRINTER\nmodel  B (Vireon TINTA 9600)\n"},
      {"", "counter", 0, "Counter Value (dec) = 12000\nMaximun is 76,000 points.\n"},
      {"fault = no-reply-data\n", "identify", 1, "svcctl: printer link: Printer is not Ready.\n"},
      {"fault = ack-stays-high-first\n", "--model B eeprom dump", 1,
       "svcctl: the dump stopped after 0 of 256 bytes; no dump written\nsvcctl: printer link: Fail ACK Not Low"},
      {"", "--version", 0, "svcctl 3.1"},
      {"", "--help", 0, "usage: svcctl"},
      {"", "eeprom", 2, "svcctl: eeprom needs a command: read, dump, diff or restore\nusage: svcctl "},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    conf(dir.path, c.conf);
    const ProgramRun r = svcctl(dir.path, c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }

  // A printer kept at a fault by its printer.conf is named in the failure,
  // and in nothing that succeeds.
  conf(dir.path, "fault = offline\n");
  const ProgramRun offline = svcctl(dir.path, "identify");
  EXPECT_EQ(offline.status, 1);
  EXPECT_NE(offline.out.find("svcctl: printer link: The printer did not become ready within 7 minutes.\n"
                             "svcctl: the virtual printer in " + dir.path +
                             " is set offline (fault = offline in printer.conf)\n"),
            std::string::npos)
      << offline.out;
  conf(dir.path, "fault = none\n");
  EXPECT_EQ(svcctl(dir.path, "identify").out.find("is set"), std::string::npos);
}

// Every signal that ends a process from outside is met as Ctrl+C is: the
// read in flight finishes, svcctl says how far the dump got, writes no
// dump, and ends with 128 + the signal (not killed by it).  The dumps run at
// a hundredth of their pauses, all at once, each on a printer of its own;
// each signal is sent once its dump has said it read the first 16 bytes.
TEST(SvcctlProgram, EveryTerminatingSignalStopsADumpAndSaysHowFarItGot) {
  const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};
  struct Run {
    int sig = 0;
    ScratchDir dir;
    pid_t pid = -1;
    std::string err() const {
      std::ifstream in(dir.path + "/err");
      return std::string(std::istreambuf_iterator<char>(in), {});
    }
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (int sig : signals) {
    auto run = std::make_unique<Run>();
    run->sig = sig;
    run->pid = fork();
    if (run->pid == 0) {
      const std::string dir = run->dir.path;
      const int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || dup2(err, STDERR_FILENO) < 0 || chdir(dir.c_str()) != 0) _exit(127);
      setenv("SVC_PRINTER_DIR", dir.c_str(), 1);
      setenv("SVC_PAUSE_SCALE", "0.01", 1);
      execl(SVC_BIN_DIR "/svcctl", "svcctl", "eeprom", "dump", "-o", "dump.txt", static_cast<char*>(nullptr));
      exec_failed(SVC_BIN_DIR "/svcctl");
    }
    ASSERT_GT(run->pid, 0);
    runs.push_back(std::move(run));
  }
  for (auto& run : runs) {
    SCOPED_TRACE(signal_name(run->sig));
    wait_until([&] { return run->err().find("(16 of 256)") != std::string::npos; }, 30000, 10);
    kill(run->pid, run->sig);
  }
  for (auto& run : runs) {
    SCOPED_TRACE(signal_name(run->sig));
    int raw = 0;
    EXPECT_EQ(waitpid(run->pid, &raw, 0), run->pid);
    const std::string err = run->err();
    EXPECT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw) << "\n" << err;
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 128 + run->sig) << err;
    EXPECT_NE(err.find(" of 256 bytes; no dump written\n"), std::string::npos) << err;
    EXPECT_FALSE(std::ifstream(run->dir.path + "/dump.txt").good());
  }
}

// A restore is a success only when every byte took and the printer kept
// it: an EEPROM that acknowledges writes but keeps its old bytes, and a
// printer whose state cannot be saved at the end, both end it with 1.
TEST(SvcctlProgram, ARestoreThatDidNotStickIsNoSuccess) {
  struct Case {
    const char* fault;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"none", 0, "EEPROM write 0x1D := 0xFE  verified\n"},
      {"write-not-kept", 1, "EEPROM write 0x1D := 0xFE  reads back 0x05\nsvcctl: 1 of 1 writes did not take\n"},
      {"save-fails-at-close", 1, "svcctl: the virtual printer's state was not kept: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ScratchDir dir;
    conf(dir.path, "");
    const std::string dump = "'" + dir.path + "/before.txt'";
    ASSERT_EQ(svcctl(dir.path, "eeprom dump -o " + dump).status, 0);
    ASSERT_EQ(run_program("SVC_PRINTER_DIR='" + dir.path + "' '" SVC_BIN_DIR "/vprinter' set 0x1D 5").status, 0);
    conf(dir.path, std::string("fault = ") + c.fault + "\n");
    const ProgramRun r = svcctl(dir.path, "eeprom restore " + dump);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

TEST(SvcctlProgram, RecordsEveryCommandAndReplyUnderItsName) {
  ScratchDir dir;
  conf(dir.path, "");
  const std::string record = dir.path + "/record";
  ASSERT_EQ(svcctl(dir.path, "eeprom read gap200", "SVC_RECORD='" + record + "'").status, 0);
  std::ifstream in(record);
  std::string words;
  for (std::string line; std::getline(in, line);) {
    // "2026-12-22T08:30:01.123Z svcctl ..."
    ASSERT_GT(line.size(), 25u) << line;
    EXPECT_EQ(line.substr(10, 1) + line.substr(13, 1) + line.substr(23, 2), "T:Z ") << line;
    words += line.substr(25) + "\n";
  }
  const std::string start = "svcctl session start: svcctl 3.1.0; user ";
  ASSERT_EQ(words.rfind(start, 0), 0u) << words;
  EXPECT_EQ(words.substr(words.find('\n') + 1),
            "svcctl ID request\n"
            "svcctl ID reply: MFG:ORMEK;CMD:BDC;MDL:TINTA 9600;CLS:PRINTER;\n"
            "svcctl model: B (Vireon TINTA 9600), from the ID reply\n"
            "svcctl prepare\n"
            "svcctl EEPROM read 0x1D = 0xFE (head gap 200 CPS -2)\n"
            "svcctl session end: exit status 0; completed\n");
  EXPECT_NE(words.find("; command eeprom read gap200; virtual printer " + dir.path + " (model B)\n"),
            std::string::npos) << words;
}

// A technician backs up, chooses a destination in svcprog, and undoes it
// with a restore: the EEPROM is as before, and the record has both.
TEST(SvcctlProgram, UndoesADestinationChosenInSvcprog) {
  if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  ScratchDir dir;
  conf(dir.path, "");
  const std::string record = "SVC_RECORD='" + dir.path + "/record'";
  ASSERT_EQ(svcctl(dir.path, "eeprom dump -o '" + dir.path + "/before.txt'", record).status, 0);
  const auto before = read_file_bytes(dir.path + "/eeprom.bin");
  {
    TmuxSession t(svcprog_path(), {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0",
                                   "SVC_RECORD=" + dir.path + "/record"});
    ASSERT_TRUE(t.wait_for("Please select the model name."));
    t.keys("Down Enter");
    ASSERT_TRUE(t.wait_for("Select the destination."));
    t.keys("Enter");  // "Japan"
    ASSERT_TRUE(t.wait_for("Perform (Boot this PROGRAM)"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("SERVICE ITEMS"));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("This Service Program is completed."));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for("exit=0"));
  }
  ASSERT_NE(read_file_bytes(dir.path + "/eeprom.bin"), before);
  const ProgramRun restore = svcctl(dir.path, "eeprom restore '" + dir.path + "/before.txt'", record);
  ASSERT_EQ(restore.status, 0) << restore.out;
  EXPECT_EQ(read_file_bytes(dir.path + "/eeprom.bin"), before);

  std::ifstream in(dir.path + "/record");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(" svcprog EEPROM write 0x03 := 0x01 (destination setting 0x03) stored\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(" svcctl EEPROM write 0x03 := 0x00 (destination setting 0x03) stored\n"), std::string::npos) << text.str();
}

}  // namespace

namespace {

// SVC_RECORD naming a FIFO that nobody reads: both programs go on at once,
// saying so in one line, and wait on nothing.
TEST(ServiceRecordProgram, AFifoIsRefusedWithoutWaitingOnIt) {
  ScratchDir dir;
  conf(dir.path, "");
  const std::string fifo = dir.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ProgramRun r = svcctl(dir.path, "status", "SVC_RECORD='" + fifo + "' timeout 20");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("svcctl: service record " + fifo + ": not a regular file; refused; the service goes on without it\n"),
            std::string::npos) << r.out;
  if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  TmuxSession t(svcprog_path(), {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0", "SVC_RECORD=" + fifo});
  EXPECT_TRUE(t.wait_for("Please select the model name.")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("This Service Program is completed."));
  t.keys("Escape");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_NE(t.screen().find("service record " + fifo + ": not a regular file"), std::string::npos) << t.screen();
}

// svcprog's own file in the records directory, ended by a signal at the
// model list: its last line says so, with the status the shell saw.
TEST(ServiceRecordProgram, ASvcprogSessionEndedByASignalSaysSoInItsLastLine) {
  if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  ScratchDir dir;
  conf(dir.path, "");
  const std::string pid_file = dir.path + "/svcprog.pid";
  TmuxSession t("sh -c 'echo $$ >" + pid_file + "; exec " + svcprog_path() + "'",
                {"SVC_PRINTER_DIR=" + dir.path, "SVC_PAUSE_SCALE=0", "XDG_STATE_HOME=" + dir.path + "/state"});
  ASSERT_TRUE(t.wait_for("Please select the model name.")) << t.screen();
  const std::vector<uint8_t> pid = read_file_bytes(pid_file);
  ASSERT_FALSE(pid.empty());
  kill(std::atoi(std::string(pid.begin(), pid.end()).c_str()), SIGTERM);
  EXPECT_EQ(t.wait_exit(), 128 + SIGTERM);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path + "/state/svcprog/records"))
    files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("Z-svcprog.txt"), std::string::npos) << files[0];
  std::ifstream in(files[0]);
  std::string line, last;
  std::getline(in, line);
  EXPECT_NE(line.find(" svcprog session start: svcprog 3.1.0; user "), std::string::npos) << line;
  EXPECT_NE(line.find("; virtual printer " + dir.path + " (model B)"), std::string::npos) << line;
  for (std::string l; std::getline(in, l);) last = l;
  EXPECT_NE(last.find(" svcprog session end: exit status 143; ended by signal 15 (SIGTERM)"), std::string::npos)
      << last;
}

// What bash completion offers for a command line typed so far (the last
// word being completed), through the completion file as installed.
std::string completions(const std::string& program, const std::string& line) {
  const std::string file = SVC_BIN_DIR "/../share/bash-completion/completions/" + program;
  const std::string script = "source '" + file + "'; read -ra COMP_WORDS <<< \"$LINE\"; " +
                             "[[ $LINE == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " +
                             "_" + (program == "ppdev-model" ? std::string("ppdev_model") : program) +
                             "; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  const std::string command = "LINE='" + line + "' bash -c '" + [&] {
    std::string quoted;
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted;
  }() + "' 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buffer[4096];
  for (size_t n; p && (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  if (p) pclose(p);
  return out;
}

TEST(BashCompletion, OffersCommandsOptionsFieldNamesGroupsAndModels) {
  struct Case {
    const char* program;
    const char* line;
    const char* offers;
  };
  const Case cases[] = {
      {"svcctl", "svcctl ", "counter\neeprom\nidentify\nreport\nstatus\n"},
      {"svcctl", "svcctl eeprom re", "read\nrestore\n"},
      {"svcctl", "svcctl --model B eeprom read gap", "gap100\ngap200\n"},
      {"svcctl", "svcctl eeprom read counter", "counter1\ncounter2\ncounter3\n"},
      {"svcctl", "svcctl --model ", "A\nB\n"},
      {"svcctl", "svcctl eeprom restore before.txt --only counter,he", "counter,head-ids\n"},
      {"svcctl", "svcctl eeprom restore before.txt --d", "--dry-run\n"},
      {"vprinter", "vprinter set asf", "asfleft\nasfmax\nasfmin\nasfright\n"},
      {"vprinter", "vprinter render --paper ", "A3\nA4\nB4\n"},
      {"vprinter", "vprinter t", "trace\ntrain\n"},
      {"vprinter", "vprinter v", "view\n"},
      {"vprinter", "vprinter view --t", "--terminal\n"},
      {"vprinter", "vprinter view 3 --region ", "auto\n"},
      {"svcprog", "svcprog --p", "--port\n--printer-dir\n"},
      {"pxsend", "pxsend --h", "--help\n"},
      {"ppdev-model", "ppdev-model --fault held", "held-by-lp\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(completions(c.program, c.line), c.offers) << c.line;
}

}  // namespace
