// The screen operations every screen is drawn with: the ANSI driver's
// escape sequences, text at a position, centred placement and the notice
// colours of direct output.
#include "console/screen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/terminal.h"

namespace {

// The column where a text of `length` characters starts when centred on the
// 80-column line: the half length with the remainder dropped.
int centred_column(size_t length) { return 40 - static_cast<int>(length / 2); }

}  // namespace

void clear_screen() { ansi_write("\x1b[2J"); }
void cursor_off() { ansi_write("\x1b[>5h"); }
void cursor_on() { ansi_write("\x1b[>5l"); }
void bright(int fg) { ansi_printf("\x1b[1;3%dm", fg); }
void background(int bg) { ansi_printf("\x1b[4%dm", bg); }
void bright_on(int fg, int bg) { ansi_printf("\x1b[1;3%d;4%dm", fg, bg); }
void reverse(int fg) { ansi_printf("\x1b[7;3%dm", fg); }
void reset_colours() { ansi_write("\x1b[1;37;40m"); }

void set_notice(NoticeColours colours) { direct_set_colours(colours.fg, colours.bg); }

void put_at(int col, int row, const char* format, ...) {
  cursor_goto(col, row);
  va_list args;
  va_start(args, format);
  ansi_write(vformat(format, args));
  va_end(args);
}

void put_centered(const char* text, int row) {
  cursor_goto(centred_column(std::strlen(text)), row);
  ansi_write(text);
}

void put_centered_pair(const char* first, const char* second, int row) {
  cursor_goto(centred_column(std::strlen(first) + std::strlen(second)), row);
  ansi_write(first);
  ansi_write(second);
}

void put_centered_direct(const char* text, int row) {
  cursor_goto(centred_column(std::strlen(text)), row);
  direct_write(text);
}

void erase_row(int row) {
  static const std::string blank(79, ' ');
  put_centered(blank.c_str(), row);
}

int list_column(const char* const* items, int count) {
  size_t longest = 0;
  for (int i = 0; i < count; i++) longest = std::max(longest, std::strlen(items[i]));
  return centred_column(longest);
}
