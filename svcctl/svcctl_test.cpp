// svcctl against the virtual printer, in one process: a dump equal to the
// printer's EEPROM, a destination change undone by a restore that writes
// exactly the bytes that differ, a restore refused across models, stops on
// an interruption, a link failure's status, and the usage errors.
#include "svcctl/svcctl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/operations.h"
#include "adjust/head_gap.h"
#include "console/keys.h"
#include "flow/destination.h"
#include "link/forward.h"
#include "link/record.h"
#include "model/eeprom_fields.h"
#include "model/model_table.h"
#include "platform/clock.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"
#include "svcctl/dump_file.h"

namespace {

// svcctl with these arguments on the printer that is open; its exit status.
int svcctl(std::vector<std::string> args) {
  args.insert(args.begin(), "svcctl");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Scenario s;
  int status = 0;
  const int ended = s.run([&] { status = svcctl_main(static_cast<int>(args.size()), argv.data(), false); });
  return ended == Scenario::RETURNED ? status : ended;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

EepromDump dump_of(const std::string& path) {
  EepromDump dump;
  std::string error;
  EXPECT_TRUE(dump_parse(read_text(path), &dump, &error)) << error;
  return dump;
}

std::vector<uint8_t> bytes_of(const EepromDump& dump) { return {dump.bytes, dump.bytes + 256}; }

TEST(SvcctlDump, EqualsTheEepromAndNamesTheModelAndTheIdReply) {
  for (char model : {'A', 'B'}) {
    TestPrinter printer(model);
    const std::string file = printer.dir() + "/dump.txt";
    ASSERT_EQ(svcctl({"eeprom", "dump", "-o", file}), 0);
    printer.close();
    const EepromDump dump = dump_of(file);
    EXPECT_EQ(dump.model, model);
    EXPECT_EQ(bytes_of(dump), printer.eeprom());
    EXPECT_NE(dump.id.find(model == 'A' ? "MDL:TINTA 7410;" : "MDL:TINTA 9600;"), std::string::npos);
    // Each byte with the name of its field on this model only.
    const std::string text = read_text(file);
    EXPECT_NE(text.find("\n0x1D 0x"), std::string::npos);
    EXPECT_EQ(text.find(" 0x24 ") == std::string::npos, true);
    EXPECT_EQ(text.find("dest24") != std::string::npos, model == 'A');
    EXPECT_EQ(text.find("dest3f") != std::string::npos, model == 'B');
  }
}

// Where the dump would go is checked before the first EEPROM read: what is
// not a regular file, an existing dump without --force and a place that
// cannot take a file are refused with one line and status 2, nothing read,
// nothing at the target touched.
TEST(SvcctlDump, AnUnusableTargetIsRefusedBeforeAnythingIsRead) {
  setenv("SVC_RECORD", "off", 1);  // standard error holds the refusal alone
  TestPrinter printer('B');
  ScratchDir dir;
  const std::string d = dir.path;
  ASSERT_EQ(symlink("/proc/self/fd/1", (d + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
  std::ofstream(d + "/kept.txt") << "an older dump\n";
  ASSERT_EQ(mkdir((d + "/locked").c_str(), 0500), 0);
  struct Case {
    std::string target;
    std::vector<std::string> more;
    std::string line;
  };
  std::vector<Case> cases = {
      {"/dev/null", {}, "svcctl: /dev/null: a device; a dump is written only to a regular file\n"},
      {d + "/link", {"--force"}, "svcctl: " + d + "/link: a symbolic link; a dump is written only to a regular file\n"},
      {d + "/fifo", {}, "svcctl: " + d + "/fifo: a FIFO; a dump is written only to a regular file\n"},
      {d, {}, "svcctl: " + d + ": a directory; a dump is written only to a regular file\n"},
      {d + "/kept.txt", {}, "svcctl: " + d + "/kept.txt: exists; --force replaces it\n"},
      {d + "/none/dump.txt", {}, "svcctl: " + d + "/none: cannot write a dump there: No such file or directory\n"},
  };
  if (geteuid() != 0)  // root writes in any directory
    cases.push_back({d + "/locked/dump.txt", {}, "svcctl: " + d + "/locked: cannot write a dump there: Permission denied\n"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::vector<std::string> args = {"eeprom", "dump", "-o", c.target};
    args.insert(args.end(), c.more.begin(), c.more.end());
    testing::internal::CaptureStderr();
    const int status = svcctl(args);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(status, 2);
  }
  printer.close();
  EXPECT_TRUE(printer.params(CMD_EEPROM_READ).empty());
  EXPECT_EQ(read_text(d + "/kept.txt"), "an older dump\n");
  char target[64] = {};
  EXPECT_EQ(readlink((d + "/link").c_str(), target, sizeof target - 1), 15);
  EXPECT_STREQ(target, "/proc/self/fd/1");

  // --force replaces a dump with the printer's.
  printer.reopen();
  ASSERT_EQ(svcctl({"eeprom", "dump", "-o", d + "/kept.txt", "--force"}), 0);
  printer.close();
  EXPECT_EQ(bytes_of(dump_of(d + "/kept.txt")), printer.eeprom());
  unsetenv("SVC_RECORD");
}

// The (address, value) pairs of the EEPROM writes sent from frame `from` on.
std::vector<std::pair<int, int>> writes_from(const TestPrinter& printer, size_t from) {
  std::vector<std::pair<int, int>> writes;
  const auto params = printer.params(CMD_EEPROM_WRITE);
  for (size_t i = from; i < params.size(); i++) writes.emplace_back(params[i][0], params[i][1]);
  return writes;
}

TEST(SvcctlRestore, UndoesADestinationChangeAndAdjustmentsWritingExactlyTheBytesThatDiffer) {
  struct Case {
    char model;
    int16_t model_code;
    void (*write_destination)(int);
    int group;
  };
  const Case cases[] = {{'A', MODEL_A, write_destination_a, 7},  // "China"
                        {'B', MODEL_B, write_destination_b, 5}};  // "Kanmore"
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    TestPrinter printer(c.model);
    const std::string file = printer.dir() + "/before.txt";
    ASSERT_EQ(svcctl({"eeprom", "dump", "-o", file}), 0);
    const std::vector<uint8_t> before = bytes_of(dump_of(file));

    ModelCode = c.model_code;
    personalize_commands();
    Scenario change;
    ASSERT_EQ(change.run([&] {
      c.write_destination(c.group);
      set_gap_adjust(1, 7);       // an adjustment,
      eeprom_write(0x08, 12);     // a head ID's first pair,
      eeprom_write(c.model == 'A' ? 0x6D : 0x8B, 0x42);  // the counter's low byte,
      sensor_check_range(0x8C, 0x10, 0x20);  // and a byte the printer writes itself
    }), Scenario::RETURNED);
    printer.close();
    const std::vector<uint8_t> changed = printer.eeprom();
    ASSERT_NE(changed[0x8C], before[0x8C]);
    std::vector<std::pair<int, int>> differing;
    std::vector<uint8_t> restored = before;
    for (int a = 0; a < 256; a++) {
      if (changed[a] == before[a]) continue;
      if (a == 0x8C)
        restored[a] = changed[a];  // not the service program's to write back
      else
        differing.emplace_back(a, before[a]);
    }
    ASSERT_GE(differing.size(), 6u);
    const size_t writes_before = printer.params(CMD_EEPROM_WRITE).size();

    printer.reopen();
    ASSERT_EQ(svcctl({"eeprom", "restore", file, "--dry-run"}), 0);
    EXPECT_EQ(writes_from(printer, writes_before).size(), 0u);
    ASSERT_EQ(svcctl({"eeprom", "restore", file}), 0);
    printer.close();
    EXPECT_EQ(printer.eeprom(), restored);
    auto writes = writes_from(printer, writes_before);
    std::sort(writes.begin(), writes.end());  // in address order within each setting
    EXPECT_EQ(writes, differing);
  }
}

TEST(SvcctlRestore, RefusesADumpOfTheOtherModelOrABrokenOne) {
  TestPrinter a('A');
  const std::string file = a.dir() + "/a.txt";
  ASSERT_EQ(svcctl({"eeprom", "dump", "-o", file}), 0);
  a.close();
  const std::string text = read_text(file);

  TestPrinter b('B');
  EXPECT_EQ(svcctl({"eeprom", "restore", file}), 1);
  EXPECT_EQ(svcctl({"--model", "B", "eeprom", "restore", file}), 1);
  struct Broken {
    const char* what;
    std::string text;
  };
  const size_t last_line = text.rfind("0xFF 0x");
  const Broken broken[] = {
      {"a byte missing", text.substr(0, last_line)},
      {"an address twice", text + "0x10 0x00\n"},
      {"no model", text.substr(text.find("date "))},
      {"a bad value", text.substr(0, last_line) + "0xFF 0x1\n"},
  };
  for (const Broken& x : broken) {
    SCOPED_TRACE(x.what);
    const std::string path = b.dir() + "/broken.txt";
    std::ofstream(path) << x.text;
    EXPECT_EQ(svcctl({"eeprom", "restore", path}), 2);
  }
  b.close();
  EXPECT_TRUE(b.params(CMD_EEPROM_WRITE).empty());
}

// Stops after `pauses` pauses of the run to come.
long PausesLeft = 0;
void stop_after_pauses(long) {
  if (--PausesLeft == 0) SvcctlStop = SIGHUP;
}

TEST(SvcctlInterrupt, ADumpStopsAfterTheCurrentByteAndWritesNoFile) {
  TestPrinter printer('B');
  const std::string file = printer.dir() + "/dump.txt";
  PausesLeft = 3000;  // some way into the reads
  set_pause_observer(stop_after_pauses);
  const int status = svcctl({"eeprom", "dump", "-o", file});
  set_pause_observer(nullptr);
  EXPECT_EQ(status, 128 + SIGHUP);
  EXPECT_FALSE(std::ifstream(file).good());
  printer.close();
  const size_t reads = printer.params(CMD_EEPROM_READ).size();
  EXPECT_GT(reads, 0u);
  EXPECT_LT(reads, 256u);
}

TEST(SvcctlInterrupt, ARestoreFinishesTheSettingItIsWriting) {
  TestPrinter printer('B');
  const std::string file = printer.dir() + "/dump.txt";
  ASSERT_EQ(svcctl({"eeprom", "dump", "-o", file}), 0);
  ModelCode = MODEL_B;
  personalize_commands();
  Scenario change;
  change.run([] {
    write_destination_b(5);  // the model-number text changes with the rest
    eeprom_write(0x89, 0x7F);  // and the counter
    eeprom_write(0x8B, 0x01);
  });
  printer.close();
  const std::vector<uint8_t> changed = printer.eeprom();
  const size_t writes_before = printer.params(CMD_EEPROM_WRITE).size();
  printer.reopen();
  // The stop comes during the restore's first write of the counter.
  PausesLeft = 0;
  set_pause_observer([](long) { ++PausesLeft; });
  ASSERT_EQ(svcctl({"eeprom", "restore", file, "--dry-run"}), 0);
  PausesLeft += 1;  // the pause after the first write
  set_pause_observer(stop_after_pauses);
  EXPECT_EQ(svcctl({"eeprom", "restore", file}), 128 + SIGHUP);
  set_pause_observer(nullptr);
  printer.close();
  const auto writes = writes_from(printer, writes_before);
  // The whole destination as the dump has it, and not the counter.
  const EepromDump dump = dump_of(file);
  std::vector<std::pair<int, int>> destination;
  for (int a = 0; a < 0x89; a++)
    if (changed[a] != dump.bytes[a]) destination.emplace_back(a, dump.bytes[a]);
  ASSERT_GE(destination.size(), 4u);
  EXPECT_EQ(writes, destination);
}

TEST(SvcctlStatus, FailuresOfThePrinterAreOneAndUsageErrorsTwo) {
  struct Case {
    const char* conf;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"", {"status"}, 0},
      {"", {"--json", "identify"}, 0},
      {"", {"counter"}, 0},
      {"", {"eeprom", "read", "gap200", "0x02", "7"}, 0},
      {"fault = no-reply-data\n", {"identify"}, 1},
      {"fault = no-reply-data\n", {"--model", "B", "eeprom", "read", "2"}, 1},
      {"", {"--model", "A", "counter"}, 1},  // the frames are the other model's: no answer
      {"name = TINTA 1000\n", {"counter"}, 2},  // no model to build frames for
      {"", {}, 2},
      {"", {"print"}, 2},
      {"", {"status", "now"}, 2},
      {"", {"eeprom", "read"}, 2},
      {"", {"eeprom", "read", "256"}, 2},
      {"", {"eeprom", "read", "0x1G"}, 2},
      {"", {"--model", "C", "status"}, 2},
      {"", {"-o", "x", "status"}, 2},
      {"", {"--dry-run", "eeprom", "dump"}, 2},
      {"", {"eeprom", "restore"}, 2},
      {"", {"eeprom", "restore", "/nonexistent/dump.txt"}, 2},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    SCOPED_TRACE(args);
    TestPrinter printer('B', c.conf);
    EXPECT_EQ(svcctl(c.args), c.status);
  }
}

// The service record of svcprog's head gap series names every value set,
// in the order the printer got them.
TEST(ServiceRecord, AHeadGapSeriesNamesEachSetValue) {
  TestPrinter printer('B');
  ScratchDir dir;
  const std::string path = dir.path + "/record";
  setenv("SVC_RECORD", path.c_str(), 1);
  ModelCode = MODEL_B;
  personalize_commands();
  Scenario s;
  s.keys({KEY_ENTER, KEY_ENTER, KEY_ESC});  // print the series, then leave
  record_start("svcprog");
  ASSERT_EQ(s.run([] {
    read_lpt_base();
    eeprom_write(0x1D, 3);
    eeprom_write(0x1C, -1);
    head_gap_adjustment();
  }), Scenario::RETURNED);
  record_stop();
  unsetenv("SVC_RECORD");
  std::vector<std::string> sets;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(" svcprog set head gap ");
    if (at != std::string::npos) sets.push_back(line.substr(at + 9));
  }
  const std::vector<std::string> expected = {
      "set head gap 200 CPS to +1 series",
      "set head gap 200 CPS to +3 series",
      "set head gap 200 CPS to +5 series",
      "set head gap 200 CPS to +3 series, back to the present value",
      "set head gap 100 CPS to -3 series",
      "set head gap 100 CPS to -1 series",
      "set head gap 100 CPS to +1 series",
      "set head gap 100 CPS to -1 series, back to the present value",
  };
  EXPECT_EQ(sets, expected);
  EXPECT_NE(read_text(path).find(" svcprog EEPROM write 0x1D := 0x03 (head gap 200 CPS +3) stored\n"),
            std::string::npos);
}

}  // namespace
