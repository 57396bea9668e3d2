// PNG writing and reading with libpng's classic interface, and the safe
// writing of a whole file.  libpng reports errors by longjmp to the setjmp
// point: every object with a destructor that lives across it is made before
// setjmp, so nothing is skipped.
#include "vprinter/png.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include <unistd.h>

#include <cstdint>

#include "vprinter/state.h"

namespace {

// 720 pixels per inch in the unit of pHYs.
constexpr uint32_t PIXELS_PER_METRE = static_cast<uint32_t>(PNG_PIXELS_PER_INCH / 0.0254 + 0.5);

struct PngError {
  char text[200];
};

void on_error(png_structp png, png_const_charp message) {
  auto* e = static_cast<PngError*>(png_get_error_ptr(png));
  snprintf(e->text, sizeof e->text, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

bool fail(std::string* error, const std::string& path, const std::string& reason) {
  if (error) *error = path + ": " + reason;
  return false;
}

// libpng's output, gathered into large writes on a file descriptor (or,
// with `text`, appended to it).
struct FdOutput {
  int fd;
  std::string* text;
  PngError* error;
  size_t used = 0;
  uint8_t buffer[1 << 16];
};

void flush_output(png_structp png) {
  auto* out = static_cast<FdOutput*>(png_get_io_ptr(png));
  if (out->text) {
    out->text->append(reinterpret_cast<const char*>(out->buffer), out->used);
  } else if (out->used && !write_all(out->fd, out->buffer, out->used)) {
    snprintf(out->error->text, sizeof out->error->text, "%s", strerror(errno ? errno : EIO));
    png_longjmp(png, 1);
  }
  out->used = 0;
}

void write_output(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<FdOutput*>(png_get_io_ptr(png));
  while (n > 0) {
    if (out->used == sizeof out->buffer) flush_output(png);
    const size_t take = std::min(n, sizeof out->buffer - out->used);
    memcpy(out->buffer + out->used, data, take);
    out->used += take;
    data += take;
    n -= take;
  }
}

// Reads a PNG, row by row, after the transformations chosen by `rgb`:
// palette indices unpacked to one byte, or everything expanded to 8-bit RGB.
bool read_stream(FILE* f, bool rgb, const std::function<bool(int, int)>& size,
                 const std::function<void(int, const uint8_t*)>& row_out,
                 std::vector<uint8_t>& row, PngError* e) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, e, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  int colour_type = png_get_color_type(png, info);
  if (rgb) {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
      png_set_gray_to_rgb(png);
  } else {
    if (colour_type != PNG_COLOR_TYPE_PALETTE) {
      snprintf(e->text, sizeof e->text, "not a palette image");
      png_destroy_read_struct(&png, &info, nullptr);
      return false;
    }
    png_set_packing(png);
  }
  png_read_update_info(png, info);
  const int width = static_cast<int>(png_get_image_width(png, info));
  const int height = static_cast<int>(png_get_image_height(png, info));
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    snprintf(e->text, sizeof e->text, "interlaced image");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (!size(width, height)) {
    snprintf(e->text, sizeof e->text, "size differs");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  row.resize(png_get_rowbytes(png, info));
  for (int y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    row_out(y, row.data());
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// A picture is a regular file: no link is followed, and a FIFO or a
// device in its place is refused rather than waited on.  nullptr with the
// reason in *error.
FILE* open_picture(const std::string& path, std::string* error) {
  int fd = -1;
  size_t bytes = 0;
  bool exists = false;
  if (!state_open_read(path, SIZE_MAX, &fd, &bytes, &exists, error)) return nullptr;
  if (!exists) {
    fail(error, path, strerror(ENOENT));
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    fail(error, path, strerror(errno));
    ::close(fd);
  }
  return f;
}

bool read_file(const std::string& path, bool rgb, const std::function<bool(int, int)>& size,
               const std::function<void(int, const uint8_t*)>& row_out, std::string* error) {
  FILE* f = open_picture(path, error);
  if (!f) return false;
  PngError e{"unreadable PNG"};
  std::vector<uint8_t> row;
  bool ok = read_stream(f, rgb, size, row_out, row, &e);
  fclose(f);
  return ok ? true : fail(error, path, e.text);
}

// Reads a whole picture into `out`, `channels` bytes a pixel.
bool read_whole(const std::string& path, bool rgb, int* width, int* height,
                std::vector<uint8_t>& out, std::string* error) {
  size_t stride = 0;
  return read_file(
      path, rgb,
      [&](int w, int h) {
        *width = w;
        *height = h;
        stride = static_cast<size_t>(w) * (rgb ? 3 : 1);
        out.resize(stride * static_cast<size_t>(h));
        return true;
      },
      [&](int y, const uint8_t* row) { memcpy(out.data() + stride * y, row, stride); }, error);
}

// The picture data of a page: one zlib stream, written as IDAT chunks.
//
// Most rows of a page are white, and most of the others repeat the row above
// (a drawing's lines run down the page).  Such rows are not compressed again
// for each page: a white row is filter byte 0 and zeros, a repeated row is
// filter byte 2 ("up": each byte minus the one above) and zeros, and the raw
// deflate blocks of 2^k such rows of one width are made once and copied in.
// That is sound because the stream flushes fully before each copy (the copy
// and what follows refer to nothing before them), each copy ends flushed on
// a byte, and the checksum of the whole data is combined from the parts.
constexpr uint8_t FILTER_NONE = 0;
constexpr uint8_t FILTER_UP = 2;

// zlib's memory level sizes its string hash and its buffer of symbols.
// Runs alone never look at the hash, but every full flush (one before each
// copied block, hundreds a page) clears it: at level 4 that clear costs a
// sixteenth of the default's, the blocks stay as small (the flushes end
// them sooner than the buffer would), and a text page takes a third fewer
// instructions.
int deflate_init(z_stream* z, const PngCompression& how) {
  const int memory = how.runs_only ? 4 : 8;
  return deflateInit2(z, how.level, Z_DEFLATED, -15, memory, how.runs_only ? Z_RLE : Z_DEFAULT_STRATEGY);
}

// Raw deflate of `rows` rows of `filter` and then row_bytes - 1 zeros, ended
// by a full flush; "" when zlib fails.
std::string deflate_plain_rows(size_t row_bytes, size_t rows, uint8_t filter,
                               const PngCompression& how) {
  z_stream z{};
  if (deflate_init(&z, how) != Z_OK) return "";
  std::vector<uint8_t> row(row_bytes, 0);
  row[0] = filter;
  std::string out;
  uint8_t buffer[1 << 16];
  bool ok = true;
  for (size_t r = 0; ok && r < rows; ++r) {
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = r + 1 == rows ? Z_FULL_FLUSH : Z_NO_FLUSH;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      ok = deflate(&z, flush) != Z_STREAM_ERROR;
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    } while (ok && (z.avail_out == 0 || z.avail_in > 0));
  }
  deflateEnd(&z);
  return ok ? out : "";
}

// The blocks of 2^k plain rows of this width and filter, made when first
// needed.  Never destroyed: a page may still be written while the process
// ends, after the statics of this file are gone.
const std::string& plain_rows(size_t row_bytes, uint8_t filter, int k, const PngCompression& how) {
  using Key = std::tuple<size_t, uint8_t, int, bool>;
  static auto* cache = new std::map<Key, std::vector<std::string>>;
  std::vector<std::string>& blocks = (*cache)[Key{row_bytes, filter, how.level, how.runs_only}];
  while (blocks.size() <= static_cast<size_t>(k))
    blocks.push_back(deflate_plain_rows(row_bytes, size_t{1} << blocks.size(), filter, how));
  return blocks[k];
}

// The Adler-32 of `rows` rows of `filter` and zeros, on its own: A is 1 plus
// `filter` once a row, B the sum of the A after each byte.
uLong adler_of_plain_rows(size_t row_bytes, size_t rows, uint8_t filter) {
  constexpr uint64_t MOD = 65521;
  const uint64_t a = (1 + static_cast<uint64_t>(filter) * (rows % MOD)) % MOD;
  // After row r's filter byte A is 1 + (r + 1) * filter, and it stays so
  // for the row's row_bytes bytes: B = sum over rows of row_bytes * A.
  const uint64_t r = rows % MOD;
  const uint64_t rows_sum = (r * ((rows + 1) % MOD)) % MOD * ((MOD + 1) / 2) % MOD;  // rows(rows+1)/2
  const uint64_t b = ((row_bytes % MOD) * ((r + filter * rows_sum) % MOD)) % MOD;
  return static_cast<uLong>(b << 16 | a);
}

class IdatWriter {
 public:
  IdatWriter(png_structp png, const PngCompression& how) : png_(png), how_(how) {
    out_.reserve(CHUNK + (1 << 16));
    ok_ = deflate_init(&z_, how) == Z_OK;
    append(ZLIB_HEADER[how.level <= 1 ? 0 : how.level <= 5 ? 1 : how.level == 6 ? 2 : 3], 2);
  }
  ~IdatWriter() { deflateEnd(&z_); }

  bool ok() const { return ok_; }

  void row(const uint8_t* data, size_t n) {
    adler_ = adler32(adler_, data, static_cast<uInt>(n));
    compress(data, n, Z_NO_FLUSH);
  }
  // `rows` rows of `filter` and zeros.
  void plain(size_t rows, size_t row_bytes, uint8_t filter) {
    if (rows == 0) return;
    compress(nullptr, 0, Z_FULL_FLUSH);
    for (int k = 0; rows >> k; ++k) {
      if (!((rows >> k) & 1)) continue;
      const std::string& block = plain_rows(row_bytes, filter, k, how_);
      if (block.empty()) ok_ = false;
      append(reinterpret_cast<const uint8_t*>(block.data()), block.size());
      const size_t n = size_t{1} << k;
      adler_ = adler32_combine(adler_, adler_of_plain_rows(row_bytes, n, filter),
                               static_cast<z_off_t>(n * row_bytes));
    }
  }
  // Ends the stream and writes what is left; the last IDAT chunk.
  void finish() {
    compress(nullptr, 0, Z_FINISH);
    const uint8_t check[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                              static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    append(check, 4);
    emit();
  }

 private:
  static constexpr size_t CHUNK = 1 << 18;
  // The zlib stream's header: deflate with a 32 KB window, and the level
  // class (fastest, fast, default, best) that readers may show; each pair
  // a multiple of 31, as the format's check wants.
  static constexpr uint8_t ZLIB_HEADER[4][2] = {{0x78, 0x01}, {0x78, 0x5E}, {0x78, 0x9C}, {0x78, 0xDA}};

  void compress(const uint8_t* data, size_t n, int flush) {
    z_.next_in = const_cast<uint8_t*>(data);
    z_.avail_in = static_cast<uInt>(n);
    uint8_t buffer[1 << 15];
    do {
      z_.next_out = buffer;
      z_.avail_out = sizeof buffer;
      const int r = deflate(&z_, flush);
      if (r == Z_STREAM_ERROR) ok_ = false;
      append(buffer, sizeof buffer - z_.avail_out);
    } while (z_.avail_out == 0 || z_.avail_in > 0);
  }
  void append(const uint8_t* data, size_t n) {
    out_.insert(out_.end(), data, data + n);
    if (out_.size() >= CHUNK) emit();
  }
  void emit() {
    if (out_.empty()) return;
    png_write_chunk(png_, reinterpret_cast<png_const_bytep>("IDAT"), out_.data(), out_.size());
    out_.clear();
  }

  png_structp png_;
  PngCompression how_;
  z_stream z_{};
  bool ok_ = false;
  uLong adler_ = adler32(0L, Z_NULL, 0);
  std::vector<uint8_t> out_;
};

bool write_packed(int fd, std::string* text, int width, int height, const PngColour palette[16],
                  const PackedRowSource& rows, std::string* why, const PngCompression& how,
                  int bits) {
  if (width <= 0 || height <= 0) return fail(why, "picture", "has no pixels");
  if (bits != 1 && bits != 2 && bits != 4) return fail(why, "picture", "has no such depth");
  PngError e{"cannot write PNG"};
  // A row of the data: the filter byte (none) and the packed pixels.
  const size_t row_bytes = 1 + (static_cast<size_t>(width) * bits + 7) / 8;
  std::vector<uint8_t> row(row_bytes, 0);
  std::vector<uint8_t> above(row_bytes, 0);  // the last row with ink
  auto out = std::make_unique<FdOutput>();
  out->fd = fd;
  out->text = text;
  out->error = &e;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return fail(why, "picture", "out of memory");
  }
  IdatWriter idat(png, how);  // before setjmp: nothing it owns is skipped
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (why) *why = e.text;
    return false;
  }
  png_set_write_fn(png, out.get(), write_output, flush_output);
  png_set_IHDR(png, info, width, height, bits, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  const int entries = 1 << bits;
  for (int i = 0; i < entries; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  png_set_PLTE(png, info, colours, entries);
  png_set_pHYs(png, info, PIXELS_PER_METRE, PIXELS_PER_METRE, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // The run of plain rows not yet written: white ones, or repeats of the
  // row above.
  bool above_white = true;
  size_t run = 0;
  uint8_t run_filter = FILTER_NONE;
  auto take = [&](PackedRow given) {
    const bool inked = given != PackedRow::WHITE;
    const bool same = !above_white && (given == PackedRow::SAME ||
                                       (given == PackedRow::FILLED &&
                                        memcmp(row.data() + 1, above.data() + 1, row_bytes - 1) == 0));
    const uint8_t filter = !inked ? FILTER_NONE : same ? FILTER_UP : 0xFF;  // 0xFF: a row of its own
    if (filter != 0xFF && (run == 0 || filter == run_filter)) {
      run_filter = filter;
      ++run;
    } else {
      idat.plain(run, row_bytes, run_filter);
      run = 0;
      if (filter != 0xFF) {
        run_filter = filter;
        run = 1;
      } else {
        row[0] = FILTER_NONE;
        idat.row(row.data(), row_bytes);
      }
    }
    above_white = !inked;
    if (inked && filter == 0xFF) above.swap(row);
  };
  for (int y = 0; y < height;) {
    int vouched = 1;
    const PackedRow given = rows(y, row.data() + 1, &vouched);
    const int n = given == PackedRow::FILLED ? 1 : std::clamp(vouched, 1, height - y);
    for (int i = 0; i < n; ++i) take(given);
    y += n;
  }
  idat.plain(run, row_bytes, run_filter);
  idat.finish();
  if (!idat.ok()) png_error(png, "cannot compress");
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  flush_output(png);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool png_write_packed(int fd, int width, int height, const PngColour palette[16],
                      const PackedRowSource& rows, std::string* why, const PngCompression& how,
                      int bits) {
  return write_packed(fd, nullptr, width, height, palette, rows, why, how, bits);
}

bool png_encode_packed(std::string* out, int width, int height, const PngColour palette[16],
                       const PackedRowSource& rows, std::string* why) {
  out->clear();
  return write_packed(-1, out, width, height, palette, rows, why, PAGE_COMPRESSION, 4);
}

bool png_write_indexed(const std::string& path, const IndexedImage& image,
                       const PngColour palette[16], std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    return fail(error, path, "image has no pixels");
  const size_t width = static_cast<size_t>(image.width);
  auto pack = [&](int y, uint8_t* row, int*) {
    const uint8_t* src = image.pixels.data() + width * y;
    const size_t pairs = width / 2;
    for (size_t i = 0; i < pairs; ++i)
      row[i] = static_cast<uint8_t>((src[2 * i] & 0x0F) << 4 | (src[2 * i + 1] & 0x0F));
    if (width & 1) row[pairs] = static_cast<uint8_t>((src[width - 1] & 0x0F) << 4);
    return PackedRow::FILLED;
  };
  return write_file_safely(
      path, 0644, true,
      [&](int fd, std::string* why) {
        return png_write_packed(fd, image.width, image.height, palette, pack, why);
      },
      error);
}

bool png_read_rows(const std::string& path, const std::function<bool(int w, int h)>& size,
                   const std::function<void(int y, const uint8_t* indices)>& row,
                   std::string* error) {
  return read_file(path, false, size, row, error);
}

bool png_read_indexed(const std::string& path, IndexedImage* image, std::string* error) {
  return read_whole(path, false, &image->width, &image->height, image->pixels, error);
}

bool png_read_rgb(const std::string& path, RgbImage* image, std::string* error) {
  return read_whole(path, true, &image->width, &image->height, image->rgb, error);
}

namespace {

// Reads a PNG's header and hands it to `look`, which says whether it found
// what it looks for (false with the reason in e->text).
bool read_info(const std::string& path, const std::function<bool(png_structp, png_infop, PngError*)>& look,
               std::string* error) {
  FILE* f = open_picture(path, error);
  if (!f) return false;
  PngError e{"unreadable PNG"};
  bool found = false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    found = look(png, info, &e);
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  fclose(f);
  return found ? true : fail(error, path, e.text);
}

}  // namespace

bool png_read_palette(const std::string& path, PngColour palette[16], int* count, std::string* error) {
  return read_info(
      path,
      [&](png_structp png, png_infop info, PngError* e) {
        png_colorp colours = nullptr;
        int n = 0;
        if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_PLTE(png, info, &colours, &n) == 0) {
          snprintf(e->text, sizeof e->text, "not a palette image");
          return false;
        }
        *count = std::min(n, 16);
        for (int i = 0; i < *count; ++i) palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
        return true;
      },
      error);
}

bool png_read_resolution(const std::string& path, uint32_t* x_per_metre, uint32_t* y_per_metre,
                         std::string* error) {
  return read_info(
      path,
      [&](png_structp png, png_infop info, PngError* e) {
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        const bool found = png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER;
        *x_per_metre = x;
        *y_per_metre = y;
        if (!found) snprintf(e->text, sizeof e->text, "no resolution in metres");
        return found;
      },
      error);
}
