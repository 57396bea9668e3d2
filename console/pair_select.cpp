// The destination grid selector: the list laid out column by column, Up and
// Down walking it in list order, Left and Right in reading order (row by
// row), all four wrapping around at the ends.
#include "console/pair_select.h"

#include "console/keys.h"
#include "console/screen.h"

namespace {

// The grid in use.  Column `columns - 1` (the last) may be shorter than the
// others; every other column is full.
struct Grid {
  int x0, y0;
  const char* const* items;
  int count, rows, columns, step;
};

void draw_item(const Grid& g, int i) {
  put_at(g.x0 + (i / g.rows) * g.step, g.y0 + i % g.rows, "%s", g.items[i]);
}

// Right: the same row of the next column when that item exists, else the
// first column's next row, and from the grid's last row the first item.
int right_of(const Grid& g, int h) {
  if (h + g.rows < g.count) return h + g.rows;
  int next_row = h % g.rows + 1;
  // A single short column has no item in some rows: wrap to the first.
  return next_row < g.rows && next_row < g.count ? next_row : 0;
}

// Left: the same row of the previous column; from the first column the
// previous row of the last column, or of the column before it when the last
// is too short; from the first item the last.
int left_of(const Grid& g, int h) {
  if (h >= g.rows) return h - g.rows;
  if (h == 0) return g.count - 1;
  int previous_row = h - 1;
  int in_last = (g.columns - 1) * g.rows + previous_row;
  return in_last < g.count ? in_last : in_last - g.rows;
}

// Grids the program never passes are made safe: more items than cells are
// cut to the cells, fewer use only the columns they fill.  false when there
// is nothing to show.
bool normalise(Grid* g) {
  if (g->rows < 1 || g->columns < 1 || g->count < 1) return false;
  if (g->count > g->rows * g->columns) g->count = g->rows * g->columns;
  g->columns = (g->count + g->rows - 1) / g->rows;
  return true;
}

}  // namespace

int16_t pair_select(int x0, int y0, const char* const* items, int count, int rows, int columns,
                    int step, int fg, int bg) {
  Grid g = {x0, y0, items, count, rows, columns, step};
  if (!normalise(&g)) return KEY_ESC;

  bright(fg);
  background(bg);
  for (int i = 0; i < g.count; i++) draw_item(g, i);
  int h = 0;
  reverse(fg);
  draw_item(g, h);
  bright_on(fg, bg);
  flush_keyboard();  // a choice is made on the grid as it stands, by keys typed from now on

  int16_t result = KEY_ESC;
  for (bool decided = false; !decided;) {
    int16_t key = read_key();
    int next = h;
    switch (key) {
      case KEY_ESC:
      case KEY_CTRL_J:
        result = key;
        decided = true;
        continue;
      case KEY_ENTER:
        result = static_cast<int16_t>(h);
        decided = true;
        continue;
      case KEY_DOWN:
      case KEY_SPACE:
        next = h == g.count - 1 ? 0 : h + 1;
        break;
      case KEY_UP:
        next = h == 0 ? g.count - 1 : h - 1;
        break;
      case KEY_RIGHT:
        next = right_of(g, h);
        break;
      case KEY_LEFT:
        next = left_of(g, h);
        break;
      default:
        continue;
    }
    // Un-highlight, move, highlight the new item.
    bright_on(fg, bg);
    draw_item(g, h);
    h = next;
    reverse(fg);
    draw_item(g, h);
  }
  bright_on(fg, bg);
  return result;
}
