// The terminal's sequences, read once from terminfo (ncurses' terminfo
// level only: setupterm, tigetstr, tigetnum, tiparm, tputs) and kept as
// strings, so that a frame is built without asking terminfo again and the
// signal handlers can write the leave sequence as it stands.
#include "platform/termcaps.h"

#include <unistd.h>

#include <cstdlib>

// Last: term.h defines every capability name as a macro (lines, columns,
// clear_screen, cursor_visible, ...), so nothing of the project follows it.
#include <curses.h>
#include <term.h>

namespace {

// PC palette colour (0-7; 8-15 their bright forms) -> ANSI colour number.
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Caps {
  std::string cup, setaf, setab;  // parameterised: kept unexpanded
  std::string clear, sgr0, bold, rev, civis, cnorm, enter, leave;
  ColourMode mode = ColourMode::NONE;
};
Caps Loaded;

std::string* Target = nullptr;
int append_char(int ch) {
  Target->push_back(static_cast<char>(ch));
  return ch;
}

// A capability's string with its padding as tputs gives it; "" when absent.
std::string put(const std::string& cap) {
  if (cap.empty()) return cap;
  std::string out;
  Target = &out;
  tputs(cap.c_str(), 1, append_char);
  Target = nullptr;
  return out;
}

std::string string_cap(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

std::string with_number(const std::string& cap, int n) {
  if (cap.empty()) return cap;
  return put(tiparm(cap.c_str(), n));
}

ColourMode colour_mode(const Caps& caps) {
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour != nullptr && *no_colour != '\0') return ColourMode::NONE;
  const int colours = tigetnum(const_cast<char*>("colors"));
  if (colours < 8 || caps.setaf.empty() || caps.setab.empty()) return ColourMode::NONE;
  return colours >= 16 ? ColourMode::FULL : ColourMode::EIGHT;
}

}  // namespace

bool termcaps_load(const char* term, std::string* error) {
  if (term == nullptr || *term == '\0') {
    *error = "TERM is not set; a terminal with cursor addressing is needed";
    return false;
  }
  const std::string name = term;
  if (name == "dumb") {
    *error = "the terminal (TERM=dumb) cannot place the cursor; a full-screen terminal is needed";
    return false;
  }
  if (cur_term != nullptr) del_curterm(cur_term);
  cur_term = nullptr;
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    cur_term = nullptr;
    *error = "the terminal type '" + name + "' is not known to terminfo";
    return false;
  }
  Caps caps;
  caps.cup = string_cap("cup");
  if (caps.cup.empty()) {
    *error = "the terminal type '" + name + "' has no cursor addressing; a full-screen terminal is needed";
    return false;
  }
  caps.setaf = string_cap("setaf");
  caps.setab = string_cap("setab");
  caps.clear = put(string_cap("clear"));
  caps.sgr0 = put(string_cap("sgr0"));
  caps.bold = put(string_cap("bold"));
  caps.rev = put(string_cap("rev"));
  if (caps.rev.empty()) caps.rev = put(string_cap("smso"));  // standout, where reverse is missing
  caps.civis = put(string_cap("civis"));
  caps.cnorm = put(string_cap("cnorm"));
  caps.enter = put(string_cap("smcup"));
  const std::string rmcup = put(string_cap("rmcup"));
  // Without an alternate screen the last frame would stay under the shell's
  // prompt: the screen is cleared instead.
  caps.leave = caps.sgr0 + caps.cnorm + (rmcup.empty() ? caps.clear : rmcup);
  caps.mode = colour_mode(caps);
  Loaded = caps;
  return true;
}

ColourMode termcaps_colour_mode() { return Loaded.mode; }

Look termcaps_look(int fg, int bg, bool reverse) {
  Look look;
  switch (Loaded.mode) {
    case ColourMode::FULL:
      look.fg = fg;
      look.bg = bg;
      break;
    case ColourMode::EIGHT:
      look.fg = fg & 7;
      look.bg = bg & 7;
      look.bold = fg >= 8;
      break;
    case ColourMode::NONE:
      look.reverse = reverse;
      break;
  }
  return look;
}

std::string termcaps_goto(int col, int row) {
  return put(tiparm(Loaded.cup.c_str(), row - 1, col - 1));
}

std::string termcaps_change(const Look& from, bool known, const Look& to) {
  std::string out;
  Look now = from;
  // Bold and reverse video end only with everything else.
  if (!known || (now.bold && !to.bold) || (now.reverse && !to.reverse)) {
    out += Loaded.sgr0;
    now = Look{};
  }
  if (to.bold && !now.bold) out += Loaded.bold;
  if (to.reverse && !now.reverse) out += Loaded.rev;
  auto ansi = [](int pc) { return PC_TO_ANSI[pc & 7] + (pc >= 8 ? 8 : 0); };
  if (to.fg >= 0 && to.fg != now.fg) out += with_number(Loaded.setaf, ansi(to.fg));
  if (to.bg >= 0 && to.bg != now.bg) out += with_number(Loaded.setab, ansi(to.bg));
  return out;
}

const std::string& termcaps_clear() { return Loaded.clear; }
const std::string& termcaps_plain() { return Loaded.sgr0; }
const std::string& termcaps_cursor(bool visible) { return visible ? Loaded.cnorm : Loaded.civis; }
const std::string& termcaps_enter() { return Loaded.enter; }
const std::string& termcaps_leave() { return Loaded.leave; }
