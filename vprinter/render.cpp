// The page renderer: print events to ink on a sheet, sheets to PNG pictures.
// The geometry and the page rules are documented in render.h.
#include "vprinter/render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vprinter/font.h"
#include "vprinter/printer.h"
#include "vprinter/state.h"

namespace fs = std::filesystem;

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

// Inks, one bit each: a pixel's value is the set of inks on it and its
// palette index.
constexpr uint8_t INK_BLACK = 1;
constexpr uint8_t INK_CYAN = 2;
constexpr uint8_t INK_MAGENTA = 4;
constexpr uint8_t INK_YELLOW = 8;

// Colour numbers of 0x80 + c to inks; 0 marks a colour the printer lacks.
constexpr uint8_t COLOUR_INKS[8] = {INK_BLACK, INK_MAGENTA, INK_CYAN, 0, INK_YELLOW, 0, 0, 0};

constexpr int DEFAULT_UNIT = 10;
constexpr int DEFAULT_LINE_SPACING = UNITS_PER_INCH / 6;
constexpr int ESC3_STEP = UNITS_PER_INCH / 180;
constexpr int CHAR_PITCH = UNITS_PER_INCH / 10;
constexpr int FONT_DOT = 50;  // one dot of a glyph, square

constexpr uint8_t ESC = 0x1B;

int mm_to_units(int mm) { return mm * UNITS_PER_INCH * 10 / 254; }

// Subtractive mixing on white: each colour ink takes away one primary; black
// covers everything.
void build_palette(PngColour palette[16]) {
  for (int ink = 0; ink < 16; ++ink) {
    PngColour c{255, 255, 255};
    if (ink & INK_CYAN) c.r = 0;
    if (ink & INK_MAGENTA) c.g = 0;
    if (ink & INK_YELLOW) c.b = 0;
    if (ink & INK_BLACK) c = {0, 0, 0};
    palette[ink] = c;
  }
}

// The parameter bytes of ESC ( c: after the two length bytes.
bool paren_param(const uint8_t* seq, size_t len, size_t index, uint8_t* value) {
  if (len < 5) return false;
  size_t declared = seq[3] | seq[4] << 8;
  if (index >= declared || 5 + index >= len) return false;
  *value = seq[5 + index];
  return true;
}

std::string page_name(int number) {
  char name[32];
  snprintf(name, sizeof name, "page-%04d.png", number);
  return name;
}

// The number after the highest page-NNNN.png already in `dir`.
int next_page_number(const std::string& dir) {
  int highest = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    int n = 0;
    char tail = 0;
    std::string name = entry.path().filename().string();
    if (sscanf(name.c_str(), "page-%d.pn%c", &n, &tail) == 2 && tail == 'g' &&
        name.size() == page_name(n).size())
      highest = std::max(highest, n);
  }
  return highest + 1;
}

std::string saved_picture(const std::string& dir) { return dir + "/page-in-progress.png"; }
std::string saved_settings(const std::string& dir) { return dir + "/page-in-progress.txt"; }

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

PageRenderer::PageRenderer(const RenderSetup& setup) : setup_(setup) {
  if (!setup_.paper) setup_.paper = &PAPERS[0];
  sheet_.width = mm_to_units(setup_.paper->width_mm) / UNITS_PER_PIXEL;
  sheet_.height = mm_to_units(setup_.paper->height_mm) / UNITS_PER_PIXEL;
  reset_settings();
  new_sheet();
}

void PageRenderer::reset_settings() {
  settings_ = {DEFAULT_UNIT, false, -1, false};
  line_spacing_ = DEFAULT_LINE_SPACING;
}

// The pixels of a sheet are set up when the first ink falls on it, so an
// engine that prints nothing costs nothing.
void PageRenderer::new_sheet() {
  sheet_.pixels.clear();
  marked_ = false;
  x_ = 0;
  y_ = MARGIN_UNITS;
}

void PageRenderer::put_out_sheet() {
  if (marked_) {
    std::error_code ec;
    fs::create_directories(setup_.pages_dir, ec);
    std::string path = setup_.pages_dir + "/" + page_name(next_page_number(setup_.pages_dir));
    PngColour palette[16];
    build_palette(palette);
    std::string error;
    if (png_write_indexed(path, sheet_, palette, &error)) {
      pages_.push_back(path);
      log("page written: " + path);
    } else {
      lost("page lost: " + error);
    }
    if (!resumed_from_.empty()) {
      fs::remove(saved_picture(resumed_from_), ec);
      fs::remove(saved_settings(resumed_from_), ec);
      resumed_from_.clear();
    }
  }
  report_unknown();
  new_sheet();
}

// Moves the paper; past the printable length the sheet is put out and the
// movement ends at the top of the next one.
void PageRenderer::feed(int units) {
  y_ += units;
  if (y_ > mm_to_units(setup_.paper->height_mm) - MARGIN_UNITS) {
    put_out_sheet();
    x_ = 0;
  }
}

void PageRenderer::plot_cell(int x, int y, int w, int h, uint8_t ink) {
  int px0 = (MARGIN_UNITS + x) / UNITS_PER_PIXEL;
  int py0 = y / UNITS_PER_PIXEL;
  int px1 = std::max(px0 + 1, (MARGIN_UNITS + x + w) / UNITS_PER_PIXEL);
  int py1 = std::max(py0 + 1, (y + h) / UNITS_PER_PIXEL);
  px0 = std::max(px0, 0);
  py0 = std::max(py0, 0);
  px1 = std::min(px1, sheet_.width);
  py1 = std::min(py1, sheet_.height);
  if (px0 >= px1 || py0 >= py1) return;
  if (sheet_.pixels.empty()) sheet_.pixels.assign(static_cast<size_t>(sheet_.width) * sheet_.height, 0);
  for (int py = py0; py < py1; ++py) {
    uint8_t* row = &sheet_.pixels[static_cast<size_t>(py) * sheet_.width];
    for (int px = px0; px < px1; ++px) row[px] |= ink;
  }
  marked_ = true;
}

// Prints one span of raster data at the paper position, displaced as the
// mechanism displaces this block and this pass.
void PageRenderer::plot_row(const Span& span) {
  int shift = skew_.block;
  if (span.ink != INK_BLACK) shift += skew_.colour;
  if ((block_travel_ / PASS_UNITS) % 2 == 1) shift += skew_.odd_pass;
  for (size_t i = 0; i < span.bytes.size(); ++i) {
    uint8_t byte = span.bytes[i];
    for (int bit = 0; byte && bit < 8; ++bit) {
      if (!(byte & (0x80 >> bit))) continue;
      int x = span.x + (static_cast<int>(i) * 8 + bit) * dot_width_ + shift;
      plot_cell(x, y_, dot_width_, row_height_, span.ink);
    }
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
  in_block_ = false;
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

void PageRenderer::text(uint8_t ch) {
  const uint8_t* glyph = font_glyph(ch);
  if (!glyph) return skip_unknown();
  for (int col = 0; col < FONT_COLUMNS; ++col)
    for (int row = 0; row < FONT_ROWS; ++row)
      if (glyph[col] & (1 << row))
        plot_cell(x_ + col * FONT_DOT, y_ + row * FONT_DOT, FONT_DOT, FONT_DOT, INK_BLACK);
  x_ += CHAR_PITCH;
}

void PageRenderer::carriage_return() { x_ = 0; }

void PageRenderer::line_feed() {
  x_ = 0;
  feed(line_spacing_);
}

void PageRenderer::form_feed() {
  in_block_ = false;
  put_out_sheet();
}

void PageRenderer::raster_begin(uint8_t mode, const uint8_t params[5]) {
  if (mode != 2 && mode != 3) skip_unknown();
  in_block_ = true;
  mode_ = mode;
  dot_width_ = params[0] ? params[0] : settings_.unit;
  row_height_ = params[1] ? params[1] : settings_.unit;
  ink_ = INK_BLACK;
  skew_ = mechanics_skew(settings_, setup_.eeprom, setup_.offsets);
  block_travel_ = 0;
  row_.clear();
  row_sent_ = false;
  x_ = 0;
}

void PageRenderer::raster_colour(uint8_t colour) {
  ink_ = colour < 8 ? COLOUR_INKS[colour] : 0;
  if (!ink_) skip_unknown();
}

void PageRenderer::raster_move_x(uint16_t x) { x_ = x * settings_.unit; }

void PageRenderer::raster_advance(int rows) {
  if (!in_block_) return skip_unknown();
  for (int i = 0; i < rows; ++i) {
    block_travel_ += row_height_;
    feed(row_height_);
    if (mode_ == 3)
      for (const Span& span : row_) plot_row(span);
  }
  x_ = 0;
  row_sent_ = true;
}

void PageRenderer::raster_data(const uint8_t* packbits, size_t n) {
  if (!in_block_) return skip_unknown();
  if (row_sent_) {
    row_.clear();
    row_sent_ = false;
  }
  Span span{ink_, x_, {}};
  if (!packbits_decode(packbits, n, &span.bytes)) skip_unknown();
  x_ += static_cast<int>(span.bytes.size()) * 8 * dot_width_;
  if (!span.ink) return;
  plot_row(span);
  row_.push_back(std::move(span));
}

void PageRenderer::raster_end() {
  in_block_ = false;
  row_.clear();
}

bool PageRenderer::finish(std::string* error) {
  in_block_ = false;
  put_out_sheet();
  return report_lost(error);
}

bool PageRenderer::save(const std::string& dir, std::string* lost_error) {
  std::error_code ec;
  std::string error;
  if (marked_) {
    PngColour palette[16];
    build_palette(palette);
    if (!png_write_indexed(saved_picture(dir), sheet_, palette, &error))
      lost("page in progress lost: " + error);
  } else {
    fs::remove(saved_picture(dir), ec);
  }
  std::ostringstream out;
  out << "paper " << setup_.paper->name << "\nmarked " << marked_ << "\nx " << x_ << "\ny " << y_
      << "\nunit " << settings_.unit << "\nunidirectional " << settings_.unidirectional
      << "\nspeed " << settings_.speed << "\nesc3 " << settings_.line_spacing
      << "\nline_spacing " << line_spacing_ << "\n";
  std::string temp = saved_settings(dir) + ".tmp";
  {
    std::ofstream file(temp, std::ios::trunc);
    file << out.str();
    if (!file.flush()) lost("page settings not saved: " + temp);
  }
  fs::rename(temp, saved_settings(dir), ec);
  resumed_from_ = marked_ ? dir : "";
  report_unknown();
  return report_lost(lost_error);
}

void PageRenderer::lost(const std::string& what) {
  log(what);
  if (lost_.empty()) lost_ = what;
}

bool PageRenderer::report_lost(std::string* error) {
  if (lost_.empty()) return true;
  if (error) *error = lost_;
  lost_.clear();
  return false;
}

void PageRenderer::load(const std::string& dir) {
  std::ifstream file(saved_settings(dir));
  if (!file) return;
  std::string key, paper;
  int marked = 0, x = 0, y = MARGIN_UNITS, unidirectional = 0, esc3 = 0;
  PrintSettings settings = settings_;
  int line_spacing = line_spacing_;
  while (file >> key) {
    if (key == "paper") file >> paper;
    else if (key == "marked") file >> marked;
    else if (key == "x") file >> x;
    else if (key == "y") file >> y;
    else if (key == "unit") file >> settings.unit;
    else if (key == "unidirectional") file >> unidirectional;
    else if (key == "speed") file >> settings.speed;
    else if (key == "esc3") file >> esc3;
    else if (key == "line_spacing") file >> line_spacing;
    else file.ignore(1 << 20, '\n');
  }
  settings.unidirectional = unidirectional != 0;
  settings.line_spacing = esc3 != 0;
  if (paper != setup_.paper->name) {
    log("page in progress on " + paper + " paper not taken up: the printer has " +
        setup_.paper->name);
    return;
  }
  // Positions off the sheet are no page in progress of it (and would
  // overflow the plotting arithmetic).
  if (x < 0 || x > sheet_.width * UNITS_PER_PIXEL || y < 0 || y > sheet_.height * UNITS_PER_PIXEL) {
    log("page in progress not taken up: position off the sheet");
    return;
  }
  if (marked) {
    IndexedImage saved;
    std::string error;
    if (!png_read_indexed(saved_picture(dir), &saved, &error) || saved.width != sheet_.width ||
        saved.height != sheet_.height) {
      log("page in progress not taken up: " + (error.empty() ? "size differs" : error));
      return;
    }
    sheet_ = std::move(saved);
    marked_ = true;
    resumed_from_ = dir;
  }
  settings_ = settings;
  line_spacing_ = line_spacing;
  x_ = x;
  y_ = y;
}

std::unique_ptr<PageRenderer> page_renderer_for(const Printer& printer) {
  RenderSetup setup;
  const std::string dir = printer.state_dir();
  setup.pages_dir = dir + "/pages";
  setup.paper = paper_by_name(printer.config().paper);
  setup.offsets = printer.config().true_offsets;
  setup.eeprom = printer.eeprom();
  setup.log = [dir](const std::string& line) {
    std::string ignored;  // the log is a courtesy; printing goes on without it
    state_append_file(dir + "/printer.log", "render: " + line + "\n", &ignored);
  };
  return std::make_unique<PageRenderer>(setup);
}
