// The page renderer: the PrintEngine that puts the virtual printer's output on
// paper, one PNG picture per sheet (pages/page-NNNN.png).
//
// Geometry.  Every distance is kept in units of 1/3600 inch; a page is drawn
// at 720 pixels per inch (5 units a pixel), the finest dot pitch the printer
// knows, so single dots stay single pixels and never merge.
//   - ESC ( U n sets the unit to n/3600 inch (default 10: 1/360 inch).
//   - A raster block ESC . mode h v 1 0 0 prints dots h/3600 inch wide on
//     rows v/3600 inch apart (h and v are the block's density; 0 means the
//     unit).  Each raster data byte is 8 dots, its high bit leftmost, placed
//     from the head's position rightwards; the head moves on past them.
//   - 0x52 x moves the head to x units (of ESC ( U) from the left margin.
//   - 0x60 + n moves the paper n rows down and the head back to the left
//     margin.  In mode 3 the row last sent is printed again on each of the n
//     rows (so a row of dots followed by twenty 0x62 becomes vertical lines
//     41 rows long); the next data sent starts a new row.  In mode 2 (and
//     every other mode) the paper moves and nothing is repeated.
//   - A dot is drawn as the whole h x v cell it stands for, so solid runs
//     print solid: centred across on the dot's position (a dot h wide at x
//     covers x - h/2 to x + h/2, so thin and thick dots on one position
//     share their centre), and from the paper position down.  A cell inks
//     the pixels whose centres it covers, at least one each way.  Colours
//     0x80 + c: 0 black, 1 magenta, 2 cyan, 4 yellow; inks mix on white
//     paper.
//   - Positions: the head saturates at HEAD_LIMIT, far off any sheet.
//   - Text: a built-in 5 x 7 font at 10 characters per inch, in black, the
//     top of the glyphs at the paper position.  CR returns the head; LF
//     returns it and feeds one line (1/6 inch, or ESC 3 n: n/180 inch).
//   - The left, top and bottom margins are 1/8 inch; what falls beyond the
//     sheet is cut off.
// Where dots land also depends on the mechanism and the corrections stored in
// the EEPROM (mechanics.h).
//
// Pages.  A sheet is put out as a picture when a form feed ends it, when the
// paper moves past its printable length (printing goes on at the top of the
// next sheet), and by finish() when the program that printed ends.  A sheet
// on which nothing was printed gives no picture.  Past setup.max_pages
// sheets a sheet goes out without a picture (a little print data, a form
// feed per byte, would fill a disk); one log line says so.  Content that
// falls beyond the sheet's width is cut off, and a log line says so and
// names the paper that would hold it.
//
// The pages and the sheet in progress are kept by a PageStore
// (page_store.h): save() keeps the sheet in progress, at no cost when
// nothing happened since the last save, and load() takes it up in the next
// process; a raster block never spans a hand-over.  A kept sheet whose
// values do not lie within what this renderer writes (the paper its own, y
// within the sheet, the unit 1 to 255, ...) is not taken up: a log line
// says why and the sheet starts afresh.
//
// Work is bounded by the sheet, not by the data: rows, repeated rows and
// dots are cut to the sheet before they are drawn, a row repeated onto
// pixel rows it already covers is not drawn again, nor is text printed over
// the same text in the same place, and positions saturate far beyond any
// sheet, so no amount of data overflows them.
//
// Commands the renderer does not know are skipped and counted; the count is
// reported in a log line when a page is put out or printing finishes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vprinter/engine.h"
#include "vprinter/mechanics.h"
#include "vprinter/page_store.h"
#include "vprinter/sheet.h"

// Any size is drawn sanely: sizes are taken within 0 to MAX_PAPER_MM, and a
// sheet is at least one pixel each way.
struct Paper {
  const char* name;  // as in printer.conf: "A4", "A3", "B4"
  int width_mm;
  int height_mm;
};

// A4 (plain paper, the check patterns), A3 and B4 (JIS) photo paper.
extern const Paper PAPERS[3];
// The paper of that name, or null.
const Paper* paper_by_name(const std::string& name);

constexpr int MAX_PAPER_MM = 2000;
constexpr int UNITS_PER_INCH = 3600;
constexpr int UNITS_PER_PIXEL = 5;
constexpr int MARGIN_UNITS = 450;
// Head positions saturate here (about 4660 inches): far off any sheet.
constexpr int HEAD_LIMIT = 1 << 24;

struct RenderSetup {
  std::string pages_dir;            // created (0700) when the first page is put out
  std::string counter_file;         // the page counter; "" keeps it in memory
  const Paper* paper = &PAPERS[0];
  TrueOffsets offsets = default_true_offsets();
  const uint8_t* eeprom = nullptr;  // the device's 256 bytes, read as printing goes
  std::function<void(const std::string&)> log;  // one line each; may be empty
  std::function<void(const std::string&)> on_page;  // each page put out; may be empty
  // Each sheet put out (one with ink), written or not; may be empty.
  std::function<void()> on_sheet;
  // Sheets are only counted and told (PageStore::counting): no page is
  // written, no sheet kept or taken up; pages_dir and the rest are unused.
  bool count_only = false;
  // The most sheets put out as pages; the ones after them are not written
  // (one log line says so).  -1: no bound.
  long max_pages = -1;
  // The printer's state directory held open, when the pages are its own:
  // pages_dir and counter_file are then its pages/ and page-counter, and
  // they are reached relative to it (page_store.h).
  const HeldDir* state_dir = nullptr;
};

class PageRenderer : public PrintEngine {
 public:
  explicit PageRenderer(const RenderSetup& setup);

  void initialize() override;
  void command(const uint8_t* sequence, size_t length) override;
  void text(uint8_t ch) override;
  void text_run(const uint8_t* chars, size_t count) override;
  void carriage_return() override;
  void line_feed() override;
  void form_feed() override;
  void raster_begin(uint8_t mode, const uint8_t params[5]) override;
  void raster_colour(uint8_t colour) override;
  void raster_move_x(uint16_t x) override;
  void raster_advance(int rows) override;
  void raster_data(const uint8_t* packbits, size_t n) override;
  void raster_end() override;
  bool finish(std::string* error) override;
  bool save(const std::string& state_dir, std::string* error) override;
  void load(const std::string& state_dir) override;

  // The last pictures this renderer has put out (PageStore::pages).
  static constexpr size_t KEPT_PAGES = PageStore::KEPT_PAGES;
  const std::vector<std::string>& pages() const { return store_.pages(); }
  long pages_put_out() const { return store_.pages_put_out(); }
  // Sheets put out past setup.max_pages, not written.
  long pages_not_written() const { return store_.pages_not_written(); }
  long unknown_commands() const { return unknown_; }
  // Ink was laid on the sheet in the printer since it was last put out.
  bool sheet_in_progress() const { return !sheet_.blank(); }

 private:
  void reset_settings();
  void new_sheet();
  void put_out_sheet();
  void note_cut_off();
  void feed(int units);
  void fill_units(long x0, long x1, long y0, long y1, uint8_t ink);
  void fill_dots(long x, long y, uint64_t dots);
  uint64_t* drawn_cells(long x, int y);
  bool drawn_already(const uint8_t* chars, size_t count, const uint64_t* cells) const;
  void forget_drawn_glyphs();
  long sheet_right() const { return static_cast<long>(sheet_.width()) * UNITS_PER_PIXEL; }
  // A counting renderer only tells whether a sheet has ink: once it has,
  // nothing more is drawn on it (ink is only ever added).
  bool drawing() const { return !setup_.count_only || sheet_.blank(); }
  void rasterize(const std::vector<uint8_t>& bytes, int x, int shift, RowMask* mask) const;
  void lay_row();
  int pass() const { return block_.travel / PASS_UNITS; }
  void skip_unknown();
  void report_unknown();
  void log(const std::string& line) const;
  // The sheet in progress as the page store keeps it.
  struct KeptState {
    int marked, x, y, unit, unidirectional, speed, esc3, line_spacing;
  };
  std::vector<SheetValue> kept_values(KeptState* state);

  RenderSetup setup_;
  Sheet sheet_;
  PageStore store_;
  int x_ = 0;  // head, from the left margin, 0 to HEAD_LIMIT
  int y_ = 0;  // paper position, from the top of the sheet
  long reach_ = 0;  // right edge of the content sent to this sheet, from its left edge
  // The glyphs drawn on this sheet, by line: for a paper position and a
  // head position within the character pitch (the phase), the font dots
  // drawn in each character cell of that line over the sheet's width, the
  // union of the glyphs drawn there.  Ink is only added, so a glyph whose
  // dots are all there adds nothing and is not drawn again: text printed
  // over itself costs no drawing.  The pixels of a glyph are decided by its
  // position alone (font, ink and sheet are the renderer's), so the line
  // and the cell are the whole key.  Forgotten whenever the sheet is
  // emptied or taken up from a saved state; a line whose slot another line
  // takes is forgotten too, and its glyphs are only drawn again.
  struct DrawnLine {
    int y = -1;  // none: the paper position is never negative
    int phase = 0;
    std::vector<uint64_t> cells;  // by head position / character pitch
  };
  static constexpr size_t DRAWN_LINES = 16;  // a power of two
  std::vector<DrawnLine> drawn_;

  PrintSettings settings_{};
  int line_spacing_ = 0;

  // The raster block being received, from ESC . to 0xE3: all of it set at
  // its start.
  struct Block {
    bool open = false;
    int mode = 0;
    int dot_width = 0;
    int row_height = 0;
    uint8_t ink = 0;
    Skew skew{};
    int travel = 0;          // paper moved since the block began, modulo two passes
    bool row_blank = true;   // the current row has no dots
    bool row_sent = false;   // the next data starts a new row
  };
  Block block_;
  // The current row's dots as laid in an even [0] and an odd [1] pass, per
  // ink plane, and the pixel rows and pass they were last laid on (none
  // since the row changed).
  RowMask row_[2][Sheet::INKS];
  struct Laid {
    int y0 = -1, y1 = -1, pass = -1;
  };
  Laid laid_;
  RowMask span_;                  // scratch: one span of raster data
  std::vector<uint8_t> decoded_;  // scratch: its bytes unpacked

  long unknown_ = 0;
  long unknown_reported_ = 0;
};

class Printer;
// The renderer of a virtual printer: pages in <state dir>/pages on the paper
// and with the true offsets of its printer.conf, the EEPROM read as printing
// goes, log lines appended to printer.log.  It must outlive the printer's
// close(), which puts out the last page.  `on_page` is told each page put
// out.
std::unique_ptr<PageRenderer> page_renderer_for(const Printer& printer,
                                                std::function<void(const std::string&)> on_page = {});

// Decodes PackBits data, appending to *out.  False when the data end inside a
// run (what was complete is kept).
bool packbits_decode(const uint8_t* data, size_t n, std::vector<uint8_t>* out);
