// The screen model and the two output paths that write on it: the ANSI
// stream, interpreted as the DOS ANSI driver does, and direct output.
//
// One global model, because the console is one: both paths share its cursor.
// The interpreter keeps its parser state between calls, so a sequence may
// arrive in pieces.  It knows the driver's dialect the screens use (clear,
// cursor hide and show, SGR); every other well-formed sequence is consumed
// and ignored, and a broken one is dropped at the byte that breaks it.
#include "platform/terminal.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/format.h"
#include "platform/tty.h"

namespace {

// ANSI colour number → PC text-mode palette (red and blue, yellow-brown and
// cyan trade places).
constexpr uint8_t ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int MAX_PARAMS = 16;
constexpr int MAX_PARAM_VALUE = 9999;

// Where the interpreter stands between bytes.
enum class Parse { TEXT, ESCAPE, CSI };

struct Parser {
  Parse state = Parse::TEXT;
  char prefix = 0;  // private marker of a CSI sequence ('>' in "\e[>5h"), or 0
  int params[MAX_PARAMS] = {};
  int count = 0;        // parameters begun so far
  bool broken = false;  // too many parameters, or an intermediate byte: ignore
};

ScreenModel g_screen;
std::string g_wait_line;  // over row WAIT_LINE_ROW while not empty
Parser g_parser;

// The cell that ANSI text in the current colour state produces.
Cell ansi_cell(char ch) {
  const AnsiState& a = g_screen.ansi;
  Cell c;
  c.ch = ch;
  c.ansi_fg = a.fg;
  c.ansi_bg = a.bg;
  c.bright = a.bright;
  c.reverse = a.reverse;
  uint8_t intensity = a.bright ? 8 : 0;
  if (a.reverse) {  // the driver swaps the halves of its attribute byte
    c.fg = ANSI_TO_PC[a.bg] | intensity;
    c.bg = ANSI_TO_PC[a.fg];
  } else {
    c.fg = ANSI_TO_PC[a.fg] | intensity;
    c.bg = ANSI_TO_PC[a.bg];
  }
  return c;
}

Cell direct_cell(char ch) {
  Cell c;
  c.ch = ch;
  c.fg = g_screen.direct_fg;
  c.bg = g_screen.direct_bg;
  c.direct = true;
  return c;
}

// Moves every row up by one; the new bottom row is blank in the ANSI
// colours, as the driver scrolls.
void scroll_up() {
  for (int r = 0; r < SCREEN_ROWS - 1; r++)
    for (int c = 0; c < SCREEN_COLS; c++) g_screen.cells[r][c] = g_screen.cells[r + 1][c];
  Cell blank = ansi_cell(' ');
  for (Cell& c : g_screen.cells[SCREEN_ROWS - 1]) c = blank;
}

void next_line() {
  g_screen.col = 1;
  if (g_screen.row == SCREEN_ROWS)
    scroll_up();
  else
    g_screen.row++;
}

// Puts one byte of text at the cursor, as DOS text output does: a cell
// written in the last column moves the cursor to the next line at once.
void put_char(char ch, const Cell& style) {
  switch (ch) {
    case '\n':
      next_line();
      return;
    case '\r':
      g_screen.col = 1;
      return;
    case '\b':
      if (g_screen.col > 1) g_screen.col--;
      return;
    case '\t':
      do put_char(' ', style);
      while ((g_screen.col - 1) % 8 != 0);
      return;
    default:
      break;
  }
  if (static_cast<unsigned char>(ch) < 0x20) return;  // bell and the like: nothing shown
  Cell& cell = g_screen.cells[g_screen.row - 1][g_screen.col - 1];
  cell = style;
  cell.ch = ch;
  if (++g_screen.col > SCREEN_COLS) next_line();
}

void clear_screen() {
  Cell blank = ansi_cell(' ');
  for (auto& row : g_screen.cells)
    for (Cell& c : row) c = blank;
  g_screen.col = 1;
  g_screen.row = 1;
}

// SGR: 0 resets, 1 sets the intensity, 7 reverse, 30-37 and 40-47 the
// colours.  The driver keeps reverse in its attribute byte: a sequence that
// sets a colour without 7 writes the byte afresh and so ends it.
void select_graphic_rendition(const int* params, int count) {
  AnsiState& a = g_screen.ansi;
  bool reverse_asked = false;
  bool colour_set = false;
  if (count == 0) a = AnsiState{};  // "\e[m" is "\e[0m"
  for (int i = 0; i < count; i++) {
    int p = params[i];
    if (p == 0) {
      a = AnsiState{};
    } else if (p == 1) {
      a.bright = true;
    } else if (p == 7) {
      reverse_asked = true;
    } else if (p >= 30 && p <= 37) {
      a.fg = static_cast<uint8_t>(p - 30);
      colour_set = true;
    } else if (p >= 40 && p <= 47) {
      a.bg = static_cast<uint8_t>(p - 40);
      colour_set = true;
    }
  }
  if (reverse_asked)
    a.reverse = true;
  else if (colour_set)
    a.reverse = false;
}

void run_sequence(char final) {
  const Parser& p = g_parser;
  if (p.broken) return;
  bool one = p.count == 1;
  if (final == 'm' && p.prefix == 0) {
    select_graphic_rendition(p.params, p.count);
  } else if (final == 'J' && p.prefix == 0 && one && p.params[0] == 2) {
    clear_screen();
  } else if ((final == 'h' || final == 'l') && p.prefix == '>' && one && p.params[0] == 5) {
    g_screen.cursor_visible = final == 'l';
  }
}

void begin_sequence() {
  g_parser = Parser{};
  g_parser.state = Parse::CSI;
}

// One byte of a CSI sequence: parameter bytes, an optional private marker
// first, intermediate bytes (none in the dialect), and the final byte.
// Returns false when the byte does not belong to a sequence at all.
bool sequence_byte(unsigned char b) {
  Parser& p = g_parser;
  if (b >= '0' && b <= '9') {
    if (p.count == 0) p.count = 1;
    if (p.count <= MAX_PARAMS) {
      int& v = p.params[p.count - 1];
      v = v * 10 + (b - '0');
      if (v > MAX_PARAM_VALUE) v = MAX_PARAM_VALUE;
    }
  } else if (b == ';') {
    if (p.count == 0) p.count = 1;  // "\e[;5m": an empty first parameter is 0
    if (++p.count > MAX_PARAMS) p.broken = true;
  } else if (b >= 0x3C && b <= 0x3F) {  // '<' '=' '>' '?'
    if (p.count == 0 && p.prefix == 0)
      p.prefix = static_cast<char>(b);
    else
      p.broken = true;
  } else if (b >= 0x20 && b <= 0x2F) {
    p.broken = true;
  } else if (b >= 0x40 && b <= 0x7E) {
    run_sequence(static_cast<char>(b));
    p.state = Parse::TEXT;
  } else {
    p.state = Parse::TEXT;
    return false;
  }
  return true;
}

void ansi_byte(char ch) {
  unsigned char b = static_cast<unsigned char>(ch);
  switch (g_parser.state) {
    case Parse::TEXT:
      if (b == 0x1B)
        g_parser.state = Parse::ESCAPE;
      else
        put_char(ch, ansi_cell(' '));
      return;
    case Parse::ESCAPE:
      if (b == '[') {
        begin_sequence();
      } else if (b == 0x1B) {
        // a second escape starts afresh
      } else {
        g_parser.state = Parse::TEXT;
        if (b < 0x20 || b > 0x7E) put_char(ch, ansi_cell(' '));  // a two-byte escape is dropped
      }
      return;
    case Parse::CSI:
      if (!sequence_byte(b)) ansi_byte(ch);  // the broken sequence is dropped, the byte kept
      return;
  }
}

}  // namespace

std::string ScreenModel::text(int col, int row, int len) const {
  std::string out;
  if (row < 1 || row > SCREEN_ROWS || col < 1) return out;
  for (int c = col; c < col + len && c <= SCREEN_COLS; c++) out += at(c, row).ch;
  return out;
}

std::string ScreenModel::line(int row) const {
  std::string out = text(1, row, SCREEN_COLS);
  size_t end = out.find_last_not_of(' ');
  out.resize(end == std::string::npos ? 0 : end + 1);
  return out;
}

int ScreenModel::find(int row, std::string_view needle) const {
  size_t pos = text(1, row, SCREEN_COLS).find(needle);
  return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

void ansi_write(std::string_view text) {
  for (char ch : text) ansi_byte(ch);
}

int ansi_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  ansi_write(text);
  return static_cast<int>(text.size());
}

void direct_set_colours(int fg, int bg) {
  g_screen.direct_fg = static_cast<uint8_t>(fg & 15);
  g_screen.direct_bg = static_cast<uint8_t>(bg & 15);
}

void direct_write(std::string_view text) {
  for (char ch : text) put_char(ch, direct_cell(' '));
}

void cursor_goto(int col, int row) {
  g_screen.col = col < 1 ? 1 : col > SCREEN_COLS ? SCREEN_COLS : col;
  g_screen.row = row < 1 ? 1 : row > SCREEN_ROWS ? SCREEN_ROWS : row;
}

void cursor_where(int* col, int* row) {
  *col = g_screen.col;
  *row = g_screen.row;
}

const ScreenModel& screen_model() { return g_screen; }

void screen_reset() {
  g_screen = ScreenModel{};
  g_parser = Parser{};
  g_wait_line.clear();
}

void screen_set_wait_line(std::string_view text) { g_wait_line.assign(text.substr(0, SCREEN_COLS)); }

const std::string& screen_wait_line() { return g_wait_line; }

void screen_present() {
  if (tty_active()) tty_render();
}
