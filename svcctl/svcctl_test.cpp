// svcctl against the virtual printer, in one process: a dump equal to the
// printer's EEPROM, a destination change undone by a restore that writes
// exactly the bytes that differ, a restore refused across models, stops on
// an interruption, a link failure's status, and the usage errors.
#include "svcctl/svcctl.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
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
#include "platform/format.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"
#include "svcctl/dump_file.h"

namespace {

// svcctl with these arguments on the printer that is open; its exit status.
int svcctl(std::vector<std::string> args) {
  // The program's name goes in first because argv[0] holds it for a real main. The insertion must
  // come before the pointers are taken: it moves the strings, and a short string keeps its
  // characters inside itself.
  args.insert(args.begin(), "svcctl");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must neither change nor go away until
  // svcctl_main has returned.
  for (std::string& a : args) argv.push_back(a.data());
  // argv[argc] is null, as main's callers guarantee. This is why argc below is taken from
  // args.size() and not from argv.size(), which is one more.
  argv.push_back(nullptr);
  Scenario s;
  int status = 0;
  // status is filled only when svcctl_main comes back to the lambda. When the scenario ends in
  // another way, status is still 0 and would read as success, so the result of run is returned
  // instead.
  const int ended = s.run([&] { status = svcctl_main(static_cast<int>(args.size()), argv.data(), false); });
  return ended == Scenario::RETURNED ? status : ended;
}

// A dump that does not parse is recorded as a failure with the parser's message, but the test goes
// on with whatever dump then holds.
EepromDump dump_of(const std::string& path) {
  EepromDump dump;
  std::string error;
  EXPECT_TRUE(dump_parse(read_file_text(path), &dump, &error)) << error;
  return dump;
}

// Copies the 256 bytes into a vector so that whole EEPROMs can be compared with ==.
std::vector<uint8_t> bytes_of(const EepromDump& dump) { return {dump.bytes, dump.bytes + 256}; }

// Runs a dump on each model and compares the parsed file with the printer's own EEPROM, then looks
// in the raw text for field names that belong to one model only.
TEST(SvcctlDump, EqualsTheEepromAndNamesTheModelAndTheIdReply) {
  for (char model : {'A', 'B'}) {
    TestPrinter printer(model);
    const std::string file = printer.dir() + "/dump.txt";
    ASSERT_EQ(svcctl({"eeprom", "dump", "-o", file}), 0);
    // Here and in the tests below, the printer is closed before its EEPROM or its received frames
    // are examined. Another svcctl run on the same printer needs reopen() first.
    printer.close();
    const EepromDump dump = dump_of(file);
    EXPECT_EQ(dump.model, model);
    EXPECT_EQ(bytes_of(dump), printer.eeprom());
    EXPECT_NE(dump.id.find(model == 'A' ? "MDL:TINTA 7410;" : "MDL:TINTA 9600;"), std::string::npos);
    // Each byte with the name of its field on this model only.
    const std::string text = read_file_text(file);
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
  // A plain open of a FIFO for writing waits until something reads it, and nothing reads this one.
  // A dump that opened its target before finding out its kind would hang here.
  ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
  std::ofstream(d + "/kept.txt") << "an older dump\n";
  // Mode 0500 lets the owner list and enter the directory but not create a file in it.
  ASSERT_EQ(mkdir((d + "/locked").c_str(), 0500), 0);
  struct Case {
    std::string target;
    std::vector<std::string> more;
    std::string line;
  };
  // The link is tried with --force to show that the option replaces an existing regular file but
  // does not lift the rule on the kind of target. For a missing or locked directory the line names
  // the directory, not the dump.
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
    // The capture spans just this run, and its text is compared whole, so one extra line on
    // standard error fails the case too.
    testing::internal::CaptureStderr();
    const int status = svcctl(args);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(status, 2);
  }
  printer.close();
  // Checked once after the loop, this covers the refusals of all the cases together.
  EXPECT_TRUE(printer.params(CMD_EEPROM_READ).empty());
  EXPECT_EQ(read_file_text(d + "/kept.txt"), "an older dump\n");
  // readlink adds no terminating null. The zeroed buffer and the size less one supply it for the
  // string comparison below; the 15 expected is the length of "/proc/self/fd/1", so the link still
  // leads where it did.
  char target[64] = {};
  EXPECT_EQ(readlink((d + "/link").c_str(), target, sizeof target - 1), 15);
  EXPECT_STREQ(target, "/proc/self/fd/1");

  // --force replaces a dump with the printer's.
  printer.reopen();
  ASSERT_EQ(svcctl({"eeprom", "dump", "-o", d + "/kept.txt", "--force"}), 0);
  printer.close();
  EXPECT_EQ(bytes_of(dump_of(d + "/kept.txt")), printer.eeprom());
  // The tests share one process, so the variable would otherwise stay set for those that follow.
  unsetenv("SVC_RECORD");
}

// The (address, value) pairs of the EEPROM writes sent from frame `from` on.
std::vector<std::pair<int, int>> writes_from(const TestPrinter& printer, size_t from) {
  std::vector<std::pair<int, int>> writes;
  const auto params = printer.params(CMD_EEPROM_WRITE);
  // A write frame's first two parameters are the address and the value. The printer's list goes on
  // growing across close and reopen, so a count taken earlier serves as the start of the new
  // writes.
  for (size_t i = from; i < params.size(); i++) writes.emplace_back(params[i][0], params[i][1]);
  return writes;
}

// Dumps the printer, changes it with the service routines, works out from the two EEPROM images
// which writes a restore owes, and compares them with the frames the printer received. A dry run
// comes first and must send no write.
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

    // The service routines are called directly here and not through svcctl_main, so the test
    // itself sets the model and fits the commands to it before the first of them runs.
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
    // If the sensor check had left this byte as it was, the exception made for it below would be
    // tested on nothing.
    ASSERT_NE(changed[0x8C], before[0x8C]);
    // Filled in rising address order with the values of the dump. The head ID byte 0x08, now 12,
    // gives the pair (8, before[8]), while 0x8C goes into restored with its changed value and is
    // expected in no write.
    std::vector<std::pair<int, int>> differing;
    std::vector<uint8_t> restored = before;
    for (int a = 0; a < 256; a++) {
      if (changed[a] == before[a]) continue;
      if (a == 0x8C)
        restored[a] = changed[a];  // not the service program's to write back
      else
        differing.emplace_back(a, before[a]);
    }
    // Guards against a change that did too little: with few or no differing bytes the comparison
    // of writes would prove next to nothing.
    ASSERT_GE(differing.size(), 6u);
    // The changes above were EEPROM writes too, so the restore's own begin only after this count.
    const size_t writes_before = printer.params(CMD_EEPROM_WRITE).size();

    printer.reopen();
    ASSERT_EQ(svcctl({"eeprom", "restore", file, "--dry-run"}), 0);
    EXPECT_EQ(writes_from(printer, writes_before).size(), 0u);
    ASSERT_EQ(svcctl({"eeprom", "restore", file}), 0);
    printer.close();
    EXPECT_EQ(printer.eeprom(), restored);
    auto writes = writes_from(printer, writes_before);
    // The restore goes setting by setting, so its writes are not in address order as a whole.
    // Sorting makes them comparable with differing; equality then also rules out a byte written
    // twice or one written without need.
    std::sort(writes.begin(), writes.end());  // in address order within each setting
    EXPECT_EQ(writes, differing);
  }
}

// Two refusals with different statuses: a sound dump of the other model gives 1, a file that is no
// valid dump gives 2. Neither may lead to a single EEPROM write.
TEST(SvcctlRestore, RefusesADumpOfTheOtherModelOrABrokenOne) {
  TestPrinter a('A');
  const std::string file = a.dir() + "/a.txt";
  ASSERT_EQ(svcctl({"eeprom", "dump", "-o", file}), 0);
  a.close();
  const std::string text = read_file_text(file);

  TestPrinter b('B');
  EXPECT_EQ(svcctl({"eeprom", "restore", file}), 1);
  // Naming the printer's model on the command line does not let the other model's dump through.
  EXPECT_EQ(svcctl({"--model", "B", "eeprom", "restore", file}), 1);
  struct Broken {
    const char* what;
    std::string text;
  };
  // Start of the line for the last address. Cutting there leaves 255 bytes; putting "0xFF 0x1" in
  // its place restores the count, so that only the one-digit value is wrong.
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
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before svcctl reads it.
    std::ofstream(path) << x.text;
    EXPECT_EQ(svcctl({"eeprom", "restore", path}), 2);
  }
  b.close();
  EXPECT_TRUE(b.params(CMD_EEPROM_WRITE).empty());
}

// Stops after `pauses` pauses of the run to come.
long PausesLeft = 0;
// Stands in for the signal handler by setting the same stop flag. The test is for exactly zero, so
// the flag is set once per countdown: later pauses take the count below zero and do nothing.
void stop_after_pauses(long) {
  if (--PausesLeft == 0) SvcctlStop = SIGHUP;
}

TEST(SvcctlInterrupt, ADumpStopsAfterTheCurrentByteAndWritesNoFile) {
  TestPrinter printer('B');
  const std::string file = printer.dir() + "/dump.txt";
  PausesLeft = 3000;  // some way into the reads
  set_pause_observer(stop_after_pauses);
  const int status = svcctl({"eeprom", "dump", "-o", file});
  // The observer is global to the process; left in place, it would go on counting in later runs.
  set_pause_observer(nullptr);
  // A stop by a signal gives 128 plus its number, the shell's convention, so SIGHUP, which is 1,
  // gives 129.
  EXPECT_EQ(status, 128 + SIGHUP);
  // The stream is good only if the file can be opened, so this shows that the bytes read before
  // the stop were not left behind as a partial dump.
  EXPECT_FALSE(std::ifstream(file).good());
  printer.close();
  const size_t reads = printer.params(CMD_EEPROM_READ).size();
  // The two bounds together prove that the stop came in the middle: some bytes had been read, but
  // not the full 256.
  EXPECT_GT(reads, 0u);
  EXPECT_LT(reads, 256u);
}

// A setting can span several bytes, and a stop between them would leave it half old and half new.
// The test stops the restore at its first write and expects the destination to be completed and
// the counter, the next difference, not to be begun.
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
  // In this run PausesLeft counts up. The dry run goes through the same steps as the restore up to
  // the first write, so its number of pauses tells where the writing will begin.
  set_pause_observer([](long) { ++PausesLeft; });
  ASSERT_EQ(svcctl({"eeprom", "restore", file, "--dry-run"}), 0);
  // If the dry run paused N times, the countdown from N + 1 reaches zero at the first pause beyond
  // them, which falls in the first write.
  PausesLeft += 1;  // the pause after the first write
  set_pause_observer(stop_after_pauses);
  EXPECT_EQ(svcctl({"eeprom", "restore", file}), 128 + SIGHUP);
  set_pause_observer(nullptr);
  printer.close();
  const auto writes = writes_from(printer, writes_before);
  // The whole destination as the dump has it, and not the counter.
  const EepromDump dump = dump_of(file);
  std::vector<std::pair<int, int>> destination;
  // The counter's changed bytes start at 0x89, so the differences below that address are the
  // destination's alone.
  for (int a = 0; a < 0x89; a++)
    if (changed[a] != dump.bytes[a]) destination.emplace_back(a, dump.bytes[a]);
  // With one differing byte the setting would be complete after the first write anyway, and the
  // test could not tell finishing it from stopping at once.
  ASSERT_GE(destination.size(), 4u);
  // Not sorted here: a single setting is written in address order, the order in which destination
  // was built.
  EXPECT_EQ(writes, destination);
}

TEST(SvcctlStatus, FailuresOfThePrinterAreOneAndUsageErrorsTwo) {
  struct Case {
    const char* conf;
    std::vector<std::string> args;
    int status;
  };
  // Status 1 is for a printer that fails or does not answer, 2 for a command that cannot be
  // carried out as given. The read row mixes a field name, a hexadecimal and a decimal address;
  // 256 is one past the last address, and -o and --dry-run are refused with commands that have no
  // use for them.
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
    // A new printer for each case, so that a fault or a name set in one does not reach the next.
    TestPrinter printer('B', c.conf);
    EXPECT_EQ(svcctl(c.args), c.status);
  }
}

// What svcctl printed on standard output while running `args`, and its status.
struct Printed {
  int status;
  std::string out;
};
Printed svcctl_out(const std::vector<std::string>& args) {
  // Text still in the stdio buffer from before would otherwise be written out during the capture
  // and be taken for svcctl's.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  const int status = svcctl(args);
  std::fflush(stdout);
  return {status, testing::internal::GetCapturedStdout()};
}

// The keys in the order printed.
using Json = nlohmann::ordered_json;

// Takes the output of a successful --json run, which must be a single line: the first newline is
// also the last character. With no output both sides of that check are the largest size_t and
// agree, so it is the parse that fails then.
Json parsed(const Printed& p) {
  EXPECT_EQ(p.status, 0) << p.out;
  EXPECT_EQ(p.out.find('\n'), p.out.size() - 1) << "one line: " << p.out;
  // The last argument turns exceptions off: bad text gives a discarded value, which the next line
  // reports as a failure with the text itself.
  Json value = Json::parse(p.out, nullptr, false);
  EXPECT_FALSE(value.is_discarded()) << p.out;
  return value;
}

// The keys of an object, in their order.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  // For a value that is not an object the condition is false at once and the list stays empty, so
  // the caller's comparison fails; asking such a value's iterator for a key would throw.
  for (auto it = object.begin(); object.is_object() && it != object.end(); ++it) names.push_back(it.key());
  return names;
}

using Keys = std::vector<std::string>;

TEST(SvcctlJson, EveryReadingCommandGivesOneValueWithItsDocumentedKeysAndNumbersAsNumbers) {
  TestPrinter printer('B');
  const Json status = parsed(svcctl_out({"--json", "status"}));
  EXPECT_EQ(keys(status), (Keys{"status", "busy", "acknowledge", "paper_out", "selected", "error"}));
  EXPECT_TRUE(status["status"].is_number_integer());
  EXPECT_EQ(status["selected"], true);

  const Json id = parsed(svcctl_out({"--json", "identify"}));
  EXPECT_EQ(keys(id), (Keys{"reply", "fields", "model", "model_name"}));
  EXPECT_EQ(id["fields"]["MDL"], "TINTA 9600");
  EXPECT_EQ(id["model"], "B");
  EXPECT_EQ(id["model_name"], "Vireon TINTA 9600");
  EXPECT_NE(id["reply"].get<std::string>().find("\r\nMFG:ORMEK;"), std::string::npos) << id["reply"];

  const Json counter = parsed(svcctl_out({"--json", "counter"}));
  // These objects keep their keys in order and compare as sequences, so the equality checks the
  // order of the keys as well as the values.
  EXPECT_EQ(counter, (Json{{"model", "B"}, {"counter", 12000}, {"maximum", 76000},
                                     {"replace_above", 66000}}));

  const Json read = parsed(svcctl_out({"--json", "eeprom", "read", "gap200", "0x10", "bid400"}));
  ASSERT_TRUE(read.is_array());
  ASSERT_EQ(read.size(), 3u);
  // The value is the raw byte and signed is the same byte in two's complement: 0xFE is 254, and
  // 254 - 256 = -2.
  EXPECT_EQ(read[0], (Json{{"address", 0x1D}, {"name", "gap200"}, {"words", "head gap 200 CPS"},
                                     {"value", 0xFE}, {"signed", -2}}));
  // An address without a field still gives an entry, with null for name and words, and it has no
  // "signed" key.
  EXPECT_EQ(read[1], (Json{{"address", 0x10}, {"name", nullptr}, {"words", nullptr}, {"value", 0}}));
  EXPECT_EQ(keys(read[2]), (Keys{"address", "name", "words", "value", "signed"}));

  const Json dump = parsed(svcctl_out({"--json", "eeprom", "dump"}));
  EXPECT_EQ(keys(dump), (Keys{"model", "date", "id", "eeprom"}));
  printer.close();
  const std::vector<uint8_t> eeprom = printer.eeprom();
  EXPECT_EQ(dump["eeprom"], Json(std::vector<int>(eeprom.begin(), eeprom.end())));
  EXPECT_EQ(dump["model"], "B");
}

// ---- eeprom diff and restore by group ----

// A dump file of `model` with these bytes, written to `path`.
void write_dump(const std::string& path, char model, const std::vector<uint8_t>& bytes) {
  EepromDump dump;
  dump.model = model;
  dump.date = "2026-12-22T08:30:01Z";
  dump.id = "MFG:ORMEK;";
  // The copy has no bound of its own, so bytes must not hold more than the 256 that a dump has
  // room for.
  std::copy(bytes.begin(), bytes.end(), dump.bytes);
  std::ofstream(path) << dump_text(dump);
}

TEST(SvcctlDiff, TwoDumpsDifferSettingBySettingWithDecodedValues) {
  TestPrinter printer('B');
  std::vector<uint8_t> before(256, 0), after(256, 0);
  // Each entry is an address with its value before and after. Signed bytes decode as 0xF7 = 247 -
  // 256 = -9, and the counter has its high byte first: 0x00, 0x2E, 0xE0 is 46 * 256 + 224 = 12000.
  // The text ends at a zero byte, so 0x4E turning into 'C' makes it one character longer.
  const std::vector<std::pair<int, std::pair<uint8_t, uint8_t>>> changes = {
      {0x06, {0xF7, 0xFB}},                                     // bi-d 400 CPS -9 -> -5
      {0x08, {5, 7}},     {0x0C, {2, 2}}, {0x0A, {7, 7}},       // black head ID 05207 -> 07207
      {0x4A, {'9', '5'}}, {0x4B, {'6', '5'}}, {0x4C, {'0', '0'}}, {0x4D, {'0', '0'}}, {0x4E, {0, 'C'}},
      {0x89, {0x00, 0}},  {0x8A, {0x2E, 0}}, {0x8B, {0xE0, 0}},  // protect counter 12000 -> 0
      {0x10, {1, 2}},                                           // a byte without a name: not compared
  };
  for (const auto& [address, values] : changes) {
    before[address] = values.first;
    after[address] = values.second;
  }
  const std::string a = printer.dir() + "/before.txt", b = printer.dir() + "/after.txt";
  write_dump(a, 'B', before);
  write_dump(b, 'B', after);

  const Printed text = svcctl_out({"eeprom", "diff", a, b});
  EXPECT_EQ(text.status, 1);
  // The values line up two spaces after the longest label printed. Here that is "model-number
  // text" with 17 characters, so they start after 19; a diff with a single line has just the two
  // spaces.
  EXPECT_EQ(text.out,
            "bi-d 400 CPS       -9 -> -5\n"
            "black head ID      05207 -> 07207\n"
            "model-number text  \"9600\" -> \"5500C\"\n"
            "protect counter    12000 -> 0\n");

  const Printed json = svcctl_out({"--json", "eeprom", "diff", a, b});
  EXPECT_EQ(json.status, 1);
  // Parsed here and not with parsed(), which insists on status 0, while a diff that finds
  // differences ends with 1.
  const Json d = Json::parse(json.out, nullptr, false);
  ASSERT_FALSE(d.is_discarded()) << json.out;
  EXPECT_EQ(keys(d), (Keys{"model", "from", "to", "differences"}));
  EXPECT_EQ(d["from"], a);
  EXPECT_EQ(d["to"], b);
  ASSERT_EQ(d["differences"].size(), 4u);
  // A brace list of pairs that begin with a string becomes an object; the extra pair of braces
  // around the value of "bytes" makes it an array of one object.
  const Json bid = {{"name", "bid400"},
                    {"words", "bi-d 400 CPS"},
                    {"group", "adjustments"},
                    {"from", -9},
                    {"to", -5},
                    {"bytes", {{{"address", 6}, {"name", "bid400"}, {"from", 0xF7}, {"to", 0xFB}}}}};
  EXPECT_EQ(d["differences"][0], bid);
  EXPECT_EQ(d["differences"][1]["from"], "05207");
  EXPECT_EQ(d["differences"][1]["bytes"].size(), 1u) << "only the byte that differs";
  EXPECT_EQ(d["differences"][3]["to"], 0);

  EXPECT_EQ(svcctl_out({"eeprom", "diff", a, a}).out, "");
  EXPECT_EQ(svcctl({"eeprom", "diff", a, a}), 0);
  printer.close();
  EXPECT_TRUE(printer.params(CMD_EEPROM_READ).empty()) << "two dumps need no printer";
}

// A diff uses 1 for "they differ", so failures that give other commands status 1, such as a silent
// printer or a dump of the wrong model, must give 2 here.
TEST(SvcctlDiff, ADumpAgainstThePrinterAndTroubleIsTwo) {
  TestPrinter printer('B');
  const std::string file = printer.dir() + "/before.txt";
  ASSERT_EQ(svcctl({"eeprom", "dump", "-o", file}), 0);
  EXPECT_EQ(svcctl({"eeprom", "diff", file}), 0);
  ModelCode = MODEL_B;
  personalize_commands();
  Scenario change;
  ASSERT_EQ(change.run([] { set_gap_adjust(1, 7); }), Scenario::RETURNED);
  const Printed diff = svcctl_out({"eeprom", "diff", file});
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, "head gap 200 CPS  -2 -> +7\n");

  std::vector<uint8_t> a_bytes(256, 0);
  const std::string other = printer.dir() + "/a.txt", broken = printer.dir() + "/broken.txt";
  write_dump(other, 'A', a_bytes);
  std::ofstream(broken) << "model B\n0x00 0x00\n";
  struct Case {
    const char* conf;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {"eeprom", "diff", other}},             // another model's dump
      {"", {"eeprom", "diff", file, other}},
      {"", {"eeprom", "diff", broken, file}},
      {"", {"eeprom", "diff", file, "/nonexistent/dump.txt"}},
      {"", {"eeprom", "diff"}},
      {"", {"eeprom", "diff", file, file, file}},
      {"fault = no-reply-data\n", {"--model", "B", "eeprom", "diff", file}},  // the link fails: not "they differ"
      {"fault = no-reply-data\n", {"eeprom", "diff", file}},
  };
  // Closed before the cases open printers of their own. The object stays in scope, since the dumps
  // they name lie in its directory.
  printer.close();
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    SCOPED_TRACE(args);
    TestPrinter p('B', c.conf);
    EXPECT_EQ(svcctl(c.args), 2);
  }
}

// Makes one change in each of four groups, then restores by group in two steps, checking after
// each that the groups not named keep what the visit left.
TEST(SvcctlRestore, OnlyTheGroupsNamedAreWrittenBack) {
  TestPrinter printer('B');
  const std::string file = printer.dir() + "/before.txt";
  ASSERT_EQ(svcctl({"eeprom", "dump", "-o", file}), 0);
  const std::vector<uint8_t> before = bytes_of(dump_of(file));
  ModelCode = MODEL_B;
  personalize_commands();
  Scenario visit;
  ASSERT_EQ(visit.run([] {
    set_bid_adjust(0, -5);                                         // an adjustment
    for (int a : {0x89, 0x8A, 0x8B}) eeprom_write(a, 0);          // the counter cleared
    eeprom_write(0x08, 12);                                        // a head ID
    sensor_check_range(0x8C, 0x10, 0x20);                          // a sensor result
  }), Scenario::RETURNED);
  printer.close();
  const std::vector<uint8_t> visited = printer.eeprom();
  ASSERT_NE(visited[0x06], before[0x06]);
  ASSERT_NE(visited[0x8C], before[0x8C]);
  printer.reopen();

  const Printed dry = svcctl_out({"eeprom", "restore", file, "--only", "adjustments", "--dry-run"});
  EXPECT_EQ(dry.status, 0);
  // The cast makes the byte signed before %+d prints it: 0xF7 comes out as -9, where the plain
  // byte would give +247.
  EXPECT_EQ(dry.out, format("bi-d 400 CPS  -5 -> %+d\n  EEPROM write 0x06 := 0x%02X\n1 byte to write\n",
                            static_cast<int8_t>(before[0x06]), before[0x06]));
  EXPECT_EQ(svcctl({"eeprom", "restore", file, "--only", "adjustments"}), 0);
  printer.close();
  std::vector<uint8_t> expected = visited;
  expected[0x06] = before[0x06];
  EXPECT_EQ(printer.eeprom(), expected) << "the counter, the head ID and the sensor stay as the visit left them";

  printer.reopen();
  // Unlike a restore without --only, which leaves 0x8C to the printer, naming the sensors group
  // writes that byte back.
  EXPECT_EQ(svcctl({"eeprom", "restore", file, "--only", "counter,sensors"}), 0);
  printer.close();
  // expected carries on from the first restore, so 0x06 is still the dump's value, and the head ID
  // byte 0x08 still the visit's.
  for (int a : {0x89, 0x8A, 0x8B, 0x8C}) expected[a] = before[a];
  EXPECT_EQ(printer.eeprom(), expected);

  printer.reopen();
  // One wrong name refuses the whole list, even when a valid group stands before it.
  for (const char* bad : {"adjustment", "", "counter,", "counter,nothing"})
    EXPECT_EQ(svcctl({"eeprom", "restore", file, "--only", bad}), 2) << bad;
  EXPECT_EQ(svcctl({"eeprom", "dump", "--only", "counter"}), 2);
}

TEST(SvcctlUsage, EachCommandHasItsHelpAndEepromAloneItsUsage) {
  TestPrinter printer('B');
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;  // on standard output
  };
  const Case cases[] = {
      {{"eeprom", "diff", "--help"}, 0, "usage: svcctl [--model A|B] [--json] eeprom diff DUMP [DUMP]\n"},
      {{"--model", "B", "eeprom", "restore", "-h"}, 0, "usage: svcctl [--model A|B] eeprom restore DUMP"},
      {{"-o", "x", "eeprom", "dump", "--help"}, 0, "usage: svcctl [--model A|B] [--json] eeprom dump"},
      {{"status", "--help"}, 0, "usage: svcctl [--json] status\n"},
      {{"eeprom", "--help"}, 0, "usage: svcctl [--model A|B] [--json] eeprom read"},
      {{"--help"}, 0, "svcctl - service steps"},
      {{"eeprom"}, 2, ""},
      {{"eeprom", "erase"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Printed p = svcctl_out(c.args);
    EXPECT_EQ(p.status, c.status);
    // rfind with position 0 can match only at the very start, so says is a prefix that the output
    // must begin with, not its full text.
    EXPECT_EQ(p.out.rfind(c.says, 0), 0u) << p.out;
  }
  printer.close();
  EXPECT_TRUE(printer.params(CMD_EEPROM_READ).empty());
}

TEST(SvcctlDumpFile, ReadWithCrLfLineEndsAndInItsJsonForm) {
  TestPrinter printer('A');
  const std::string text_file = printer.dir() + "/dump.txt", json_file = printer.dir() + "/dump.json";
  ASSERT_EQ(svcctl({"eeprom", "dump", "-o", text_file}), 0);
  ASSERT_EQ(svcctl({"--json", "eeprom", "dump", "-o", json_file}), 0);
  printer.close();
  std::string crlf;
  // Turns "\n" into "\r\n" throughout, as an editor or a transfer on another system may do to a
  // text dump.
  for (char c : read_file_text(text_file)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EepromDump dump, from_json;
  std::string error;
  ASSERT_TRUE(dump_parse(crlf, &dump, &error)) << error;
  EXPECT_EQ(dump.model, 'A');
  EXPECT_EQ(bytes_of(dump), printer.eeprom());
  // The same call reads both forms and is not told which it gets, so it has to tell them apart by
  // the text.
  ASSERT_TRUE(dump_parse(read_file_text(json_file), &from_json, &error)) << error;
  EXPECT_EQ(bytes_of(from_json), printer.eeprom());
  EXPECT_EQ(from_json.id, dump.id);
  // The first has an unknown model, the second two bytes in place of 256, and the third is not
  // complete JSON.
  for (const char* bad : {"{\"model\": \"C\", \"eeprom\": []}", "{\"model\": \"A\", \"eeprom\": [1, 2]}", "{"})
    EXPECT_FALSE(dump_parse(bad, &dump, &error)) << bad;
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
    // These become the present values the series are built around: 3 gives +1, +3, +5 and back to
    // +3, and -1 gives -3, -1, +1 and back to -1.
    eeprom_write(0x1D, 3);
    eeprom_write(0x1C, -1);
    head_gap_adjustment();
  }), Scenario::RETURNED);
  // The record is stopped before the file is read back below.
  record_stop();
  unsetenv("SVC_RECORD");
  std::vector<std::string> sets;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(" svcprog set head gap ");
    // " svcprog " is 9 characters long, so the kept text starts at "set" and what stands before it
    // on the line is dropped.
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
  // Comparing the full lists proves the order and also that no further value was set.
  EXPECT_EQ(sets, expected);
  EXPECT_NE(read_file_text(path).find(" svcprog EEPROM write 0x1D := 0x03 (head gap 200 CPS +3) stored\n"),
            std::string::npos);
}

}  // namespace
