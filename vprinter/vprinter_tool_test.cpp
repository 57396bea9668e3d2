// Tests of the vprinter tool, run as the built program on a scratch state
// directory: its usage errors and exit statuses, an EEPROM write seen by
// show and in eeprom.bin, a rendered file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
  ToolRun run(const std::string& args, const std::string& printer = "printer") {
    std::string command = "SVC_PRINTER_DIR='" + dir_ + "/" + printer + "' '" + tool_ + "' " + args + " 2>&1";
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
  };
  for (const Case& c : cases) {
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  EXPECT_FALSE(fs::exists(dir_ + "/printer/eeprom.bin")) << "a usage error touches nothing";
}

TEST_F(VprinterTool, HelpForEachCommand) {
  const char* const commands[] = {"--help", "show --help", "set --help", "render --help", "trace --help",
                                  "reset --help"};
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
  auto eeprom = [&] {
    std::ifstream in(p + "/eeprom.bin", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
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

}  // namespace
