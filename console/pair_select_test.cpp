// The destination grid selector on the grids of both models and on a grid
// with a short last column: every movement rule, checked against the result
// of Enter and against the highlight the screen shows.
#include "console/pair_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "testing/scenario.h"

namespace {

constexpr int X0 = 9, Y0 = 10, STEP = 23, GRID_FG = 7, GRID_BG = 4;

// Labels "i00" ... "i24": distinct, so every place shows whose it is.
struct Labels {
  std::string text[25];
  const char* items[25];
  Labels() {
    for (int i = 0; i < 25; i++) {
      text[i] = (i < 10 ? "i0" : "i") + std::to_string(i);
      items[i] = text[i].c_str();
    }
  }
};
const Labels LABELS;

struct Grid {
  int count, rows;
};
constexpr Grid GRID_A = {21, 7};      // model A, full
constexpr Grid GRID_B = {18, 6};      // model B, full
constexpr Grid GRID_SHORT = {20, 7};  // last column one short
constexpr Grid GRID_SHORTER = {19, 7};  // last column two short

int col_of(Grid g, int i) { return X0 + (i / g.rows) * STEP; }
int row_of(Grid g, int i) { return Y0 + i % g.rows; }

// The one item of the grid shown highlighted, -1 for none or several; every
// item stands at its place, the others in bright fg on bg.
int highlighted(const ScreenModel& screen, Grid g) {
  int found = -1;
  for (int i = 0; i < g.count; i++) {
    const Cell& cell = screen.at(col_of(g, i), row_of(g, i));
    EXPECT_EQ(screen.text(col_of(g, i), row_of(g, i), 3), LABELS.text[i]);
    EXPECT_EQ(cell.ansi_fg, GRID_FG);
    if (cell.reverse) {
      if (found != -1) return -1;
      found = i;
    } else {
      EXPECT_TRUE(cell.bright) << "item " << i;
      EXPECT_EQ(cell.ansi_bg, GRID_BG) << "item " << i;
    }
  }
  return found;
}

struct GridOutcome {
  int status;
  int16_t result;
};

GridOutcome run_grid(Scenario& s, Grid g, int columns = 3) {
  int16_t result = 0;
  int status =
      s.run([&] { result = pair_select(X0, Y0, LABELS.items, g.count, g.rows, columns, STEP, GRID_FG, GRID_BG); });
  return {status, result};
}

TEST(PairSelect, EveryMovementRule) {
  struct Case {
    const char* name;
    Grid grid;
    int from;
    uint16_t key;
    int to;
  };
  const Case cases[] = {
      {"A Down from the bottom of a column", GRID_A, 6, KEY_DOWN, 7},
      {"A Down from the last", GRID_A, 20, KEY_DOWN, 0},
      {"A Space as Down", GRID_A, 6, KEY_SPACE, 7},
      {"A Up from the first", GRID_A, 0, KEY_UP, 20},
      {"A Up from the top of a column", GRID_A, 7, KEY_UP, 6},
      {"A Right to the next column", GRID_A, 12, KEY_RIGHT, 19},
      {"A Right from the last column", GRID_A, 14, KEY_RIGHT, 1},
      {"A Right from the last", GRID_A, 20, KEY_RIGHT, 0},
      {"A Left from the first", GRID_A, 0, KEY_LEFT, 20},
      {"A Left from the first column", GRID_A, 1, KEY_LEFT, 14},
      {"A Left to the previous column", GRID_A, 13, KEY_LEFT, 6},
      {"B Right from the middle column's bottom", GRID_B, 11, KEY_RIGHT, 17},
      {"B Right from the last", GRID_B, 17, KEY_RIGHT, 0},
      {"B Left from the first column", GRID_B, 1, KEY_LEFT, 12},
      {"B Up from the first", GRID_B, 0, KEY_UP, 17},
      {"short Up from the first", GRID_SHORT, 0, KEY_UP, 19},
      {"short Down from the last", GRID_SHORT, 19, KEY_DOWN, 0},
      {"short Right past the short column", GRID_SHORT, 13, KEY_RIGHT, 0},
      {"short Right into the short column", GRID_SHORT, 12, KEY_RIGHT, 19},
      {"short Left from the row it lacks", GRID_SHORT, 6, KEY_LEFT, 19},
      {"short Left into the short column", GRID_SHORT, 3, KEY_LEFT, 16},
      {"short Left from the first", GRID_SHORT, 0, KEY_LEFT, 19},
      {"shorter Left to the column before the last", GRID_SHORTER, 6, KEY_LEFT, 12},
      {"shorter Right past the short column", GRID_SHORTER, 12, KEY_RIGHT, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    for (int i = 0; i < c.from; i++) s.key(KEY_DOWN);
    s.key(c.key).key(KEY_ENTER);
    GridOutcome run = run_grid(s, c.grid);
    EXPECT_EQ(run.status, Scenario::RETURNED);
    EXPECT_EQ(run.result, c.to);
    EXPECT_EQ(highlighted(s.screen(c.from), c.grid), c.from);
    EXPECT_EQ(highlighted(s.screen(c.from + 1), c.grid), c.to);
  }
}

// The highlights that `count` presses of `key` walk through from item 0.
std::vector<int> walk(Grid g, uint16_t key) {
  Scenario s;
  for (int i = 0; i < g.count; i++) s.key(key);
  s.key(KEY_ESC);
  run_grid(s, g);
  std::vector<int> walked;
  for (int i = 1; i <= g.count; i++) walked.push_back(highlighted(s.screen(i), g));
  return walked;
}

// Item indexes row by row: the reading order of the grid.
std::vector<int> reading_order(Grid g) {
  std::vector<int> order;
  for (int row = 0; row < g.rows; row++)
    for (int column = 0; column < 3; column++)
      if (column * g.rows + row < g.count) order.push_back(column * g.rows + row);
  return order;
}

// Right walks the grid row by row through every item and back to the first;
// on a full grid Left walks the same way backwards.  (Left from the first
// item goes to the last in list order, which on a short grid is not the
// last in reading order.)
TEST(PairSelect, RightAndLeftWalkInReadingOrder) {
  for (Grid g : {GRID_A, GRID_B, GRID_SHORT, GRID_SHORTER}) {
    SCOPED_TRACE(std::to_string(g.count) + " in " + std::to_string(g.rows) + " rows");
    std::vector<int> order = reading_order(g);
    std::vector<int> forwards(order.begin() + 1, order.end());
    forwards.push_back(0);
    EXPECT_EQ(walk(g, KEY_RIGHT), forwards);
    if (g.count % g.rows == 0) {
      std::vector<int> backwards(order.rbegin(), order.rend());
      EXPECT_EQ(walk(g, KEY_LEFT), backwards);
    }
  }
}

TEST(PairSelect, DrawsTheGridFromTheFirstItemAndLeavesItsColours) {
  Scenario s;
  s.keys({KEY_DOWN, KEY_ENTER});  // the last write before Enter is in reverse
  GridOutcome run = run_grid(s, GRID_A);
  EXPECT_EQ(run.result, 1);
  const ScreenModel& first = s.screen(0);
  EXPECT_EQ(highlighted(first, GRID_A), 0);
  EXPECT_EQ(first.find(10, "i00"), 9);
  EXPECT_EQ(first.find(10, "i07"), 32);
  EXPECT_EQ(first.find(16, "i20"), 55);
  const AnsiState& left = s.final_screen().ansi;
  EXPECT_EQ(left.fg, GRID_FG);
  EXPECT_EQ(left.bg, GRID_BG);
  EXPECT_TRUE(left.bright);
  EXPECT_FALSE(left.reverse);
}

TEST(PairSelect, DecidingAndIgnoredKeys) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int16_t result;
  };
  std::vector<uint16_t> to_13(13, KEY_DOWN);
  auto then = [](std::vector<uint16_t> keys, std::initializer_list<uint16_t> more) {
    keys.insert(keys.end(), more);
    return keys;
  };
  const Case cases[] = {
      {"Enter on column 1, row 6", then(to_13, {KEY_ENTER}), 13},
      {"Esc", then(to_13, {KEY_ESC}), KEY_ESC},
      {"Ctrl+J", then(to_13, {KEY_CTRL_J}), KEY_CTRL_J},
      {"letters, function keys and Tab", then(to_13, {key_for_char('q'), KEY_F1, KEY_TAB, KEY_ENTER}),
       13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    for (uint16_t k : c.keys) s.key(k);
    GridOutcome run = run_grid(s, GRID_A);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(s.remaining(), 0u);
    EXPECT_EQ(highlighted(s.screen(c.keys.size() - 1), GRID_A), 13);
  }
}

// Counts the program never passes: cut to the cells, or fewer columns.
TEST(PairSelect, GridsOutsideTheirRangeStaySafe) {
  {
    Scenario s;
    s.keys({KEY_UP, KEY_ENTER});
    GridOutcome run = run_grid(s, {25, 7});
    EXPECT_EQ(run.result, 20);
    EXPECT_EQ(s.screen(0).find(10, "i21"), 0);
  }
  {
    Scenario s;  // 10 items fill two columns of 7
    s.keys({KEY_DOWN, KEY_LEFT, KEY_ENTER});
    GridOutcome run = run_grid(s, {10, 7});
    EXPECT_EQ(run.result, 7);
  }
  {
    Scenario s;  // one short column
    s.keys({KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_ENTER});
    GridOutcome run = run_grid(s, {3, 7}, 1);
    EXPECT_EQ(run.result, 0);
  }
  {
    Scenario s;
    s.key(KEY_ENTER);
    GridOutcome run = run_grid(s, {0, 7});
    EXPECT_EQ(run.result, KEY_ESC);
    EXPECT_EQ(s.remaining(), 1u);
    EXPECT_EQ(s.final_screen().line(10), "");
  }
}

}  // namespace
