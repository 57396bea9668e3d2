/*
 * Runs the shared command-line parser on made-up argument lists and checks what it returns, prints
 * and leaves in getopt's globals. The parse helper drives the option loop as a program would, and
 * gathers the status, the options seen, the first operand's index and both output streams for the
 * tests to compare. Because getopt keeps its position between calls, each run restarts it first.
 */
#include "platform/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const CommandLine CLI = {"prog", "usage: prog [-j] [--paper P] FILE\n",
                         "usage: prog [-j] [--paper P] FILE\n\nHelp text.\n"};
const option OPTS[] = {{"json", no_argument, nullptr, 'j'},
                       {"paper", required_argument, nullptr, 'p'},
                       {}};

struct Parsed {
  // Stays -1 unless cmdline_next returns CMDLINE_EXIT, so -1 means that parsing reached its normal
  // end.
  int status = -1;      // set when the parser ended the program
  std::string options;  // the option letters seen, with values
  int first_operand = 0;
  std::string out, err;
};

// `args` is taken by value because argv points into its strings, which must be writable and
// outlive the loop.
Parsed parse(std::vector<std::string> args, const char* shorts = "+jp:") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed p;
  cmdline_restart();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int c; (c = cmdline_next(CLI, int(args.size()), argv.data(), shorts, OPTS, &p.status)) != -1;) {
    if (c == CMDLINE_EXIT) break;
    p.options += char(c);
    // An option without an argument leaves optarg null, so -j adds "j" while --paper A3 adds
    // "p=A3".
    if (optarg) p.options += std::string("=") + optarg;
  }
  p.first_operand = optind;
  p.out = testing::internal::GetCapturedStdout();
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

TEST(CommandLine, SharedOptionsEndTheProgram) {
  struct Case { std::vector<std::string> args; int status; const char* out; const char* err; };
  const Case cases[] = {
      {{"prog", "--help"}, 0, "Help text.", ""},
      {{"prog", "-h"}, 0, "Help text.", ""},
      {{"prog", "--version"}, 0, "prog ", ""},
      {{"prog", "--bogus"}, 2, "", "prog: unknown option '--bogus'\nTry 'prog --help' for more information.\n"},
      {{"prog", "-x"}, 2, "", "prog: unknown option '-x'\n"},
      {{"prog", "--paper"}, 2, "", "prog: option '--paper' needs a value\n"},
      {{"prog", "-p"}, 2, "", "prog: option '-p' needs a value\n"},
  };
  // The expected texts are searched for as parts of the output, so a row may give just the start
  // of a message.
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(p.status, c.status);
    EXPECT_NE(p.out.find(c.out), std::string::npos) << p.out;
    EXPECT_NE(p.err.find(c.err), std::string::npos) << p.err;
  }
}

TEST(CommandLine, ProgramOptionsAndOperands) {
  const Parsed p = parse({"prog", "-j", "--paper", "A3", "file", "--json"});
  EXPECT_EQ(p.status, -1);
  EXPECT_EQ(p.options, "jp=A3");  // '+': options stop at the first operand
  // Index 4 is "file", after prog, -j, --paper and A3; the --json behind it stays unparsed.
  EXPECT_EQ(p.first_operand, 4);
}

TEST(CommandLine, UsageErrorNamesTheProgram) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(cmdline_usage_error(CLI, "FILE is missing"), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: FILE is missing\nTry 'prog --help' for more information.\n");
}

}  // namespace
