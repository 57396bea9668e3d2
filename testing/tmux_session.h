// A real terminal for end-to-end tests: a program run in a tmux window of
// 80 x 25 on a server of its own, driven with send-keys and read with
// capture-pane, as a person at the keyboard would.
//
//   TmuxSession t("build/bin/svcprog", {"SVC_PAUSE_SCALE=0", ...});
//   ASSERT_TRUE(t.wait_for("Please select the model name."));
//   t.keys("Down Enter");
//
// Waits poll the screen for bounded wall-clock time, stretched by
// SVC_TEST_TIME_SCALE (run_program.h); they never time what the program
// does.  What the window runs is killed, its whole process group, when the
// session ends and when the test process dies.
#pragma once

#include <string>
#include <vector>

class TmuxSession {
 public:
  // Starts `command` (a shell command line) with `env` ("NAME=value") in a
  // detached 80 x 25 window.  When the command ends, the line
  // "exit=<status>" is shown and the window stays open.
  TmuxSession(const std::string& command, const std::vector<std::string>& env);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  static bool available();  // tmux is installed

  // Keys by tmux name, separated by spaces ("Down Enter Escape C-j").  After
  // an Escape a short pause, so that it is not taken for the start of a
  // sequence.
  void keys(const std::string& names);
  // Characters typed literally.
  void type(const std::string& text);
  // Resizes the window, as a user dragging the terminal's corner would.
  void resize(int cols, int rows);

  // Polls until the visible screen contains `text` (true) or `timeout_ms`
  // (scaled) of wall-clock time pass (false).
  bool wait_for(const std::string& text, int timeout_ms = 15000);
  // The visible screen, one line per row; with `escapes`, colours as SGR.
  std::string screen(bool escapes = false) const;
  // Row `row` (1-based) of the visible screen.
  std::string row(int row) const;
  // A tmux format of the pane, e.g. "#{alternate_on}" or "#{cursor_flag}".
  std::string pane_format(const std::string& format) const;
  // Waits for the command to end; its exit status, or -1 on time-out.
  int wait_exit(int timeout_ms = 15000);

  // Stops what the window runs (SIGSTOP to its process group) and lets it go
  // on (SIGCONT): while it is stopped, a screen that passes quickly (a
  // countdown) can be read and keys typed with the program provably where
  // that screen shows it, however loaded the machine.  A stopped program
  // still goes with the session.
  void stop();
  void resume();

 private:
  std::string tmux(const std::string& args) const;
  void signal_window(int sig) const;  // to the window's whole process group
  std::string socket_;
};
