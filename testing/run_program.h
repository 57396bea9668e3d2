// Programs run by the end-to-end tests as a script would run them, and the
// one factor by which every wall-clock wait of a test is stretched on a slow
// or loaded machine.
//
//   const ProgramRun r = run_program("'" SVC_BIN_DIR "/svcctl' status 2>&1");
//   EXPECT_EQ(r.status, 0) << r.out;
//
// A test never leaves what it started running: the program runs in a
// process group of its own, killed whole when it outlives its time, and the
// first process of it is killed when the test itself dies.
#pragma once

#include <functional>
#include <string>

// SVC_TEST_TIME_SCALE, a number of at least 1 (default 1): how many times
// longer the tests wait for a program or a screen before giving up.
double test_time_scale();
// `ms` stretched by test_time_scale().
int scaled_ms(int ms);

// Polls `done` every `step_ms` until it holds (true), for at most
// `timeout_ms` (scaled) worth of steps (false): the one wait of the tests for
// a condition of a program or a screen, never a sleep that hopes for it.
bool wait_until(const std::function<bool()>& done, int timeout_ms, int step_ms = 50);

struct ProgramRun {
  int status = -1;         // the exit status, or -N for signal N
  bool timed_out = false;  // killed after the time given
  std::string out;         // what it wrote to standard output
};

// Runs `command` through /bin/sh with standard input from /dev/null and
// waits for its end, at most `timeout_ms` (scaled): then its whole process
// group is killed.
ProgramRun run_program(const std::string& command, int timeout_ms = 60000);
