// Pages as PNG pictures, through libpng.
//
// A page is stored with one palette index per pixel (the inks that fell on
// it), written as a 4-bit palette PNG of 720 pixels per inch (a pHYs chunk
// says so, so viewers show it at its size): small for a mostly white page,
// and read back exactly, so that a sheet in progress survives a hand-over of
// the port or a killed process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PngColour {
  uint8_t r, g, b;
};

// The resolution every page carries.
constexpr int PNG_PIXELS_PER_INCH = 720;

// An image of palette indices (0 to 15), row after row.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// An image of RGB triples, row after row.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// What a row source says of row `y` of a 4-bit picture.
enum class PackedRow {
  WHITE,  // every pixel index 0; `row` left as it is
  SAME,   // the same as row y - 1, which was not WHITE; `row` left as it is
  FILLED, // `row` filled: two pixels a byte, the left one in the high nibble
};
// Gives row `y` into `row`, (width + 1) / 2 bytes.  Rows are asked for in
// order, top to bottom.  A source that knows may set *rows (1 when asked)
// to the number of rows from y on that are as it says of y, all WHITE or
// each the SAME as the one above (more than the picture has are not
// taken): those rows are not asked for.  For a FILLED row it is not read.
using PackedRowSource = std::function<PackedRow(int y, uint8_t* row, int* rows)>;

// How the picture data is deflated: zlib's level, and whether it looks for
// runs of one byte only (zlib's Z_RLE) instead of repeated strings.  A
// page's rows are mostly long runs of one palette index, so runs alone at
// the fastest level give smaller files than the default search, in less
// time; the pixels are the same whatever is chosen.
struct PngCompression {
  int level;
  bool runs_only;
};
constexpr PngCompression PAGE_COMPRESSION{1, true};

// Writes a palette PNG of 720 dpi and `bits` (1, 2 or 4) bits a pixel into
// the open file `fd`, row by row from `rows`, which gives rows of that
// depth (the leftmost pixel in the highest bits); the palette is the first
// 2^bits colours of `palette`.  Runs of white rows, and of rows that repeat
// the row above, cost next to nothing: they are not compressed again but
// copied from a stream made once per width.  False with a reason in *why.
bool png_write_packed(int fd, int width, int height, const PngColour palette[16],
                      const PackedRowSource& rows, std::string* why,
                      const PngCompression& how = PAGE_COMPRESSION, int bits = 4);

// The same into memory: *out holds the PNG file's bytes.
bool png_encode_packed(std::string* out, int width, int height, const PngColour palette[16],
                       const PackedRowSource& rows, std::string* why);

// Writes `image` with the 16 colours of `palette` to `path`, safely
// (write_file_safely).
// False with a one-line reason in *error.
bool png_write_indexed(const std::string& path, const IndexedImage& image,
                       const PngColour palette[16], std::string* error);

// The readers take a regular file only: a link, a FIFO or a device in its
// place is refused.
//
// Reads a palette PNG row by row (4 or 8 bits per pixel), handing each row's
// indices, one byte a pixel, to `row`; only one row is held at a time.
// `size` is told the dimensions first and may refuse them (return false).
bool png_read_rows(const std::string& path, const std::function<bool(int w, int h)>& size,
                   const std::function<void(int y, const uint8_t* indices)>& row,
                   std::string* error);

// Reads a palette PNG's indices (4 or 8 bits per pixel).
bool png_read_indexed(const std::string& path, IndexedImage* image, std::string* error);

// Reads any PNG as 8-bit RGB.
bool png_read_rgb(const std::string& path, RgbImage* image, std::string* error);

// The palette of a palette PNG: its first (at most) 16 colours, *count of
// them.
bool png_read_palette(const std::string& path, PngColour palette[16], int* count, std::string* error);

// The resolution in a PNG's pHYs chunk, in pixels per metre; false when it
// has none.
bool png_read_resolution(const std::string& path, uint32_t* x_per_metre, uint32_t* y_per_metre,
                         std::string* error);
