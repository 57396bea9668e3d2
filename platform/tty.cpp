// The user's terminal: raw mode on the alternate screen, the renderer that
// draws the screen model with the terminal's own sequences (termcaps.h,
// from terminfo), and the guard that gives the terminal back on every way
// out.
//
// There is one terminal, so its state is global.  The signals and the
// terminal's modes are the guard's (signal_guard.h): every signal that ends
// a process from outside only notes itself, and the program ends at its
// next wait through end_program, so that the printer is closed with
// everything it took and the status is 128 + the signal; a crash or a
// second interrupt gives the terminal back from the handler.  The waits act
// on the noted signals: tty_wait_input and tty_check_signals.
#include "platform/tty.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>

#include "platform/exit.h"
#include "platform/signal_guard.h"
#include "platform/termcaps.h"
#include "platform/terminal.h"

namespace {


// tty_start is in force: the terminal is ours and shows the model.
bool Active = false;

// What the terminal shows, for drawing only the cells that changed.
ScreenModel Shown;
std::string ShownWaitLine;
bool ShownValid = false;  // false: the next frame is drawn in full

// The terminal is smaller than the screen: it shows a notice instead of the
// model until it is large enough again.  The program itself goes on as it
// was; only the drawing waits.
bool TooSmall = false;
// The rows the terminal has (at least TTY_MIN_ROWS when it is not too
// small); the model's rows beyond them are not drawn.
int TermRows = SCREEN_ROWS;
// A child's last screen stays, with a line of ours, until released.
bool HoldingChildScreen = false;
// A resize or a continue asks for the screen to be drawn for the size.
bool PendingRedraw = false;

void write_all(const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(STDOUT_FILENO, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; nothing left to show it on
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// Input byte by byte without echo or line editing, and nothing translated
// (Enter stays CR, Ctrl+J stays LF, Ctrl+S and Ctrl+Q reach the program);
// Ctrl+C and Ctrl+Z still raise their signals.
termios raw_from(const termios& cooked) {
  termios raw = cooked;
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

void write_string(const std::string& text) { write_all(text.data(), text.size()); }

// How the terminal draws a cell, in its colour mode (termcaps.h).
Look look_of(const Cell& cell) { return termcaps_look(cell.fg, cell.bg, cell.reverse); }

// What a cell shows: its character when it is printable ASCII.
char shown_char(char ch) { return ch >= 0x20 && ch < 0x7F ? ch : '?'; }

bool looks_same(const Cell& a, const Cell& b) {
  return shown_char(a.ch) == shown_char(b.ch) && look_of(a) == look_of(b);
}

// The wait line's cells, in the colours of an information notice (blue on
// bright cyan; reverse video on a terminal without colours).
Cell wait_line_cell(const std::string& line, int col) {
  Cell cell;
  cell.ch = col <= static_cast<int>(line.size()) ? line[col - 1] : ' ';
  cell.fg = 1;
  cell.bg = 11;
  cell.reverse = true;
  return cell;
}

// A cell as the terminal is to show it: the model's, or the wait line's
// over its row.
Cell cell_shown(const ScreenModel& m, const std::string& wait_line, int col, int row) {
  if (row == WAIT_LINE_ROW && !wait_line.empty()) return wait_line_cell(wait_line, col);
  return m.at(col, row);
}

// One frame: every cell when `full`, else the cells that changed; then the
// cursor as the model has it.  One write.
void draw(bool full) {
  const ScreenModel& m = screen_model();
  const std::string& wait_line = screen_wait_line();
  std::string out;
  // The cursor is hidden while cells are drawn, so that it does not flicker
  // across the screen; a full frame also blanks what lies beyond 80 x 25.
  if (full) out += termcaps_cursor(false) + termcaps_plain() + termcaps_clear();
  int term_col = 0, term_row = 0;     // where the terminal's cursor stands, 0: unknown
  Look look;                          // what the terminal draws in now
  bool look_known = false;
  // No cell to look at when none has changed since the last frame: a paced
  // wait presents the screen a hundred times a second, most times as it was.
  // (Cells have no padding, so the same bytes are the same cells.)
  static_assert(std::has_unique_object_representations_v<Cell>);
  const bool cells_same = !full && wait_line == ShownWaitLine &&
                          std::memcmp(m.cells, Shown.cells, sizeof m.cells) == 0;
  const int rows = TermRows < SCREEN_ROWS ? TermRows : SCREEN_ROWS;
  for (int r = 1; !cells_same && r <= rows; r++) {
    for (int c = 1; c <= SCREEN_COLS; c++) {
      const Cell cell = cell_shown(m, wait_line, c, r);
      if (!full && looks_same(cell, cell_shown(Shown, ShownWaitLine, c, r))) continue;
      if (out.empty()) out += termcaps_cursor(false);
      if (c != term_col || r != term_row) out += termcaps_goto(c, r);
      const Look wanted = look_of(cell);
      if (!look_known || wanted != look) out += termcaps_change(look, look_known, wanted);
      look = wanted;
      look_known = true;
      out += shown_char(cell.ch);
      term_col = c < SCREEN_COLS ? c + 1 : 0;  // past the last column: unknown
      term_row = c < SCREEN_COLS ? r : 0;
    }
  }
  bool cursor_same = m.col == Shown.col && m.row == Shown.row &&
                     m.cursor_visible == Shown.cursor_visible;
  if (out.empty() && cursor_same && !full) return;
  out += termcaps_goto(m.col, m.row <= rows ? m.row : rows);
  out += termcaps_cursor(m.cursor_visible);
  write_string(out);
  Shown = m;
  ShownWaitLine = wait_line;
  ShownValid = true;
}

void redraw_in_full() {
  ShownValid = false;
  tty_render();
}

// One line in place of the screen, asking for the size it needs.
void show_size_notice(int cols, int rows) {
  char notice[160];
  std::snprintf(notice, sizeof notice,
                "Please make the terminal at least %d x %d (it is %d x %d).\r\nKeys are ignored until then.",
                TTY_MIN_COLS, TTY_MIN_ROWS, cols, rows);
  write_string(termcaps_cursor(false) + termcaps_plain() + termcaps_clear() + notice);
}

// After a resize (or anything else that may have changed the terminal): the
// notice while it is too small, else the model in full.
void redraw_for_size() {
  int cols = 0, rows = SCREEN_ROWS;
  TooSmall = tty_size(&cols, &rows) && !tty_large_enough(cols, rows);
  TermRows = rows;
  if (TooSmall)
    show_size_notice(cols, rows);
  else
    redraw_in_full();
}

// Ctrl+Z: the terminal goes back to the user while the program is stopped,
// and is taken again when it continues.
void suspend() {
  terminal_suspend();
  redraw_for_size();
}

long elapsed_ms(const timespec& since) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

}  // namespace

bool tty_start(std::string* error) {
  if (Active) return true;
  if (!tty_usable(error)) return false;
  // The handlers first, so that no signal finds the terminal taken without
  // them.
  signal_guard_start(true);
  terminal_set_sequences(termcaps_enter(), termcaps_leave());
  if (!terminal_take(raw_from)) {
    signal_guard_stop();
    *error = "the terminal settings cannot be read or set";
    return false;
  }
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(tty_stop);
    at_exit_registered = true;
  }
  write_string(termcaps_enter());
  ShownValid = false;
  TooSmall = false;
  int cols = 0;
  TermRows = SCREEN_ROWS;
  tty_size(&cols, &TermRows);
  HoldingChildScreen = false;
  Active = true;
  return true;
}

void tty_stop() {
  if (!Active) return;
  terminal_give_back();
  Active = false;
  signal_guard_stop();
}

bool tty_active() { return Active; }

bool tty_keys_ignored() { return Active && TooSmall; }

void tty_suspend_for_child() {
  if (!Active) return;
  tty_render();
  // The child writes from the cursor on, in the terminal's own colours.
  write_string(termcaps_plain() + termcaps_cursor(true));
  terminal_user_mode();
}

void tty_resume_after_child() {
  if (!Active) return;
  terminal_program_mode();
  // The child's lines stay until the program draws again, at its next wait
  // (or later: tty_hold_child_screen).
  ShownValid = false;
}

void tty_hold_child_screen(const char* line) {
  if (!Active) return;
  HoldingChildScreen = true;
  // Below whatever the child wrote last, in the terminal's own colours.
  std::string out = termcaps_plain() + "\r\n";
  out += line;
  write_all(out.data(), out.size());
}

void tty_release_child_screen() {
  if (!HoldingChildScreen) return;
  HoldingChildScreen = false;
  // The terminal may have changed size meanwhile: the notice now, or the
  // model in full at the next wait.
  signal_guard_take_resize();
  PendingRedraw = false;
  int cols = 0, rows = SCREEN_ROWS;
  TooSmall = tty_size(&cols, &rows) && !tty_large_enough(cols, rows);
  TermRows = rows;
  if (TooSmall) show_size_notice(cols, rows);
  ShownValid = false;
}

void tty_check_signals() {
  if (!Active) return;  // the guard is another program's (pxsend, svcctl)
  if (const int sig = signal_guard_end()) {
    signal_guard_forget_end();
    const std::string message = "svcprog: ended by signal " + signal_name(sig);
    end_program(128 + sig, message.c_str());
  }
  if (signal_guard_take_stop()) suspend();
  // Stopped and continued from outside: whoever had the terminal meanwhile
  // may have changed its mode and its contents.
  if (signal_guard_take_continue()) {
    terminal_program_mode();
    PendingRedraw = true;  // drawn below, or once a child's screen is let go
  }
  if (signal_guard_take_resize()) PendingRedraw = true;
  // A child's screen that stands is left alone; the size is looked at again
  // once it is let go.
  if (PendingRedraw && !HoldingChildScreen) {
    PendingRedraw = false;
    redraw_for_size();
  }
}

bool tty_wait_input(int timeout_ms) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    tty_check_signals();
    int wait = timeout_ms;
    if (timeout_ms >= 0) {
      long left = timeout_ms - elapsed_ms(start);
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    int n = poll(&in, 1, wait);
    if (n > 0 && (in.revents & POLLIN)) return true;
    // Hung up or invalid: no key can come any more.
    if (n > 0) end_program(1, "svcprog: the terminal has gone away");
    if (n == 0) return false;
    if (errno != EINTR) end_program(1, "svcprog: the terminal cannot be read");
  }
}

int tty_read_bytes(unsigned char* buf, int n) {
  if (n <= 0) return 0;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, 0) <= 0 || !(in.revents & POLLIN)) return 0;
  ssize_t got = read(STDIN_FILENO, buf, static_cast<size_t>(n));
  return got > 0 ? static_cast<int>(got) : 0;
}

void tty_render() {
  if (!Active || TooSmall || HoldingChildScreen) return;
  draw(!ShownValid);
}
