// Test-pattern printing: the paper request, then the spool-file sender run
// with the prepared spool file of the chosen model and paper.
#pragma once

#include <string>

// Paper choices: the index of the TEST-PATTERN PRINT OUT item.
constexpr int PAPER_PLAIN = 0;
constexpr int PAPER_PHOTO = 1;

// Shows the paper request for `paper_choice` and ModelCode; on Enter runs
// "pxsend <spool file>" in the spool directory and waits for it to end.
// Esc or any other key returns without printing.  When the sender ends with
// a non-zero status (or cannot be run), its lines stay on the screen with one
// more, "<command line> ended with status N. Press any key.", until a key is
// pressed; a sender that succeeds returns at once.
void print_test_pattern(int paper_choice);

// Where the spool files are shipped, found from this program's own
// directory: <program directory>/../share/svcprog/spool.  The same rule
// holds installed (<prefix>/bin beside <prefix>/share/svcprog/spool) and in
// the build tree (build/bin beside build/share/svcprog/spool).
std::string spool_directory();

// Tests: how the command line is run (nullptr: shell_run).
using CommandRunner = int (*)(const char* command_line, const char* directory);
void testprint_use_runner(CommandRunner runner);
