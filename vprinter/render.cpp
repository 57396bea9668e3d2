// The page renderer: print events to ink on a sheet; the sheets it puts
// out go to its page store.  The geometry and the page rules are
// documented in render.h.
#include "vprinter/render.h"

#include <algorithm>
#include <cstdio>

#include "vprinter/font.h"
#include "vprinter/printer.h"

const Paper PAPERS[3] = {
    {"A4", 210, 297},
    {"A3", 297, 420},
    {"B4", 257, 364},
};

const Paper* paper_by_name(const std::string& name) {
  for (const Paper& p : PAPERS)
    if (name == p.name) return &p;
  return nullptr;
}

namespace {


// Colour numbers of 0x80 + c to inks; 0 marks a colour the printer lacks.
constexpr uint8_t COLOUR_INKS[8] = {INK_BLACK, INK_MAGENTA, INK_CYAN, 0, INK_YELLOW, 0, 0, 0};

constexpr int DEFAULT_UNIT = 10;
constexpr int DEFAULT_LINE_SPACING = UNITS_PER_INCH / 6;
constexpr int ESC3_STEP = UNITS_PER_INCH / 180;
constexpr int CHAR_PITCH = UNITS_PER_INCH / 10;
constexpr int FONT_DOT = 50;  // one dot of a glyph, square
static_assert(FONT_DOT % UNITS_PER_PIXEL == 0, "cells of whole dots ink the pixels of their dots");
static_assert(FONT_ROWS * FONT_COLUMNS < 64, "a glyph's dots fit one word beside NO_GLYPH");

// A glyph as one word of dots, row by row: bit row * FONT_COLUMNS + col is
// the dot in that column and row (column 0 leftmost, row 0 at the top).
struct GlyphDots {
  uint64_t dots = 0;
  int columns = 0;  // up to the rightmost column with a dot
  bool known = false;  // the font has a glyph for it
};

// A dot of no glyph: the dots a byte without a glyph asks for, so that it is
// never found drawn.
constexpr uint64_t NO_GLYPH = uint64_t{1} << 63;

// The font as words of dots, for every byte (none for those without a
// glyph), and the dots each byte asks to find drawn.  Built once.
struct FontDots {
  GlyphDots glyphs[256];
  uint64_t asks[256];
  FontDots() {
    for (int ch = 0; ch < 256; ++ch) {
      const uint8_t* glyph = font_glyph(static_cast<uint8_t>(ch));
      if (!glyph) continue;
      glyphs[ch].known = true;
      for (int col = 0; col < FONT_COLUMNS; ++col)
        for (int row = 0; row < FONT_ROWS; ++row)
          if (glyph[col] & (1 << row)) {
            glyphs[ch].dots |= uint64_t{1} << (row * FONT_COLUMNS + col);
            glyphs[ch].columns = std::max(glyphs[ch].columns, col + 1);
          }
    }
    for (int ch = 0; ch < 256; ++ch) asks[ch] = glyphs[ch].known ? glyphs[ch].dots : NO_GLYPH;
  }
};
const FontDots FONT_DOTS;

// The dots of one row of a glyph, bit col for column col.
uint64_t dot_row(uint64_t dots, int row) {
  return dots >> (row * FONT_COLUMNS) & ((uint64_t{1} << FONT_COLUMNS) - 1);
}

constexpr uint8_t ESC = 0x1B;

// Paper sizes are taken within 0 to MAX_PAPER_MM.
int mm_to_units(int mm) { return std::clamp(mm, 0, MAX_PAPER_MM) * UNITS_PER_INCH * 10 / 254; }


// The parameter bytes of ESC ( c: after the two length bytes.
bool paren_param(const uint8_t* seq, size_t len, size_t index, uint8_t* value) {
  if (len < 5) return false;
  size_t declared = seq[3] | seq[4] << 8;
  if (index >= declared || 5 + index >= len) return false;
  *value = seq[5 + index];
  return true;
}


// Floor division by a positive divisor.
long floor_div(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The first pixel whose centre lies at or right of (below) `units`: a cell
// [a, b) covers the pixels [pixel_at(a), pixel_at(b)), at least one.
long pixel_at(long units) { return floor_div(units + UNITS_PER_PIXEL / 2, UNITS_PER_PIXEL); }

int clamp_head(long x) { return static_cast<int>(std::clamp<long>(x, 0, HEAD_LIMIT)); }


}  // namespace

bool packbits_decode(const uint8_t* data, size_t n, std::vector<uint8_t>* out) {
  size_t i = 0;
  while (i < n) {
    int count = static_cast<int8_t>(data[i++]);
    if (count >= 0) {  // a literal of count + 1 bytes
      size_t take = std::min(static_cast<size_t>(count) + 1, n - i);
      out->insert(out->end(), data + i, data + i + take);
      i += take;
      if (take < static_cast<size_t>(count) + 1) return false;
    } else if (count != -128) {  // one byte repeated 1 - count times
      if (i >= n) return false;
      out->insert(out->end(), static_cast<size_t>(1 - count), data[i++]);
    }
  }
  return true;
}

namespace {

const Paper& paper_or_default(const Paper* paper) { return paper ? *paper : PAPERS[0]; }

int sheet_pixels(int mm) { return std::max(1, mm_to_units(mm) / UNITS_PER_PIXEL); }

}  // namespace

PageRenderer::PageRenderer(const RenderSetup& setup)
    : setup_(setup),
      sheet_(sheet_pixels(paper_or_default(setup.paper).width_mm),
             sheet_pixels(paper_or_default(setup.paper).height_mm)),
      store_(setup.count_only ? PageStore::counting()
                              : PageStore(setup.pages_dir, setup.counter_file, setup.max_pages, setup.log,
                                          setup.state_dir)),
      drawn_(DRAWN_LINES) {
  if (!setup_.paper) setup_.paper = &PAPERS[0];
  reset_settings();
  new_sheet();
}

void PageRenderer::reset_settings() {
  settings_ = {DEFAULT_UNIT, false, -1, false};
  line_spacing_ = DEFAULT_LINE_SPACING;
}

void PageRenderer::new_sheet() {
  sheet_.clear();
  forget_drawn_glyphs();
  x_ = 0;
  y_ = MARGIN_UNITS;
  reach_ = 0;
  laid_ = Laid{};
}

// A log line when content fell beyond the sheet's width, naming the paper
// that would hold it.
void PageRenderer::note_cut_off() {
  const long width = mm_to_units(setup_.paper->width_mm);
  if (reach_ <= width) return;
  const Paper* holds = nullptr;
  for (const Paper& p : PAPERS)
    if (mm_to_units(p.width_mm) >= reach_ && (!holds || p.width_mm < holds->width_mm)) holds = &p;
  const long reach_mm = (reach_ * 254 + UNITS_PER_INCH * 10 - 1) / (UNITS_PER_INCH * 10);
  std::string line = "content beyond the " + std::to_string(setup_.paper->width_mm) +
                     " mm width of the " + setup_.paper->name + " sheet was cut off (it reaches " +
                     (reach_ >= HEAD_LIMIT ? std::string("further than any paper")
                                           : std::to_string(reach_mm) + " mm") + "): ";
  line += holds ? std::string("paper ") + holds->name + " would hold it" : "no paper holds it";
  log(line);
}

void PageRenderer::put_out_sheet() {
  if (!sheet_.blank()) {
    std::string path;
    const PageStore::Out out = store_.put_out(sheet_, &path);
    if (out == PageStore::Out::WRITTEN && setup_.on_page) setup_.on_page(path);
    if (out == PageStore::Out::WRITTEN || out == PageStore::Out::LOST) note_cut_off();
    if (setup_.on_sheet) setup_.on_sheet();
  }
  report_unknown();
  new_sheet();
}

// Moves the paper; past the printable length the sheet is put out and the
// movement ends at the top of the next one.
void PageRenderer::feed(int units) {
  y_ += units;  // at most one row or line, on a position within the sheet
  if (y_ > mm_to_units(setup_.paper->height_mm) - MARGIN_UNITS) {
    put_out_sheet();
    x_ = 0;
  }
}

// Ink on the cell [x0, x1) x [y0, y1) in units from the left margin and the
// top of the sheet: at least one pixel each way.
void PageRenderer::fill_units(long x0, long x1, long y0, long y1, uint8_t ink) {
  const long px0 = pixel_at(MARGIN_UNITS + x0);
  const long py0 = pixel_at(y0);
  const long px1 = std::max(px0 + 1, pixel_at(MARGIN_UNITS + x1));
  const long py1 = std::max(py0 + 1, pixel_at(y1));
  reach_ = std::max(reach_, MARGIN_UNITS + x1);
  if (px0 >= sheet_.width() || px1 <= 0 || py0 >= sheet_.height() || py1 <= 0 || !drawing()) return;
  sheet_.fill(static_cast<int>(std::max(px0, 0L)), static_cast<int>(std::min<long>(px1, sheet_.width())),
              static_cast<int>(std::max(py0, 0L)), static_cast<int>(std::min<long>(py1, sheet_.height())), ink);
}

// Lays the font dots `dots` of a glyph whose top left dot is at (x, y):
// each run of dots along a row, over the rows below it with the same dots,
// as one cell.  A dot is a whole number of pixels, so these cells ink
// exactly the pixels of their dots.
void PageRenderer::fill_dots(long x, long y, uint64_t dots) {
  for (int row = 0; row < FONT_ROWS;) {
    const uint64_t mask = dot_row(dots, row);
    int below = row + 1;
    while (below < FONT_ROWS && dot_row(dots, below) == mask) ++below;
    for (int col = 0; col < FONT_COLUMNS;) {
      if (!(mask >> col & 1)) {
        ++col;
        continue;
      }
      int end = col + 1;
      while (end < FONT_COLUMNS && (mask >> end & 1)) ++end;
      fill_units(x + col * FONT_DOT, x + end * FONT_DOT, y + row * FONT_DOT, y + below * FONT_DOT,
                 INK_BLACK);
      col = end;
    }
    row = below;
  }
}

void PageRenderer::forget_drawn_glyphs() {
  for (DrawnLine& line : drawn_) line.y = -1;
}

// The cells of the line of glyphs at paper position y for the head at x
// (x on the sheet), taken up empty when not kept: a line's slot is mixed
// from its paper position and phase.
uint64_t* PageRenderer::drawn_cells(long x, int y) {
  const int phase = static_cast<int>(x % CHAR_PITCH);
  const uint32_t key = static_cast<uint32_t>(y) * 2654435761u ^ static_cast<uint32_t>(phase) * 40503u;
  DrawnLine& line = drawn_[(key >> 16) & (drawn_.size() - 1)];
  if (line.y != y || line.phase != phase) {
    line.y = y;
    line.phase = phase;
    line.cells.assign(static_cast<size_t>(std::max(0L, sheet_right() - MARGIN_UNITS) / CHAR_PITCH + 1), 0);
  }
  return line.cells.data();
}

// True when the run, printed from the head on, moves the head without
// saturating it and each of its glyphs on the sheet is drawn in its place
// already (`cells`, those of the head's cell on): it then lays no ink.
bool PageRenderer::drawn_already(const uint8_t* chars, size_t count, const uint64_t* cells) const {
  if (static_cast<long>(x_) + static_cast<long>(count - 1) * CHAR_PITCH > HEAD_LIMIT) return false;
  const long room = std::max(0L, sheet_right() - MARGIN_UNITS - x_);
  const size_t on_sheet = std::min(count, static_cast<size_t>((room + CHAR_PITCH - 1) / CHAR_PITCH));
  uint64_t missing = 0;  // no branch a character: runs are checked whole
  for (size_t i = 0; i < on_sheet; ++i) missing |= FONT_DOTS.asks[chars[i]] & ~cells[i];
  for (size_t i = on_sheet; i < count; ++i) missing |= FONT_DOTS.asks[chars[i]] & NO_GLYPH;
  return missing == 0;
}

// The pixels of one row of raster data starting at x (units from the left
// margin) displaced by `shift`, as runs of set bits: only the dots that can
// fall on the sheet are looked at, and runs of dots whose pixels touch (dots
// narrower than a pixel, or gaps that vanish) are set in the mask as one.
void PageRenderer::rasterize(const std::vector<uint8_t>& bytes, int x, int shift,
                             RowMask* mask) const {
  const long w = block_.dot_width;
  const long base = MARGIN_UNITS + static_cast<long>(x) + shift - w / 2;  // dot 0, centred on x
  const long dots = static_cast<long>(bytes.size()) * 8;
  const long right = static_cast<long>(sheet_.width()) * UNITS_PER_PIXEL;
  // Dots wholly left of the sheet, and from the first that starts past it.
  long i = std::clamp<long>(floor_div(-base - w, w) - 1, 0, dots);
  const long end = std::clamp<long>(floor_div(right - base, w) + 1, 0, dots);
  auto set = [&](long i) { return bytes[static_cast<size_t>(i >> 3)] & (0x80 >> (i & 7)); };
  long pending0 = 0, pending1 = 0;  // pixels of the runs so far not yet set
  auto set_pixels = [&](long px0, long px1) {
    if (px0 < px1)
      mask->set(static_cast<int>(std::clamp<long>(px0, 0, sheet_.width())),
                static_cast<int>(std::clamp<long>(px1, 0, sheet_.width())));
  };
  while (i < end) {
    if ((i & 7) == 0 && bytes[static_cast<size_t>(i >> 3)] == 0) {
      i += 8;
      continue;
    }
    if (!set(i)) {
      ++i;
      continue;
    }
    long j = i + 1;
    while (j < end && set(j)) ++j;
    const long px0 = pixel_at(base + i * w);
    const long px1 = std::max(pixel_at(base + (j - 1) * w) + 1, pixel_at(base + j * w));
    // Runs come left to right: one that starts within or at the end of the
    // pending pixels extends them.
    if (px0 <= pending1 && pending0 < pending1) {
      pending1 = std::max(pending1, px1);
    } else {
      set_pixels(pending0, pending1);
      pending0 = px0;
      pending1 = px1;
    }
    i = j;
  }
  set_pixels(pending0, pending1);
}

// Lays the current row at the paper position, as it falls in this pass.  A
// repeat onto the pixel rows it was last laid on, in the same pass, adds
// nothing and is not drawn.
void PageRenderer::lay_row() {
  if (block_.row_blank) return;
  const int py0 = static_cast<int>(pixel_at(y_));
  const int py1 = static_cast<int>(std::max(pixel_at(y_) + 1, pixel_at(y_ + block_.row_height)));
  const int parity = pass() % 2;
  if (py0 == laid_.y0 && py1 == laid_.y1 && parity == laid_.pass) return;
  laid_ = Laid{py0, py1, parity};
  if (py0 >= sheet_.height() || !drawing()) return;
  for (int p = 0; p < Sheet::INKS; ++p)
    if (!row_[parity][p].empty()) {
      sheet_.lay(row_[parity][p], p, py0, py1);
    }
}

void PageRenderer::skip_unknown() { ++unknown_; }

void PageRenderer::report_unknown() {
  if (unknown_ == unknown_reported_) return;
  log("skipped " + std::to_string(unknown_ - unknown_reported_) + " unknown print commands");
  unknown_reported_ = unknown_;
}

void PageRenderer::log(const std::string& line) const {
  if (setup_.log) setup_.log(line);
}

void PageRenderer::initialize() {
  reset_settings();
  block_.open = false;
}

void PageRenderer::command(const uint8_t* seq, size_t len) {
  if (len < 2 || seq[0] != ESC) return skip_unknown();
  uint8_t value = 0;
  switch (seq[1]) {
    case '+':  // accepted; nothing the renderer draws depends on it
      if (len >= 3) return;
      break;
    case 'U':
      if (len >= 3) {
        settings_.unidirectional = (seq[2] & 1) != 0;
        return;
      }
      break;
    case '3':
      if (len >= 3) {
        line_spacing_ = seq[2] * ESC3_STEP;
        settings_.line_spacing = true;
        return;
      }
      break;
    case '(':
      if (len < 5) break;
      switch (seq[2]) {
        case 'G':  // graphics mode
        case 'e':  // dot size: every dot is drawn as its whole cell
          return;
        case 'U':
          if (paren_param(seq, len, 0, &value)) {
            if (value) settings_.unit = value;
            return;
          }
          break;
        case 's':
          if (paren_param(seq, len, 0, &value)) {
            settings_.speed = value;
            return;
          }
          break;
      }
      break;
  }
  skip_unknown();
}

void PageRenderer::text(uint8_t ch) { text_run(&ch, 1); }

// Each glyph goes at the head, which moves on by the character pitch; its
// dots not yet drawn in their place on this sheet are drawn.  A run drawn
// already (a line printed over itself) only moves the head.  The glyphs of
// a run that fall on the sheet are all in the line of cells of its first:
// the head moves right by whole pitches and saturates far off any sheet.
void PageRenderer::text_run(const uint8_t* chars, size_t count) {
  if (count == 0) return;
  const long right = sheet_right();
  uint64_t* cells = MARGIN_UNITS + static_cast<long>(x_) < right ? drawn_cells(x_, y_) : nullptr;
  long reach = reach_;
  if (cells && drawn_already(chars, count, cells + x_ / CHAR_PITCH)) {
    size_t last = count;  // the rightmost glyph with a dot reaches furthest
    while (last > 0 && !FONT_DOTS.glyphs[chars[last - 1]].columns) --last;
    if (last > 0)
      reach = MARGIN_UNITS + x_ + static_cast<long>(last - 1) * CHAR_PITCH +
              FONT_DOTS.glyphs[chars[last - 1]].columns * FONT_DOT;
    reach_ = std::max(reach_, reach);
    x_ = clamp_head(static_cast<long>(x_) + static_cast<long>(count) * CHAR_PITCH);
      return;
  }
  long x = x_;  // saturates at HEAD_LIMIT
  for (size_t i = 0; i < count; ++i) {
    const GlyphDots& glyph = FONT_DOTS.glyphs[chars[i]];
    if (!glyph.known) {
      skip_unknown();
      continue;
    }
      const long left = MARGIN_UNITS + x;
    if (glyph.columns) reach = std::max(reach, left + glyph.columns * FONT_DOT);
    // A glyph wholly right of the sheet costs nothing but the note that it
    // fell there; one on it has the cells (so had the run's first glyph).
    if (left < right) {
      uint64_t& drawn = cells[x / CHAR_PITCH];
      const uint64_t fresh = glyph.dots & ~drawn;
      if (fresh) fill_dots(x, y_, fresh);
      drawn |= fresh;
    }
    x = clamp_head(x + CHAR_PITCH);
  }
  x_ = static_cast<int>(x);
  reach_ = std::max(reach_, reach);
}

void PageRenderer::carriage_return() {
  x_ = 0;
}

void PageRenderer::line_feed() {
  x_ = 0;
  feed(line_spacing_);
}

void PageRenderer::form_feed() {
  block_.open = false;
  put_out_sheet();
}

void PageRenderer::raster_begin(uint8_t mode, const uint8_t params[5]) {
  if (mode != 2 && mode != 3) skip_unknown();
  block_ = Block{true,
                 mode,
                 params[0] ? params[0] : settings_.unit,
                 params[1] ? params[1] : settings_.unit,
                 INK_BLACK,
                 mechanics_skew(settings_, setup_.eeprom, setup_.offsets),
                 0,
                 true,
                 true};  // the first data starts a row
  x_ = 0;
}

void PageRenderer::raster_colour(uint8_t colour) {
  block_.ink = colour < 8 ? COLOUR_INKS[colour] : 0;
  if (!block_.ink) skip_unknown();
}

void PageRenderer::raster_move_x(uint16_t x) {
  x_ = clamp_head(static_cast<long>(x) * settings_.unit);
}

void PageRenderer::raster_advance(int rows) {
  if (!block_.open) return skip_unknown();
  for (int i = 0; i < rows; ++i) {
    // The pass alternates every PASS_UNITS; two passes make the period.
    block_.travel = (block_.travel + block_.row_height) % (2 * PASS_UNITS);
    feed(block_.row_height);
    if (block_.mode == 3) lay_row();
  }
  x_ = 0;
  block_.row_sent = true;
}

void PageRenderer::raster_data(const uint8_t* packbits, size_t n) {
  if (!block_.open) return skip_unknown();
  if (block_.row_sent) {
    for (auto& pass_masks : row_) for (RowMask& m : pass_masks) m.reset(sheet_.width());
    block_.row_blank = true;
    block_.row_sent = false;
    laid_ = Laid{};
  }
  decoded_.clear();
  if (!packbits_decode(packbits, n, &decoded_)) skip_unknown();
  const int x = x_;
  x_ = clamp_head(static_cast<long>(x_) + static_cast<long>(decoded_.size()) * 8 * block_.dot_width);
  if (!block_.ink) return;
  // Where the last dot of the span would end, cut off or not.
  for (size_t b = decoded_.size(); b-- > 0;)
    if (decoded_[b]) {
      int bit = 7;
      while (!(decoded_[b] & (0x80 >> bit))) --bit;
      const long last = static_cast<long>(b) * 8 + bit;
      const long shift = block_.skew.block + (block_.ink != INK_BLACK ? block_.skew.colour : 0) +
                         std::max(0, block_.skew.odd_pass);
      reach_ = std::max(reach_, MARGIN_UNITS + x + (last + 1) * block_.dot_width - block_.dot_width / 2 + shift);
      break;
    }
  int plane = 0;
  while (!(block_.ink & (1 << plane))) ++plane;
  const int shift = block_.skew.block + (block_.ink != INK_BLACK ? block_.skew.colour : 0);
  const int parity = pass() % 2;
  for (int p = 0; p < 2; ++p) {
    span_.reset(sheet_.width());
    rasterize(decoded_, x, shift + (p == 1 ? block_.skew.odd_pass : 0), &span_);
    if (span_.empty()) continue;
    if (p == parity && drawing()) {
      const long py0 = pixel_at(y_);
      sheet_.lay(span_, plane, static_cast<int>(py0),
                 static_cast<int>(std::max(py0 + 1, pixel_at(y_ + block_.row_height))));
    }
    RowMask& row = row_[p][plane];
    for (int w = span_.first; w < span_.last; ++w) row.words[w] |= span_.words[w];
    row.first = std::min(row.first, span_.first);
    row.last = std::max(row.last, span_.last);
    block_.row_blank = false;
  }
  laid_ = Laid{};
}

void PageRenderer::raster_end() {
  block_.open = false;
  block_.row_sent = true;
  block_.row_blank = true;
}

bool PageRenderer::finish(std::string* error) {
  block_.open = false;
  put_out_sheet();
  store_.make_durable();
  return store_.report_lost(error);
}

// The sheet in progress as page-in-progress.txt keeps it: each value
// within what this renderer writes.
std::vector<SheetValue> PageRenderer::kept_values(KeptState* s) {
  const int lowest_y = MARGIN_UNITS;
  const int highest_y = std::max(MARGIN_UNITS, mm_to_units(setup_.paper->height_mm) - MARGIN_UNITS);
  return {
      {"marked", 0, 1, &s->marked},
      {"x", 0, HEAD_LIMIT, &s->x},
      {"y", lowest_y, highest_y, &s->y},
      {"unit", 1, 255, &s->unit},
      {"unidirectional", 0, 1, &s->unidirectional},
      {"speed", -1, 255, &s->speed},
      {"esc3", 0, 1, &s->esc3},
      {"line_spacing", 0, 255 * ESC3_STEP, &s->line_spacing},
  };
}

bool PageRenderer::save(const std::string& dir, std::string* lost_error) {
  KeptState s = {!sheet_.blank(),          x_,
                 y_,                       settings_.unit,
                 settings_.unidirectional, settings_.speed,
                 settings_.line_spacing,   line_spacing_};
  store_.make_durable();
  if (store_.keep(dir, sheet_, setup_.paper->name, kept_values(&s)) != PageStore::Kept::UNCHANGED)
    report_unknown();
  return store_.report_lost(lost_error);
}

// A sheet taken up starts from the defaults where the kept state names no
// value; one refused starts afresh at the top of the sheet.
void PageRenderer::load(const std::string& dir) {
  forget_drawn_glyphs();  // the sheet may be replaced by the saved one
  KeptState s = {0, 0, MARGIN_UNITS, DEFAULT_UNIT, 0, -1, 0, DEFAULT_LINE_SPACING};
  switch (store_.take_up(dir, &sheet_, setup_.paper->name, "marked", kept_values(&s))) {
    case PageStore::Taken::NOTHING:
      return;
    case PageStore::Taken::REFUSED:
      x_ = 0;
      y_ = MARGIN_UNITS;
      return;
    case PageStore::Taken::TAKEN:
      break;
  }
  settings_.unit = s.unit;
  settings_.unidirectional = s.unidirectional != 0;
  settings_.speed = s.speed;
  settings_.line_spacing = s.esc3 != 0;
  line_spacing_ = s.line_spacing;
  x_ = s.x;
  y_ = s.y;
}

std::unique_ptr<PageRenderer> page_renderer_for(const Printer& printer,
                                                std::function<void(const std::string&)> on_page) {
  RenderSetup setup;
  setup.on_page = std::move(on_page);
  const std::string dir = printer.state_dir();
  setup.pages_dir = dir + "/pages";
  setup.counter_file = dir + "/page-counter";
  setup.state_dir = &printer.state_handle();
  setup.paper = paper_by_name(printer.config().paper);
  setup.offsets = printer.config().true_offsets;
  setup.eeprom = printer.eeprom();
  setup.max_pages = printer.config().max_pages;
  // Timed and folded with the printer's own lines; the printer outlives
  // its engine.
  setup.log = [&printer](const std::string& line) { printer.log("render: " + line); };
  return std::make_unique<PageRenderer>(setup);
}
