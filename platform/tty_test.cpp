// The renderer and the terminal guard in a real terminal: render_demo runs in
// tmux, and what tmux shows, colours included, is compared with the screen
// model of the same drawing made in-process.  Then every way out, and the
// stops, continues and resizes between, must leave the terminal as it was.
// Last, end_program itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/port.h"
#include "platform/terminal.h"
#include "testing/render_demo.h"
#include "testing/run_program.h"
#include "testing/test_printer.h"
#include "testing/tmux_session.h"

namespace {

// One cell as tmux reports it: the character and the SGR colour codes in
// force (30-37, 90-97 foreground; 40-47, 100-107 background; 0 when none).
struct Shown {
  char ch;
  int fg, bg;
};

// The lines of `capture-pane -p -e`, cell by cell.  tmux writes each colour
// as a sequence of its own and carries the state from line to line.
std::vector<std::vector<Shown>> parse_capture(const std::string& text) {
  std::vector<std::vector<Shown>> rows(1);
  int fg = 0, bg = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char ch = text[i];
    if (ch == '\n') {
      rows.emplace_back();
    } else if (ch == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = text.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') {
        std::istringstream params(text.substr(i + 2, end - i - 2));
        std::string p;
        while (std::getline(params, p, ';')) {
          int n = p.empty() ? 0 : std::atoi(p.c_str());
          if (n == 0) fg = bg = 0;
          if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) fg = n;
          if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) bg = n;
          if (n == 39) fg = 0;
          if (n == 49) bg = 0;
        }
      }
      i = end;
    } else {
      rows.back().push_back({ch, fg, bg});
    }
  }
  return rows;
}

// xterm's codes for the PC palette: blue is xterm's colour 4, red 1, brown
// 3, cyan 6; 8 to 15 are the bright colours 90-97.
constexpr int XTERM_FG[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

// Every cell tmux reports (up to the last one it shows on each row) against
// the model: character, foreground and background.
void expect_screen_shows(const TmuxSession& t, const ScreenModel& m) {
  std::vector<std::vector<Shown>> rows = parse_capture(t.screen(true));
  ASSERT_GE(rows.size(), static_cast<size_t>(SCREEN_ROWS));
  for (int r = 1; r <= SCREEN_ROWS; r++) {
    const std::vector<Shown>& row = rows[r - 1];
    std::string text;
    for (const Shown& s : row) text += s.ch;
    EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), m.line(r)) << "row " << r;
    for (size_t c = 1; c <= row.size() && c <= SCREEN_COLS; c++) {
      const Cell& cell = m.at(static_cast<int>(c), r);
      const Shown& s = row[c - 1];
      EXPECT_EQ(s.fg, XTERM_FG[cell.fg]) << "foreground of (" << c << ", " << r << ")";
      EXPECT_EQ(s.bg, XTERM_FG[cell.bg] + 10) << "background of (" << c << ", " << r << ")";
    }
  }
}

// The build's test-only programs sit in tools/ beside this binary's tests/.
std::string tool(const char* name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" /
          name)
      .string();
}

// Polls a pane format until it reads `value` (bounded wall-clock time).
bool wait_format(const TmuxSession& t, const std::string& format, const std::string& value) {
  return wait_until([&] { return t.pane_format(format) == value; }, 10000);
}

// render_demo in tmux, with the terminal settings recorded before it starts
// and after it ends, and its process id.
struct Demo {
  Demo() : dir(make_dir()), t(command(dir), {}) {}
  ~Demo() { std::filesystem::remove_all(dir); }

  static std::string make_dir() {
    char tmpl[] = "/tmp/svc-tty-XXXXXX";
    return mkdtemp(tmpl);
  }
  static std::string command(const std::string& dir) {
    // The shell outlives a Ctrl+C or Ctrl+\ meant for the program, as a
    // login shell does.
    return "trap : INT QUIT; stty -g >" + dir + "/before; ulimit -c 0; " + tool("render_demo") + " " + dir +
           "/pid; s=$?; stty -g >" + dir + "/after; (exit $s)";
  }
  bool started() { return t.wait_for("Renderer check screen"); }
  int pid() const { return std::atoi(read_file_text(dir + "/pid").c_str()); }
  void send(int sig) const { ::kill(pid(), sig); }
  // The terminal's settings as the program left them, against those it found.
  void expect_settings_restored() const {
    std::string before = read_file_text(dir + "/before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(read_file_text(dir + "/after"), before);
  }

  std::string dir;
  TmuxSession t;
};

ScreenModel demo_model(bool updated) {
  screen_reset();
  draw_demo_screen();
  if (updated) update_demo_screen();
  return screen_model();
}

#define SKIP_WITHOUT_TMUX() \
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed"

TEST(Renderer, TerminalShowsTheModelFirstInFullThenItsChanges) {
  SKIP_WITHOUT_TMUX();
  Demo d;
  ASSERT_TRUE(d.started()) << d.t.screen();
  EXPECT_EQ(d.t.pane_format("#{alternate_on} #{cursor_flag}"), "1 0");
  expect_screen_shows(d.t, demo_model(false));

  d.t.keys("n");
  ASSERT_TRUE(d.t.wait_for("Second notice")) << d.t.screen();
  ASSERT_TRUE(wait_format(d.t, "#{cursor_flag}", "1"));
  expect_screen_shows(d.t, demo_model(true));
  EXPECT_EQ(d.t.pane_format("#{cursor_x} #{cursor_y}"), "39 22");  // (40, 23), 0-based

  d.t.keys("q");
  EXPECT_EQ(d.t.wait_exit(), 0) << d.t.screen();
  EXPECT_EQ(d.t.pane_format("#{alternate_on} #{cursor_flag}"), "0 1");
  d.expect_settings_restored();
  // The colours were reset: the shell's line is shown without any.
  for (const std::vector<Shown>& row : parse_capture(d.t.screen(true))) {
    if (row.empty() || row[0].ch != 'e') continue;
    for (const Shown& s : row) EXPECT_EQ(s.fg + s.bg, 0) << d.t.screen(true);
  }
}

struct WayOut {
  const char* what;
  int sig;          // sent to the program, or 0
  const char* key;  // typed, or nullptr
  int status;       // as the shell reports it
  const char* message;
};

TEST(TerminalGuard, EveryWayOutGivesTheTerminalBack) {
  SKIP_WITHOUT_TMUX();
  const WayOut cases[] = {
      {"normal end", 0, "q", 0, nullptr},
      {"SIGTERM", SIGTERM, nullptr, 128 + SIGTERM, "svcprog: ended by signal SIGTERM"},
      {"SIGINT", SIGINT, nullptr, 128 + SIGINT, "svcprog: ended by signal SIGINT"},
      {"Ctrl+C", 0, "C-c", 128 + SIGINT, "svcprog: ended by signal SIGINT"},
      {"Ctrl+\\", 0, "C-\\\\", 128 + SIGQUIT, "svcprog: ended by signal SIGQUIT"},
      {"SIGHUP", SIGHUP, nullptr, 128 + SIGHUP, "svcprog: ended by signal SIGHUP"},
      {"SIGQUIT", SIGQUIT, nullptr, 128 + SIGQUIT, "svcprog: ended by signal SIGQUIT"},
      {"SIGPIPE", SIGPIPE, nullptr, 128 + SIGPIPE, "svcprog: ended by signal SIGPIPE"},
      {"SIGUSR1", SIGUSR1, nullptr, 128 + SIGUSR1, "svcprog: ended by signal SIGUSR1"},
      {"SIGUSR2", SIGUSR2, nullptr, 128 + SIGUSR2, "svcprog: ended by signal SIGUSR2"},
      {"SIGALRM", SIGALRM, nullptr, 128 + SIGALRM, "svcprog: ended by signal SIGALRM"},
      {"SIGXFSZ", SIGXFSZ, nullptr, 128 + SIGXFSZ, "svcprog: ended by signal SIGXFSZ"},
      {"a real-time signal", SIGRTMIN + 1, nullptr, 128 + SIGRTMIN + 1, "svcprog: ended by signal"},
      {"a crash", 0, "c", 128 + SIGSEGV, nullptr},
      {"abort", 0, "a", 128 + SIGABRT, nullptr},
      {"std::terminate", 0, "t", 128 + SIGABRT, nullptr},
  };
  for (const WayOut& w : cases) {
    SCOPED_TRACE(w.what);
    Demo d;
    ASSERT_TRUE(d.started()) << d.t.screen();
    if (w.sig) d.send(w.sig);
    if (w.key) d.t.keys(w.key);
    EXPECT_EQ(d.t.wait_exit(), w.status) << d.t.screen();
    EXPECT_EQ(d.t.pane_format("#{alternate_on} #{cursor_flag}"), "0 1");
    d.expect_settings_restored();
    if (w.message) {
      EXPECT_NE(d.t.screen().find(w.message), std::string::npos) << d.t.screen();
    }
  }
}

// Ctrl+Z under a shell with job control, and fg.
TEST(TerminalGuard, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t("exec bash --norc --noprofile -i", {"HISTFILE=/dev/null", "PS1=$ "});
  ASSERT_TRUE(t.wait_for("$"));
  t.type(tool("render_demo"));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Renderer check screen")) << t.screen();

  t.keys("C-z");
  ASSERT_TRUE(t.wait_for("Stopped")) << t.screen();
  EXPECT_EQ(t.pane_format("#{alternate_on} #{cursor_flag}"), "0 1");

  t.type("fg");
  t.keys("Enter");
  ASSERT_TRUE(wait_format(t, "#{alternate_on}", "1"));
  ASSERT_TRUE(t.wait_for("Renderer check screen")) << t.screen();
  expect_screen_shows(t, demo_model(false));
  // Raw again: a key reaches the program at once.
  t.keys("n");
  EXPECT_TRUE(t.wait_for("Second notice")) << t.screen();
  t.keys("q");
  ASSERT_TRUE(wait_format(t, "#{alternate_on} #{cursor_flag}", "0 1"));
  t.type("echo exit=$?");
  t.keys("Enter");
  EXPECT_EQ(t.wait_exit(), 0) << t.screen();
}

TEST(TerminalGuard, AChildGetsTheTerminalAtTheCursorInCookedModeAndGivesItBack) {
  SKIP_WITHOUT_TMUX();
  Demo d;
  ASSERT_TRUE(d.started()) << d.t.screen();
  d.t.keys("x");
  ASSERT_TRUE(d.t.wait_for("child asks:")) << d.t.screen();
  EXPECT_EQ(d.t.row(23), "child asks:");
  EXPECT_EQ(d.t.pane_format("#{alternate_on} #{cursor_flag}"), "1 1");
  d.t.type("abc");  // the terminal echoes it: cooked mode
  ASSERT_TRUE(d.t.wait_for("child asks:abc")) << d.t.screen();
  d.t.keys("Enter");
  // The child is done: the model is drawn again in full, over its lines.
  ASSERT_TRUE(wait_format(d.t, "#{cursor_flag}", "0"));
  expect_screen_shows(d.t, demo_model(false));
  d.t.keys("n");  // raw again
  EXPECT_TRUE(d.t.wait_for("Second notice")) << d.t.screen();
  d.t.keys("q");
  EXPECT_EQ(d.t.wait_exit(), 0);
  d.expect_settings_restored();
}

TEST(Renderer, ContinueAndResizeRedrawInFull) {
  SKIP_WITHOUT_TMUX();
  for (int sig : {SIGCONT, SIGWINCH}) {
    SCOPED_TRACE(sig == SIGCONT ? "SIGCONT" : "SIGWINCH");
    Demo d;
    ASSERT_TRUE(d.started()) << d.t.screen();
    // Something else writes on the terminal behind the program's back.
    std::ofstream(d.t.pane_format("#{pane_tty}")) << "\x1b[0m\x1b[2J\x1b[Hscribbled over";
    ASSERT_TRUE(d.t.wait_for("scribbled over"));
    d.send(sig);
    ASSERT_TRUE(d.t.wait_for("Renderer check screen")) << d.t.screen();
    expect_screen_shows(d.t, demo_model(false));
    d.t.keys("q");
    EXPECT_EQ(d.t.wait_exit(), 0);
  }
}

// Shrunk below 80 x 23 while it runs: one line asks for the size, nothing is
// drawn over it; grown again, the screen comes back in full, with what
// happened meanwhile.
TEST(Renderer, ShrinkShowsANoticeAndGrowRedrawsInFull) {
  SKIP_WITHOUT_TMUX();
  Demo d;
  ASSERT_TRUE(d.started()) << d.t.screen();
  d.t.resize(70, 20);
  ASSERT_TRUE(d.t.wait_for("Please make the terminal at least 80 x 23 (it is 70 x 20).\nKeys are ignored until then.")) << d.t.screen();
  d.t.keys("n");  // the program goes on; the terminal keeps the notice
  d.t.resize(79, 25);
  ASSERT_TRUE(d.t.wait_for("(it is 79 x 25)")) << d.t.screen();
  d.t.resize(80, 22);
  ASSERT_TRUE(d.t.wait_for("(it is 80 x 22)")) << d.t.screen();
  EXPECT_EQ(d.t.screen().find("Renderer check screen"), std::string::npos) << d.t.screen();
  d.t.resize(80, 25);
  ASSERT_TRUE(d.t.wait_for("Second notice")) << d.t.screen();
  expect_screen_shows(d.t, demo_model(true));
  d.t.keys("q");
  EXPECT_EQ(d.t.wait_exit(), 0);
  d.expect_settings_restored();
}

TEST(TerminalGuard, RefusesWhatIsNotAFullSizeTerminalAndChangesNothing) {
  const ScratchDir scratch;  // of this run alone: test runs may overlap
  std::string err = scratch.path + "/refusal";
  int status = std::system((tool("render_demo") + " </dev/null >/dev/null 2>" + err).c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(read_file_text(err), "svcprog: standard input and output must be a terminal\n");

  SKIP_WITHOUT_TMUX();
  TmuxSession t("stty cols 60 rows 20; " + tool("render_demo"), {});
  EXPECT_EQ(t.wait_exit(), 2) << t.screen();
  EXPECT_NE(t.screen().find("svcprog: the terminal is 60 x 20"), std::string::npos)
      << t.screen();
  EXPECT_EQ(t.pane_format("#{alternate_on}"), "0");

  // A terminal that cannot place the cursor: one line, status 2, nothing
  // drawn.  "nocup" is a terminfo entry of the test's own, with a size and
  // line moves but no cursor addressing.
  const std::string terminfo = scratch.path + "/terminfo";
  std::filesystem::create_directories(terminfo);
  std::ofstream(terminfo + "/nocup.src") << "nocup|without cursor addressing,\n\tam, cols#80, lines#25, bel=^G, cr=\\r, cud1=\\n,\n";
  ASSERT_EQ(std::system(("tic -o " + terminfo + " " + terminfo + "/nocup.src").c_str()), 0);
  struct Kind {
    const char* env;
    const char* says;
  };
  const Kind kinds[] = {
      {"unset TERM", "svcprog: TERM is not set"},
      {"TERM=dumb", "svcprog: the terminal (TERM=dumb) cannot place the cursor"},
      {"TERM=no-such-terminal", "svcprog: the terminal type 'no-such-terminal' is not known to terminfo"},
      {"TERM=nocup", "svcprog: the terminal type 'nocup' has no cursor addressing"},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.env);
    const std::string err = terminfo + "/err";
    TmuxSession term(std::string(k.env) + "; " + tool("render_demo") + " 2>" + err, {"TERMINFO=" + terminfo});
    EXPECT_EQ(term.wait_exit(), 2) << term.screen();
    EXPECT_EQ(read_file_text(err).substr(0, std::strlen(k.says)), k.says);
    EXPECT_EQ(read_file_text(err).find('\n'), read_file_text(err).size() - 1) << "one line";
    EXPECT_EQ(term.pane_format("#{alternate_on}"), "0");
  }
}

// The hook of the scenario harness: unwinds instead of exiting.
struct Ended {
  int status;
  std::string message;
};
void throw_ended(int status, const char* message) { throw Ended{status, message ? message : ""}; }

TEST(EndProgram, TheHookRunsInsteadOfTheExit) {
  set_end_program_hook(throw_ended);
  try {
    end_program(1, " Printer is not Ready.");
    ADD_FAILURE() << "end_program returned";
  } catch (const Ended& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.message, " Printer is not Ready.");
  }
  set_end_program_hook(nullptr);
}

TEST(EndProgram, ExitsWithTheStatusAndLeavesTheMessageOnStandardError) {
  EXPECT_EXIT(end_program(3, " Printer is not Ready."), testing::ExitedWithCode(3),
              "^ Printer is not Ready.\n$");
  EXPECT_EXIT(end_program(0), testing::ExitedWithCode(0), "^$");
}

// A port whose device cannot keep what it took as it closes.
class LosingPort : public PortDevice {
 public:
  uint8_t read(int) override { return 0xFF; }
  void write(int, uint8_t) override {}
  uint16_t base() const override { return 0x378; }
  void release() override {}
  bool reclaim(std::string*) override { return true; }
  bool close(std::string* error) override {
    *error = "prog: the virtual printer's state was not kept: page lost";
    return false;
  }
};

// What the printer could not keep as the program ends is said after the
// program's own line, and is never a success; another status stands.
TEST(EndProgram, StateLostAtTheEndIsSaidAndTurnsSuccessIntoOne) {
  struct Case {
    int status, ends;
    const char* message;
    const char* err;
  };
  const Case cases[] = {
      {0, 1, nullptr, "^prog: the virtual printer's state was not kept: page lost\n$"},
      {0, 1, "done", "^done\nprog: the virtual printer's state was not kept: page lost\n$"},
      {2, 2, nullptr, "^prog: the virtual printer's state was not kept: page lost\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EXIT(
        {
          port_use(std::make_unique<LosingPort>());
          end_program(c.status, c.message);
        },
        testing::ExitedWithCode(c.ends), c.err);
  }
}

}  // namespace
