// tmux, driven through its command line, for the end-to-end tests.
#include "testing/tmux_session.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "testing/run_program.h"

namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  pclose(pipe);
  return out;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

bool TmuxSession::available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(const std::string& command, const std::vector<std::string>& env) {
  static int serial = 0;
  socket_ = "svc-e2e-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  // A watcher outside the window's process group (and so beyond the keys'
  // signals) kills that group when this test process dies without its
  // destructor; it leaves as soon as the group is gone.
  const std::string watcher = "read -r _ _ _ _ group _ < /proc/$$/stat; "
                              "setsid sh -c 'while kill -0 " + std::to_string(getpid()) +
                              " 2>/dev/null; do kill -0 -$0 2>/dev/null || exit 0; sleep 1; done; "
                              "kill -KILL -$0' \"$group\" </dev/null >/dev/null 2>&1 & ";
  // The terminal tmux emulates, with its 256 colours; `env` may name
  // another TERM.
  std::string script = watcher + "export TERM=tmux-256color; ";
  for (const std::string& e : env) script += "export " + quote(e) + "; ";
  script += command + "; echo \"exit=$?\"; sleep 600";
  tmux("-f /dev/null new-session -d -x 80 -y 25 -s e2e " + quote("sh -c " + quote(script)));
  tmux("set -g escape-time 0");
  tmux("set -g status off");
  tmux("resize-window -t e2e -x 80 -y 25");
}

TmuxSession::~TmuxSession() {
  // The window's shell leads the process group of all it started; a program
  // that ignores the hang-up of kill-server goes too.
  signal_window(SIGKILL);
  tmux("kill-server");
}

void TmuxSession::signal_window(int sig) const {
  const int group = std::atoi(pane_format("#{pane_pid}").c_str());
  if (group > 1) kill(-group, sig);
}

void TmuxSession::stop() { signal_window(SIGSTOP); }

void TmuxSession::resume() { signal_window(SIGCONT); }

std::string TmuxSession::tmux(const std::string& args) const {
  return run("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void TmuxSession::keys(const std::string& names) {
  std::istringstream in(names);
  std::string key;
  while (in >> key) {
    tmux("send-keys -t e2e " + key);
    sleep_ms(key == "Escape" ? 150 : 20);
  }
}

void TmuxSession::type(const std::string& text) { tmux("send-keys -t e2e -l " + quote(text)); }

void TmuxSession::resize(int cols, int rows) {
  tmux("resize-window -t e2e -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

std::string TmuxSession::screen(bool escapes) const {
  return tmux(std::string("capture-pane -p -t e2e") + (escapes ? " -e" : ""));
}

std::string TmuxSession::row(int row) const {
  std::istringstream in(screen());
  std::string line;
  for (int r = 1; std::getline(in, line); r++)
    if (r == row) return line;
  return "";
}

std::string TmuxSession::pane_format(const std::string& format) const {
  std::string out = tmux("display-message -p -t e2e " + quote(format));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool TmuxSession::wait_for(const std::string& text, int timeout_ms) {
  return wait_until([&] { return screen().find(text) != std::string::npos; }, timeout_ms);
}

int TmuxSession::wait_exit(int timeout_ms) {
  if (!wait_for("exit=", timeout_ms)) return -1;
  std::string s = screen();
  return std::atoi(s.c_str() + s.find("exit=") + 5);
}
