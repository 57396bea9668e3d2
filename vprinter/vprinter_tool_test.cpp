// Tests of the vprinter tool, run as the built program on a scratch state
// directory: its usage errors and exit statuses, an EEPROM write seen by
// show and in eeprom.bin, a rendered file, a training sealed and scored.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/pattern_bytes_fixture.h"
#include "testing/test_printer.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status;
  std::string out;  // stdout and stderr together
};

class VprinterTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vprinter_tool.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    const char* bin = getenv("SVC_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "run through ctest";
    tool_ = std::string(bin) + "/vprinter";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // On the printer in `printer` (a directory under dir_), else dir_/printer.
  ToolRun run(const std::string& args, const std::string& printer = "printer", const char* program = "vprinter") {
    const std::string bin = fs::path(tool_).parent_path() / program;
    std::string command = "SVC_PRINTER_DIR='" + dir_ + "/" + printer + "' SVC_PAUSE_SCALE=0 SVC_RECORD=off '" + bin +
                          "' " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ToolRun r{-1, ""};
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  std::string dir_;
  std::string tool_;
};

TEST_F(VprinterTool, UsageErrorsExitWithTwoAndSayWhy) {
  struct Case {
    const char* args;
    const char* says;
  };
  const Case cases[] = {
      {"", "usage: vprinter show"},
      {"print", "unknown command 'print'"},
      {"show now", "show takes no arguments"},
      {"set 0x1D", "set takes an ADDRESS and a VALUE"},
      {"set 256 1", "ADDRESS must be a number from 0 to 255"},
      {"set -1 1", "ADDRESS must be"},
      {"set 0x1D 256", "VALUE must be a number from -128 to 255"},
      {"set 0x1D -129", "VALUE must be"},
      {"set 0x1D 3x", "VALUE must be"},
      {"set 0x 1", "ADDRESS must be"},
      {"set 1 --2", "VALUE must be"},
      {"render", "render takes a FILE"},
      {"render a b c", "render takes a FILE"},
      {"render --paper A5 file", "--paper is one of A4, A3, B4"},
      {"render --colour file", "unknown option"},
      {"set nosuchfield 1", "ADDRESS must be"},
      {"show --xml", "unknown option"},
      {"trace a b", "trace takes at most one FILE"},
      {"reset --eeprom --all", "--eeprom or --all, not both"},
      {"reset now", "reset takes no arguments"},
      {"train --range 33", "--range is a number from 0 to 32"},
      {"train --seed -1", "--seed is a number from 0 up"},
      {"train --reveal --seed 1", "--reveal takes neither --seed nor --range"},
      {"score now", "score takes no arguments"},
      {"pages 1", "pages takes no arguments"},
      {"eject 1", "eject takes no arguments"},
      {"clean pages", "clean takes no arguments"},
      {"clean --eeprom", "unknown option"},
  };
  for (const Case& c : cases) {
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  EXPECT_FALSE(fs::exists(dir_ + "/printer/eeprom.bin")) << "a usage error touches nothing";
}

TEST_F(VprinterTool, HelpForEachCommand) {
  const char* const commands[] = {"--help",       "show --help",  "set --help",   "render --help",
                                  "trace --help", "reset --help", "pages --help", "eject --help",
                                  "clean --help", "train --help", "score --help"};
  for (const char* args : commands) {
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.out.rfind("usage: vprinter", 0), 0u) << args << "\n" << r.out;
  }
}

TEST_F(VprinterTool, SetWritesTheEepromThatShowReads) {
  ASSERT_EQ(run("set 0x1D -3").status, 0);
  ASSERT_EQ(run("set 8 07").status, 0);  // decimal, a leading 0 is no octal
  ToolRun r = run("show");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("head gap 200 CPS 0x1D   -3   gap200\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("black head voltage ID     07"), std::string::npos) << r.out;
  size_t row = r.out.find("\n10: ");
  ASSERT_NE(row, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(row + 5 + 0x0D * 3, 3), " FD") << "byte 0x1D of the dump";
  std::ifstream eeprom(dir_ + "/printer/eeprom.bin", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(eeprom)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0x1D]), 0xFD);
}

// Numbers are decimal, leading zeros and a sign included, or 0x hex; none
// is read as octal.
TEST_F(VprinterTool, SetReadsDecimalOrHexNeverOctal) {
  struct Case {
    const char* args;
    int address;
    uint8_t stored;
  };
  const Case cases[] = {
      {"set 9 08", 9, 8},          {"set 09 19", 9, 19},         {"set 010 -010", 10, 0xF6},
      {"set 0x0B -0x3", 11, 0xFD}, {"set +12 +0X1f", 12, 0x1F},
  };
  for (const Case& c : cases) {
    ToolRun r = run(c.args);
    ASSERT_EQ(r.status, 0) << c.args << "\n" << r.out;
    std::ifstream eeprom(dir_ + "/printer/eeprom.bin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(eeprom)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[c.address]), c.stored) << c.args;
  }
}

TEST_F(VprinterTool, RenderPutsPagesInTheDirectoryGiven) {
  std::ofstream(dir_ + "/data.prn", std::ios::binary) << "one\fand two";
  ToolRun r = run("render '" + dir_ + "/data.prn' '" + dir_ + "/out'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, dir_ + "/out/page-0001.png\n" + dir_ + "/out/page-0002.png\n");
  EXPECT_TRUE(fs::exists(dir_ + "/out/page-0002.png"));

  ToolRun missing = run("render '" + dir_ + "/none.prn'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("none.prn: No such file or directory"), std::string::npos) << missing.out;
}

TEST_F(VprinterTool, VersionIsTheProjectsOwn) {
  ToolRun r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("vprinter ", 0), 0u) << r.out;
}

// Field names for set, only the configured model's fields in show, the
// ASCII column of the dump, and the same in JSON.
TEST_F(VprinterTool, ShowsAndSetsTheFieldsOfTheConfiguredModel) {
  struct Case {
    char model;
    const char* own;      // a field only this model has
    const char* other;    // a field only the other model has
    const char* counter;  // the counter's first byte
  };
  const Case cases[] = {{'A', "dest24", "dest3f", "counter1"}, {'B', "dest3f", "dest24", "counter1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    fs::create_directories(dir_ + "/printer");
    std::ofstream(dir_ + "/printer/printer.conf") << "model = " << c.model << "\n";
    fs::remove(dir_ + "/printer/eeprom.bin");
    ASSERT_EQ(run("set gap200 -3").status, 0);
    ASSERT_EQ(run(std::string("set ") + c.own + " 0x41").status, 0);
    ASSERT_EQ(run(std::string("set ") + c.counter + " 1").status, 0);
    ASSERT_EQ(run("set counter2 0").status, 0);
    if (c.model == 'B') {
      ASSERT_EQ(run("set counter3 0").status, 0);
    }
    ToolRun refused = run(std::string("set ") + c.other + " 1");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.out.find("has no field"), std::string::npos) << refused.out;

    ToolRun r = run("show");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("head gap 200 CPS 0x1D   -3"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("sensor:") != std::string::npos, c.model == 'B') << r.out;
    EXPECT_EQ(r.out.find(" 3F:") != std::string::npos, c.model == 'B') << r.out;
    EXPECT_EQ(r.out.find(" 24:") != std::string::npos, c.model == 'A') << r.out;
    EXPECT_NE(r.out.find(c.model == 'A' ? "protect counter 0x6C-0x6D " : "protect counter 0x89-0x8B "),
              std::string::npos) << r.out;
    const size_t row = r.out.find(c.model == 'A' ? "\n20: " : "\n30: ");
    ASSERT_NE(row, std::string::npos);
    const size_t bar = r.out.find('|', row);
    EXPECT_EQ(r.out.substr(bar, 18), c.model == 'A' ? "|....A...........|" : "|...............A|") << r.out;

    EXPECT_EQ(r.out.find("fault "), std::string::npos) << r.out;
    std::ofstream(dir_ + "/printer/printer.conf", std::ios::app) << "fault = busy\n";
    EXPECT_NE(run("show").out.find("\nfault      busy, on every run (fault = busy in printer.conf; none clears it)\n"),
              std::string::npos);

    ToolRun json = run("show --json");
    ASSERT_EQ(json.status, 0) << json.out;
    const nlohmann::json show = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(show.is_object()) << json.out;
    EXPECT_EQ(show["model"], std::string(1, c.model));
    const nlohmann::json gap200 = {{"address", 0x1D}, {"name", "gap200"}, {"words", "head gap 200 CPS"},
                                   {"value", 253}, {"signed", -3}};
    bool found = false;
    for (const nlohmann::json& f : show["fields"]) {
      found = found || f == gap200;
      EXPECT_NE(f["name"], c.other);
    }
    EXPECT_TRUE(found) << json.out;
    EXPECT_EQ(show["counter"], c.model == 'A' ? 256 : 65536);
    EXPECT_EQ(show["eeprom"].size(), 256u);
    EXPECT_EQ(show["eeprom"][0x1D], 253);
  }
}

// A FIFO where capture.bin should be is refused at once, with one line,
// and never waited on (the ctest time-out would catch a hang).
TEST_F(VprinterTool, TraceRefusesAFifoCaptureWithoutWaiting) {
  fs::create_directories(dir_ + "/printer");
  ASSERT_EQ(run("show").status, 0);
  ASSERT_EQ(mkfifo((dir_ + "/printer/capture.bin").c_str(), 0600), 0);
  for (const char* args : {"trace", "trace --follow"}) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.out.find("capture.bin: not a regular file"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
}

// A directory's name in JSON as it is: UTF-8 whole, any other byte \xHH.
TEST_F(VprinterTool, JsonNamesTheDirectoryAsItIs) {
  struct Case {
    std::string name;
    std::string in_json;
  };
  const Case cases[] = {{"jos\xC3\xA9", "jos\xC3\xA9"}, {"jos\xE9", "jos\\xE9"}, {"a\"b\\c", "a\"b\\c"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_json);
    ToolRun r = run("show --json", c.name);
    ASSERT_EQ(r.status, 0) << r.out;
    const nlohmann::json show = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(show.is_discarded()) << r.out;
    EXPECT_EQ(show["printer"]["dir"], dir_ + "/" + c.in_json);
  }
}

TEST_F(VprinterTool, ResetGivesTheFactoryEepromOrAFreshPrinter) {
  ASSERT_EQ(run("set gap200 -3").status, 0);
  const std::string p = dir_ + "/printer";
  std::ofstream(p + "/capture.bin") << "captured";
  std::ofstream(p + "/printer.log") << "logged\n";
  fs::create_directories(p + "/pages");
  std::ofstream(p + "/pages/page-0001.png") << "page";
  std::ofstream(p + "/printer.conf", std::ios::app) << "true_gap_200 = 3\n";
  auto eeprom = [&] { return read_file_text(p + "/eeprom.bin"); };
  const std::string changed = eeprom();

  ASSERT_EQ(run("reset").status, 0);  // --eeprom is the default
  const std::string factory = eeprom();
  EXPECT_NE(factory, changed);
  EXPECT_EQ(factory.size(), 256u);
  EXPECT_TRUE(fs::exists(p + "/capture.bin"));

  ASSERT_EQ(run("set gap200 -3").status, 0);
  ASSERT_EQ(run("reset --all").status, 0);
  EXPECT_EQ(eeprom(), factory);
  for (const char* gone : {"capture.bin", "printer.log", "pages"}) EXPECT_FALSE(fs::exists(p + "/" + gone)) << gone;
  std::ifstream conf(p + "/printer.conf");
  std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("true_gap_200 = 3"), std::string::npos) << "the settings stay";
}

// ---- training ----

// The truth a training keeps, read from its file (true_gap_200 = N lines)
// as the printer does, here only to play a technician who got it right.
std::map<std::string, int> sealed_truth(const std::string& printer) {
  std::ifstream in(printer + "/training");
  std::map<std::string, int> truth;
  static const std::map<std::string, std::string> FIELD = {{"true_gap_200", "gap200"}, {"true_gap_100", "gap100"},
                                                           {"true_bid_400", "bid400"}, {"true_bid_200", "bid200"},
                                                           {"true_unid", "unid"}};
  std::string key, eq;
  int value;
  for (std::string line; std::getline(in, line);)
    if (std::istringstream(line) >> key >> eq >> value && FIELD.count(key)) truth[FIELD.at(key)] = value;
  return truth;
}

TEST_F(VprinterTool, TrainDrawsBySeedWithinTheRange) {
  auto reveal = [&](const std::string& train) {
    fs::remove_all(dir_ + "/printer");
    EXPECT_EQ(run("train " + train).status, 0);
    ToolRun r = run("train --reveal");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  };
  const std::string first = reveal("--seed 7");
  EXPECT_EQ(reveal("--seed 7"), first) << "the same seed, the same offsets";
  EXPECT_NE(reveal("--seed 8"), first);
  EXPECT_NE(first.find("head gap 200 CPS gap200 "), std::string::npos) << first;
  // --range narrows every draw; over many seeds the whole range is reached.
  std::map<int, int> seen;
  for (int seed = 0; seed < 12; ++seed) {
    ASSERT_EQ(run("train --range 2 --seed " + std::to_string(seed)).status, 0);
    for (const auto& [name, value] : sealed_truth(dir_ + "/printer")) {
      EXPECT_LE(std::abs(value), 2) << name << " seed " << seed;
      seen[value]++;
    }
  }
  EXPECT_EQ(seen.size(), 5u) << "-2 to 2 all drawn";
  ASSERT_EQ(run("train --range 0").status, 0);
  for (const auto& [name, value] : sealed_truth(dir_ + "/printer")) EXPECT_EQ(value, 0) << name;
}

// What a session shows while a training is sealed is the same whatever the
// truth: show, its JSON, the log, the trace and the pages' names.  The
// pages' pixels differ, as they should: they are what is to be read.
TEST_F(VprinterTool, SealedTruthIsNowhereButInThePages) {
  const std::string p = dir_ + "/printer";
  std::ofstream(dir_ + "/data.prn", std::ios::binary) << "a page\f";
  auto session = [&](const std::string& seed) {
    fs::remove_all(p);
    EXPECT_EQ(run("train --seed " + seed).status, 0);
    EXPECT_EQ(run("eeprom read gap200 bid400", "printer", "svcctl").status, 0);
    EXPECT_EQ(run("'" + dir_ + "/data.prn'", "printer", "pxsend").status, 0);
    // The sizes of the records (the pages' bytes among them) aside.
    std::string seen;
    std::istringstream show(run("show").out);
    for (std::string line; std::getline(show, line);)
      if (line.rfind("pages ", 0) && line.rfind("capture ", 0) && line.rfind("log ", 0)) seen += line + "\n";
    nlohmann::json json = nlohmann::json::parse(run("show --json").out, nullptr, false);
    EXPECT_TRUE(json.is_object());
    json.erase("records");
    seen += json.dump() + "\n" + run("trace").out;
    std::ifstream log(p + "/printer.log");
    for (std::string line; std::getline(log, line);) seen += line.substr(line.find(']')) + "\n";  // not time, pid
    for (const auto& page : fs::directory_iterator(p + "/pages")) seen += page.path().filename().string() + "\n";
    return seen;
  };
  const std::string one = session("1");
  const auto truth_one = sealed_truth(p);
  const std::string two = session("2");
  ASSERT_NE(sealed_truth(p), truth_one);
  EXPECT_EQ(one, two);
  EXPECT_NE(one.find("training   on: the true offsets are sealed"), std::string::npos) << one;
  EXPECT_NE(one.find("\"training\":\"sealed\""), std::string::npos) << one;
  EXPECT_NE(one.find("destination byte 0x02"), std::string::npos) << one;
  EXPECT_NE(one.find("page-0001.png"), std::string::npos) << one;
  EXPECT_NE(one.find("eeprom"), std::string::npos) << "the log has the service session\n" << one;
}

// The printer prints by the training's offsets, as by the same offsets in
// printer.conf.
TEST_F(VprinterTool, PrinterPrintsByTheTraining) {
  const std::string p = dir_ + "/printer";
  const pattern_bytes::Bytes data = pattern_bytes::gap_200_pattern(0);
  std::ofstream(dir_ + "/gap.prn", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  auto page = [&](const std::string& out) {
    EXPECT_EQ(run("render '" + dir_ + "/gap.prn' '" + dir_ + "/" + out + "'").status, 0);
    return read_file_text(dir_ + "/" + out + "/page-0001.png");
  };
  ASSERT_EQ(run("train --seed 3").status, 0);
  const auto truth = sealed_truth(p);
  ASSERT_NE(truth.at("gap200"), 0);
  const std::string trained = page("trained");
  fs::remove(p + "/training");
  std::ofstream(p + "/printer.conf") << "true_gap_200 = " << truth.at("gap200") << "\n";
  EXPECT_EQ(page("configured"), trained);
  std::ofstream(p + "/printer.conf") << "true_gap_200 = 0\n";
  EXPECT_NE(page("untrained"), trained) << "the pattern shows the offset";
}

// A scripted visit: the adjustments written back through svcctl from a
// dump with the values set, then the score, which ends the training.
TEST_F(VprinterTool, ScoreJudgesEachAdjustmentAndEndsTheTraining) {
  const std::string p = dir_ + "/printer";
  struct Case {
    const char* name;
    std::map<std::string, int> miss;  // set - true per field, the rest right
    int right;
  };
  const Case cases[] = {{"all right", {}, 5}, {"gap100 one too high", {{"gap100", 1}}, 4},
                        {"two off", {{"bid400", -1}, {"unid", 3}}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(p);
    ASSERT_EQ(run("train --seed 11").status, 0);
    const auto truth = sealed_truth(p);
    ASSERT_EQ(truth.size(), 5u);
    ASSERT_EQ(run("eeprom dump -o '" + dir_ + "/dump.txt' --force", "printer", "svcctl").status, 0);
    std::ifstream in(dir_ + "/dump.txt");
    std::string edited;
    for (std::string line; std::getline(in, line);) {
      const std::string field = line.size() > 10 ? line.substr(10) : "";
      if (truth.count(field)) {
        const int value = truth.at(field) + (c.miss.count(field) ? c.miss.at(field) : 0);
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02X", value & 0xFF);
        line.replace(5, 4, hex);
      }
      edited += line + "\n";
    }
    std::ofstream(dir_ + "/dump.txt") << edited;
    ToolRun restore = run("eeprom restore '" + dir_ + "/dump.txt' --only adjustments", "printer", "svcctl");
    ASSERT_EQ(restore.status, 0) << restore.out;

    ToolRun r = run("score --json");
    ASSERT_EQ(r.status, 0) << r.out;
    const nlohmann::json score = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(score.is_object()) << r.out;
    EXPECT_EQ(score["seed"], 11);
    EXPECT_EQ(score["sealed_until_now"], true);
    EXPECT_EQ(score["right"], c.right);
    EXPECT_EQ(score["count"], 5);
    int total = 0;
    for (const auto& [field, miss] : c.miss) total += std::abs(miss);
    EXPECT_EQ(score["total_error"], total);
    const char* const order[] = {"gap200", "gap100", "bid400", "bid200", "unid"};
    ASSERT_EQ(score["adjustments"].size(), 5u);
    for (int i = 0; i < 5; ++i) {
      const nlohmann::json& a = score["adjustments"][i];
      const std::string field = order[i];
      const int miss = c.miss.count(field) ? c.miss.at(field) : 0;
      EXPECT_EQ(a["name"], field);
      EXPECT_EQ(a["true"], truth.at(field)) << field;
      EXPECT_EQ(a["set"], truth.at(field) + miss) << field;
      EXPECT_EQ(a["error"], miss) << field;
      EXPECT_EQ(a["verdict"], miss == 0 ? std::string("right") : "off by " + std::to_string(std::abs(miss))) << field;
    }
    // Ended: the truth is shown from now on, and a second score says so.
    EXPECT_NE(run("show").out.find("training   ended, its true offsets: true_gap_200 = " +
                                   std::to_string(truth.at("gap200"))),
              std::string::npos);
    ToolRun again = run("score");
    EXPECT_NE(again.out.find("(its offsets were shown before)"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("total: " + std::to_string(c.right) + " of 5 right"), std::string::npos) << again.out;
  }
}

TEST_F(VprinterTool, TrainAndScoreAreRefusedWhileThePrinterIsInUseOrUntrained) {
  ToolRun none = run("score");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("no training in " + dir_ + "/printer: vprinter train starts one"), std::string::npos)
      << none.out;
  EXPECT_EQ(run("train --reveal").status, 1);
  // A program holding the printer holds the flock of printer.lock.
  ASSERT_EQ(run("train --seed 1").status, 0);
  const std::string training = dir_ + "/printer/training";
  std::ifstream before_in(training);
  const std::string before((std::istreambuf_iterator<char>(before_in)), std::istreambuf_iterator<char>());
  const int lock = open((dir_ + "/printer/printer.lock").c_str(), O_RDWR);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  for (const char* args : {"train --seed 2", "score", "train --reveal"}) {
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.out.find("is in use"), std::string::npos) << args << "\n" << r.out;
  }
  close(lock);
  std::ifstream after(training);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), before)
      << "still sealed, as drawn";
}

// After a session of pxsend that put out two pages and one of svcctl that
// printed nothing: both pages, by number, with the times of their log lines,
// the sender named, their sizes; the same in JSON.
TEST_F(VprinterTool, PagesListsWhatASessionPutOut) {
  EXPECT_EQ(run("pages").out, "no pages in " + dir_ + "/printer/pages\n");
  std::ofstream(dir_ + "/two.prn", std::ios::binary) << "page one\fpage two";
  const std::string bin = getenv("SVC_BIN_DIR");
  const std::string env = "SVC_PRINTER_DIR='" + dir_ + "/printer' SVC_PAUSE_SCALE=0 ";
  ASSERT_EQ(system((env + "'" + bin + "/pxsend' '" + dir_ + "/two.prn' >/dev/null").c_str()), 0);
  ASSERT_EQ(system((env + "'" + bin + "/svcctl' status >/dev/null").c_str()), 0);

  std::ifstream log(dir_ + "/printer/printer.log");
  std::vector<std::string> times;  // of the page lines, as the printer logged them
  for (std::string line; std::getline(log, line);)
    if (line.find("page written: ") != std::string::npos) times.push_back(line.substr(0, line.find(' ')));
  ASSERT_EQ(times.size(), 2u);

  const std::string pages = dir_ + "/printer/pages/";
  ToolRun r = run("pages");
  ASSERT_EQ(r.status, 0) << r.out;
  std::istringstream lines(r.out);
  std::string head, first, second, more;
  std::getline(lines, head);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, more)) << r.out;
  EXPECT_EQ(head, " page  time                      program       bytes  file");
  for (const auto& [line, n] : {std::pair{first, 1}, std::pair{second, 2}}) {
    const std::string page = pages + "page-000" + std::to_string(n) + ".png";
    std::istringstream words(line);
    std::string number, time, program, path;
    uint64_t bytes = 0;
    words >> number >> time >> program >> bytes >> path;
    EXPECT_EQ(number, std::to_string(n)) << line;
    EXPECT_EQ(time, times[n - 1]) << line;
    EXPECT_EQ(program, "pxsend") << line;
    EXPECT_EQ(bytes, fs::file_size(page)) << line;
    EXPECT_EQ(path, page) << line;
  }

  ToolRun json = run("pages --json");
  ASSERT_EQ(json.status, 0) << json.out;
  const nlohmann::json list = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(list.is_object()) << json.out;
  EXPECT_EQ(list["printer"]["dir"], dir_ + "/printer");
  ASSERT_EQ(list["pages"].size(), 2u) << json.out;
  for (int n = 1; n <= 2; ++n) {
    const nlohmann::json& page = list["pages"][n - 1];
    EXPECT_EQ(page["number"], n);
    EXPECT_EQ(page["in_progress"], false);
    EXPECT_EQ(page["time"], times[n - 1]);
    EXPECT_EQ(page["program"], "pxsend");
    EXPECT_TRUE(page["pid"].is_number() && page["pid"] == list["pages"][0]["pid"]) << "one session";
    EXPECT_EQ(page["path"], pages + "page-000" + std::to_string(n) + ".png");
    EXPECT_EQ(page["bytes"], fs::file_size(page["path"].get<std::string>()));
  }
}

// What each clean removes, as show tells it before and after; the EEPROM,
// printer.conf and the page counter never change, and the next page is
// numbered after the last one removed.
TEST_F(VprinterTool, CleanRemovesTheRecordsAndKeepsTheEeprom) {
  const std::string p = dir_ + "/printer";
  std::ofstream(dir_ + "/two.prn", std::ios::binary) << "page one\fpage two";
  const std::string print = "SVC_PRINTER_DIR='" + p + "' SVC_PAUSE_SCALE=0 '" + getenv("SVC_BIN_DIR") +
                            "/pxsend' '" + dir_ + "/two.prn' >/dev/null";
  struct Case {
    const char* args;
    bool pages, capture, log;  // removed
  };
  const Case cases[] = {{"clean --pages", true, false, false},
                        {"clean --capture", false, true, false},
                        {"clean --log --capture", false, true, true},
                        {"clean", true, true, true}};
  int printed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(run("set gap200 -3").status, 0);
    ASSERT_EQ(system(print.c_str()), 0);
    printed += 2;
    const std::string last = p + "/pages/page-000" + std::to_string(printed) + ".png";
    ASSERT_TRUE(fs::exists(last)) << "numbered on from the pages removed";
    const std::string eeprom = read_file_text(p + "/eeprom.bin"), conf = read_file_text(p + "/printer.conf");
    const std::string counter = read_file_text(p + "/page-counter");
    const uint64_t capture = fs::file_size(p + "/capture.bin"), log = fs::file_size(p + "/printer.log");
    const ToolRun shown = run("show");
    EXPECT_NE(shown.out.find("\ncapture    " + std::to_string(capture) + " bytes in capture.bin\nlog        " +
                             std::to_string(log) + " bytes in printer.log\n"),
              std::string::npos)
        << shown.out;

    const ToolRun r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.capture ? "capture.bin (" + std::to_string(capture) + " bytes)" : "removed"),
              std::string::npos) << r.out;
    EXPECT_EQ(fs::exists(last), !c.pages);
    EXPECT_EQ(fs::exists(p + "/capture.bin"), !c.capture);
    EXPECT_EQ(fs::exists(p + "/printer.log"), !c.log);
    EXPECT_EQ(read_file_text(p + "/eeprom.bin"), eeprom);
    EXPECT_EQ(read_file_text(p + "/printer.conf"), conf);
    EXPECT_EQ(read_file_text(p + "/page-counter"), counter);
    const ToolRun after = run("show");
    if (c.pages) {
      EXPECT_NE(after.out.find("\npages      0 (0 bytes), no sheet in progress\n"), std::string::npos) << after.out;
    }
    if (c.capture) {
      EXPECT_NE(after.out.find("\ncapture    0 bytes in capture.bin\n"), std::string::npos) << after.out;
    }
    const ToolRun json = run("show --json");
    const nlohmann::json show = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(show.is_object()) << json.out;
    EXPECT_EQ(show["records"]["log_bytes"], c.log ? 0 : fs::file_size(p + "/printer.log"));
    EXPECT_TRUE(show["records"]["sheet_in_progress_bytes"].is_null());
  }
}

}  // namespace
