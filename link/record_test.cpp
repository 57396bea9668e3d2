// The service record: a file of its own per session by default, another
// when named, none when off; refused without blocking when it is no regular
// file, a failure said once; and the words of its lines: bytes decoded by
// their field, values that span bytes told whole, and every change marked
// stored, series or not taken.
#include "link/record.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/model_table.h"
#include "platform/port.h"
#include "testing/test_printer.h"
#include "wire/command_codes.h"

namespace {

constexpr int64_t START = 1798272000000;  // 2026-12-26T08:00:00.000Z
const char* const STAMP = "2026-12-26T08:00:00.000Z ";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// SVC_RECORD and XDG_STATE_HOME as a case wants them, put back afterwards.
struct RecordEnv {
  explicit RecordEnv(const char* record, const std::string& state = "")
      : state_home(std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "") {
    if (record)
      setenv("SVC_RECORD", record, 1);
    else
      unsetenv("SVC_RECORD");
    if (!state.empty()) setenv("XDG_STATE_HOME", state.c_str(), 1);
    record_set_start_time(START);
    ModelCode = MODEL_B;
    // No port, whatever an earlier test of this process left in use: the
    // session lines name the port when there is one.
    port_close();
  }
  ~RecordEnv() {
    record_stop();
    record_set_start_time(0);
    unsetenv("SVC_RECORD");
    if (state_home.empty())
      unsetenv("XDG_STATE_HOME");
    else
      setenv("XDG_STATE_HOME", state_home.c_str(), 1);
    ModelCode = MODEL_NONE;
  }
  std::string state_home;  // the test process's own (testing/test_home.cpp)
};

TEST(ServiceRecord, EachSessionHasAPrivateFileNamedByItsStartUnlessNamedOrOff) {
  ScratchDir dir;
  {
    RecordEnv env(nullptr, dir.path + "/state");
    record_start("svcctl", "eeprom read gap200");
    record_end(0, nullptr);
    record_start("svcctl", "counter");  // the same millisecond: a second file
    record_end(0, nullptr);
  }
  const std::string records = dir.path + "/state/svcprog/records";
  const std::string first = records + "/2026-12-26T08-00-00.000Z-svcctl.txt";
  const std::string second = records + "/2026-12-26T08-00-00.000Z-svcctl-" + std::to_string(getpid()) + ".txt";
  const std::vector<std::string> lines = lines_of(read_file_text(first));
  ASSERT_EQ(lines.size(), 2u) << read_file_text(first);
  EXPECT_EQ(lines[0].rfind(std::string(STAMP) + "svcctl session start: svcctl 3.1.0; user ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("; host "), std::string::npos);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 28), "; command eeprom read gap200");
  EXPECT_EQ(lines[1], std::string(STAMP) + "svcctl session end: exit status 0; completed");
  EXPECT_NE(read_file_text(second).find("; command counter\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(records.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A file named: sessions append to it.  Off: nothing anywhere.
  const std::string named = dir.path + "/named";
  {
    RecordEnv env(named.c_str(), dir.path + "/state");
    record_start("svcctl");
    record_end(0, nullptr);
    record_start("svcprog");
    record_end(0, nullptr);
  }
  EXPECT_EQ(lines_of(read_file_text(named)).size(), 4u);
  {
    RecordEnv env("off", dir.path + "/off");
    record_start("svcctl");
    EXPECT_FALSE(record_on());
    record_line("reset");
  }
  EXPECT_FALSE(std::ifstream(dir.path + "/off/svcprog/records").good());
}

// The files in `dir` and the session start lines in each.
std::vector<std::pair<std::string, int>> sessions_per_file(const std::string& dir) {
  std::vector<std::pair<std::string, int>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    int starts = 0;
    for (const std::string& line : lines_of(read_file_text(entry.path())))
      starts += line.find(" session start: ") != std::string::npos;
    files.emplace_back(entry.path().filename().string(), starts);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Sessions that start in one millisecond each get a file of their own, made
// anew: more than two of one process, several processes at once, and a name
// something else already has (a link, here) is passed over, not followed.
TEST(ServiceRecord, SessionsOfOneMillisecondNeverShareAFile) {
  ScratchDir dir;
  const std::string records = dir.path + "/state/svcprog/records";
  const std::string pid = std::to_string(getpid());
  const std::string base = "2026-12-26T08-00-00.000Z-svcctl";
  {
    RecordEnv env(nullptr, dir.path + "/state");
    for (int i = 0; i < 3; i++) {
      record_start("svcctl");
      record_end(0, nullptr);
    }
    ASSERT_EQ(symlink((dir.path + "/elsewhere").c_str(), (records + "/" + base + "-" + pid + "-3.txt").c_str()), 0);
    for (int i = 0; i < 2; i++) {
      record_start("svcctl");
      record_end(0, nullptr);
    }
  }
  using Files = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(sessions_per_file(records),
            (Files{{base + "-" + pid + "-2.txt", 1}, {base + "-" + pid + "-3.txt", 0},
                   {base + "-" + pid + "-4.txt", 1}, {base + "-" + pid + "-5.txt", 1},
                   {base + "-" + pid + ".txt", 1}, {base + ".txt", 1}}));
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/elsewhere"));

  // Processes let go together, all in the same millisecond.
  constexpr int RACERS = 8;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> racers;
  for (int i = 0; i < RACERS; i++) {
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) < 0) _exit(2);  // the end of the pipe: all start at once
      setenv("XDG_STATE_HOME", (dir.path + "/race").c_str(), 1);
      unsetenv("SVC_RECORD");
      record_set_start_time(START);
      record_start("svcctl");
      record_end(0, nullptr);
      _exit(record_path().empty() ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    racers.push_back(child);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t child : racers) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
  }
  const Files raced = sessions_per_file(dir.path + "/race/svcprog/records");
  EXPECT_EQ(raced.size(), size_t(RACERS));
  for (const auto& [name, starts] : raced) EXPECT_EQ(starts, 1) << name;
}

TEST(ServiceRecord, WhatIsNoRegularFileOrCannotBeWrittenIsSaidOnceAndStopsNothing) {
  ScratchDir dir;
  const std::string target = dir.path + "/elsewhere";
  const std::string link = dir.path + "/link";
  const std::string fifo = dir.path + "/fifo";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* says;
    rlim_t file_limit;
  };
  const Case cases[] = {
      {link, "a symbolic link where a state file should be; refused", RLIM_INFINITY},
      {fifo, "not a regular file", RLIM_INFINITY},  // no reader: opening it would block
      {"/dev/null", "not a regular file", RLIM_INFINITY},
      {dir.path, "cannot open: Is a directory", RLIM_INFINITY},
      {dir.path + "/no/such/dir/record", "cannot open: No such file", RLIM_INFINITY},
      // ulimit -f, with the record at the limit already (what is said
      // goes to a file of the test's, under the same limit, from 0).
      {dir.path + "/limited", "cannot append: File too large", 400},
  };
  std::ofstream(dir.path + "/limited") << std::string(400, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStderr();
    {
      RecordEnv env(c.path.c_str());
      rlimit old{};
      getrlimit(RLIMIT_FSIZE, &old);
      rlimit limit = old;
      limit.rlim_cur = c.file_limit;
      setrlimit(RLIMIT_FSIZE, &limit);
      record_start("svcctl");
      record_line("reset");
      record_line("prepare");
      setrlimit(RLIMIT_FSIZE, &old);
      EXPECT_FALSE(record_on());
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("svcctl: service record " + c.path + ": " + c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("service record", said.find("service record") + 1), std::string::npos) << said;
  }
  EXPECT_FALSE(std::ifstream(target).good());
}

// The lines a session wrote after its start line.
struct Words {
  ScratchDir dir;
  std::string path = dir.path + "/record";
  RecordEnv env{path.c_str()};
  Words() { record_start("svcprog"); }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const std::string& line : lines_of(read_file_text(path)))
      if (line.find(" session start: ") == std::string::npos) out.push_back(line.substr(33));
    return out;
  }
};

void write(uint8_t address, uint8_t value) {
  const uint8_t p[2] = {address, value};
  record_command(CMD_EEPROM_WRITE, p, 2);
}

void set_gap(uint8_t selector, int value) {
  const uint8_t p[3] = {selector, static_cast<uint8_t>(value), static_cast<uint8_t>(value < 0 ? 0xFF : 0)};
  record_command(CMD_GAP_ADJUST, p, 3);
}

TEST(ServiceRecord, TellsEachByteAsItsFieldAndMarksWhatIsKeptAndWhatIsASeries) {
  Words w;
  record_printer_model('B', "from the device");
  write(0x1D, 0xF7);
  write(0x4A, 0x39);
  write(0x28, 0x08);
  write(0xB0, 0x01);  // no field there
  set_gap(1, 2);
  {
    const RecordSeries series;
    set_gap(1, 1);
    set_gap(1, 3);
    record_pattern("head gap 200 CPS", 3);
    record_series_back();
    set_gap(1, 2);
  }
  set_gap(2, -1);
  record_eeprom_read(0x1C, 0xFF);
  EXPECT_EQ(w.lines(), (std::vector<std::string>{
                           "printer model: B (Vireon TINTA 9600), from the device",
                           "EEPROM write 0x1D := 0xF7 (head gap 200 CPS -9) stored",
                           "EEPROM write 0x4A := 0x39 (model-number text, character 1 '9') stored",
                           "EEPROM write 0x28 := 0x08 (destination setting 0x28) stored",
                           "EEPROM write 0xB0 := 0x01 stored",
                           "set head gap 200 CPS to +2 stored",
                           "set head gap 200 CPS to +1 series",
                           "set head gap 200 CPS to +3 series",
                           "check pattern: head gap 200 CPS +3",
                           "set head gap 200 CPS to +2 series, back to the present value",
                           "set head gap 100 CPS to -1 stored",
                           "EEPROM read 0x1C = 0xFF (head gap 100 CPS -1)",
                       }));
}

TEST(ServiceRecord, TellsAValueThatSpansBytesWholeOnceAllItsBytesAreKnown) {
  Words w;
  // A head ID as the entry writes it, the counter as the check reads it,
  // the IDs as a dump reads them (both heads interleaved), the
  // model-number text as a destination writes it.
  write(0x08, 5);
  write(0x0C, 2);
  write(0x0A, 7);
  for (uint8_t a : {0x89, 0x8A, 0x8B}) record_eeprom_read(a, a == 0x8A ? 0x2E : a == 0x8B ? 0xE0 : 0);
  for (uint8_t a = 0x08; a <= 0x0D; a++) record_eeprom_read(a, a);
  const char text[5] = {'9', '6', '0', '0', 0};
  for (int i = 0; i < 5; i++) write(static_cast<uint8_t>(0x4A + i), static_cast<uint8_t>(text[i]));
  std::vector<std::string> whole;
  for (const std::string& line : w.lines())
    if (line.rfind("EEPROM", 0) != 0) whole.push_back(line);
  EXPECT_EQ(whole, (std::vector<std::string>{
                       "black head ID := 05207 stored",
                       "protect counter = 12000",
                       "black head ID = 081210",
                       "color head ID = 091311",
                       "model-number text := \"9600\" stored",
                   }));
  EXPECT_EQ(w.lines()[1], "EEPROM write 0x0C := 0x02 (black head ID, middle digit 2) stored");
  EXPECT_EQ(w.lines()[4], "EEPROM read 0x89 = 0x00 (protect counter, high byte 0)");
}

TEST(ServiceRecord, FramesOfTheOtherModelAreNotTakenOnceThePrinterIsKnown) {
  Words w;
  ModelCode = MODEL_A;  // chosen A; the printer says B only in its ID reply
  write(0x02, 0x00);
  write(0x4F, 0x00);
  record_reply("@BDC ST\r\nST:00;\x0C");
  record_reply("@BDC PS\r\nMFG:ORMEK;MDL:TINTA 9600;\x0C");
  record_reply("@BDC PS\r\nEE:1D03;\x0C");  // an EEPROM read's: told with its value
  write(0x08, 5);
  set_gap(1, 2);
  record_command(CMD_CLEAN_BLACK, nullptr, 0);
  record_command(CMD_PREPARE, nullptr, 0);  // carries no model: always taken
  record_end(1, " Printer is not Ready.\nthe virtual printer in /p is model B");
  EXPECT_EQ(w.lines(), (std::vector<std::string>{
                           "EEPROM write 0x02 := 0x00 (market destination byte) stored",
                           "EEPROM write 0x4F := 0x00 (destination setting 0x4F) stored",
                           "status reply: ST:00;",
                           "ID reply: MFG:ORMEK;MDL:TINTA 9600;",
                           "printer model: B (Vireon TINTA 9600), from the ID reply; the 2 frames of model A "
                           "sent before were not taken",
                           "EEPROM write 0x08 := 0x05 (black head ID, first pair 05) stored, not taken",
                           "set head gap 200 CPS to +2 stored, not taken",
                           "clean black head, not taken",
                           "prepare",
                           "session end: exit status 1; Printer is not Ready. the virtual printer in /p is model B",
                       }));
}

TEST(ServiceRecord, SaysHowTheSessionEnded) {
  struct Case {
    int status;
    const char* message;
    const char* says;
  };
  const Case cases[] = {
      {0, nullptr, "exit status 0; completed"},
      {143, "", "exit status 143; ended by signal 15 (SIGTERM)"},
      {129, nullptr, "exit status 129; ended by signal 1 (SIGHUP)"},
      {1, "svcprog: the terminal has gone away", "exit status 1; svcprog: the terminal has gone away"},
      {2, nullptr, "exit status 2; failed"},
  };
  for (const Case& c : cases) {
    Words w;
    record_end(c.status, c.message);
    record_line("after the end");  // goes nowhere
    EXPECT_EQ(w.lines(), std::vector<std::string>{std::string("session end: ") + c.says});
  }
}

}  // namespace
