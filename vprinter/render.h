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
//   - A dot is drawn as the whole h x v cell it stands for (at least one
//     pixel), so solid runs print solid.  Colours 0x80 + c: 0 black,
//     1 magenta, 2 cyan, 4 yellow; inks mix on white paper.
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
// on which nothing was printed gives no picture.  save() keeps the sheet in
// progress and the print settings in the state directory (page-in-progress.png
// and page-in-progress.txt); load() takes them up in the next process, and
// they are removed once that sheet has been put out.  A raster block never
// spans a hand-over.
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
#include "vprinter/png.h"

struct Paper {
  const char* name;  // as in printer.conf: "A4", "A3", "B4"
  int width_mm;
  int height_mm;
};

// A4 (plain paper, the check patterns), A3 and B4 (JIS) photo paper.
extern const Paper PAPERS[3];
// The paper of that name, or null.
const Paper* paper_by_name(const std::string& name);

constexpr int UNITS_PER_INCH = 3600;
constexpr int UNITS_PER_PIXEL = 5;
constexpr int MARGIN_UNITS = 450;

struct RenderSetup {
  std::string pages_dir;            // created when the first page is put out
  const Paper* paper = &PAPERS[0];
  TrueOffsets offsets = default_true_offsets();
  const uint8_t* eeprom = nullptr;  // the device's 256 bytes, read as printing goes
  std::function<void(const std::string&)> log;  // one line each; may be empty
};

class PageRenderer : public PrintEngine {
 public:
  explicit PageRenderer(const RenderSetup& setup);

  void initialize() override;
  void command(const uint8_t* sequence, size_t length) override;
  void text(uint8_t ch) override;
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

  // The pictures this renderer has put out, in order.
  const std::vector<std::string>& pages() const { return pages_; }
  long unknown_commands() const { return unknown_; }

 private:
  struct Span {  // raster data of the current row
    uint8_t ink;
    int x;
    std::vector<uint8_t> bytes;
  };

  void reset_settings();
  void new_sheet();
  void put_out_sheet();
  void feed(int units);
  void plot_row(const Span& span);
  void plot_cell(int x, int y, int w, int h, uint8_t ink);
  void skip_unknown();
  void report_unknown();
  void log(const std::string& line) const;
  // A page or the sheet in progress could not be kept: logged, and the first
  // such loss since the last finish/save is what they report.
  void lost(const std::string& what);
  bool report_lost(std::string* error);

  RenderSetup setup_;
  IndexedImage sheet_;
  bool marked_ = false;
  int x_ = 0;  // head, from the left margin
  int y_ = 0;  // paper position, from the top of the sheet

  PrintSettings settings_{};
  int line_spacing_ = 0;

  bool in_block_ = false;
  int mode_ = 0;
  int dot_width_ = 0;
  int row_height_ = 0;
  uint8_t ink_ = 0;
  Skew skew_{};
  int block_travel_ = 0;  // paper moved since the block began
  std::vector<Span> row_;
  bool row_sent_ = false;  // the next data starts a new row

  long unknown_ = 0;
  long unknown_reported_ = 0;
  std::string resumed_from_;  // state dir whose saved sheet this one continues
  std::string lost_;          // the first loss not yet reported
  std::vector<std::string> pages_;
};

class Printer;
// The renderer of a virtual printer: pages in <state dir>/pages on the paper
// and with the true offsets of its printer.conf, the EEPROM read as printing
// goes, log lines appended to printer.log.  It must outlive the printer's
// close(), which puts out the last page.
std::unique_ptr<PageRenderer> page_renderer_for(const Printer& printer);

// Decodes PackBits data, appending to *out.  False when the data end inside a
// run (what was complete is kept).
bool packbits_decode(const uint8_t* data, size_t n, std::vector<uint8_t>* out);
