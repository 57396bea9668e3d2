// PNG writing and reading with libpng's classic interface, and the safe
// writing of a whole file.  libpng reports errors by longjmp to the setjmp
// point: every object with a destructor that lives across it is made before
// setjmp, so nothing is skipped.
#include "vprinter/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool write_all(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// libpng's output, gathered into large writes on a file descriptor.
struct FdOutput {
  int fd;
  PngError* error;
  size_t used = 0;
  uint8_t buffer[1 << 16];
};

void flush_output(png_structp png) {
  auto* out = static_cast<FdOutput*>(png_get_io_ptr(png));
  if (out->used && !write_all(out->fd, out->buffer, out->used)) {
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

bool read_file(const std::string& path, bool rgb, const std::function<bool(int, int)>& size,
               const std::function<void(int, const uint8_t*)>& row_out, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return fail(error, path, strerror(errno));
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

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool write_file_safely(const std::string& path, int mode, bool replace, const FileFiller& fill,
                       std::string* error) {
  const std::string dir = dir_of(path);
  std::string temp = dir + "/." + base_of(path) + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) return fail(error, path, std::string("cannot create a file beside it: ") + strerror(errno));
  std::string why;
  bool ok = fill(fd, &why);
  if (ok && (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || ::fsync(fd) != 0)) {
    ok = false;
    why = strerror(errno);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = strerror(errno);
  }
  if (ok) {
    const int moved = replace ? ::rename(temp.c_str(), path.c_str())
                              : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(),
                                            RENAME_NOREPLACE);
    if (moved != 0) {
      const int saved = errno;
      ::unlink(temp.c_str());
      errno = saved;
      return fail(error, path, strerror(saved));
    }
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(error, path, why);
  }
  // The rename is durable once the directory entry is.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

bool png_write_packed(int fd, int width, int height, const PngColour palette[16],
                      const PackedRowSource& rows, std::string* why) {
  if (width <= 0 || height <= 0) return fail(why, "picture", "has no pixels");
  PngError e{"cannot write PNG"};
  std::vector<uint8_t> row((static_cast<size_t>(width) + 1) / 2);
  auto out = std::make_unique<FdOutput>();
  out->fd = fd;
  out->error = &e;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return fail(why, "picture", "out of memory");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (why) *why = e.text;
    return false;
  }
  png_set_write_fn(png, out.get(), write_output, flush_output);
  png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  png_set_PLTE(png, info, colours, 16);
  png_set_pHYs(png, info, PIXELS_PER_METRE, PIXELS_PER_METRE, PNG_RESOLUTION_METER);
  // Palette rows of a page compress best unfiltered, and quickly.
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    rows(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  flush_output(png);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool png_write_indexed(const std::string& path, const IndexedImage& image,
                       const PngColour palette[16], std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    return fail(error, path, "image has no pixels");
  const size_t width = static_cast<size_t>(image.width);
  auto pack = [&](int y, uint8_t* row) {
    const uint8_t* src = image.pixels.data() + width * y;
    const size_t pairs = width / 2;
    for (size_t i = 0; i < pairs; ++i)
      row[i] = static_cast<uint8_t>((src[2 * i] & 0x0F) << 4 | (src[2 * i + 1] & 0x0F));
    if (width & 1) row[pairs] = static_cast<uint8_t>((src[width - 1] & 0x0F) << 4);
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

bool png_read_resolution(const std::string& path, uint32_t* x_per_metre, uint32_t* y_per_metre,
                         std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return fail(error, path, strerror(errno));
  PngError e{"unreadable PNG"};
  bool found = false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    found = png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER;
    *x_per_metre = x;
    *y_per_metre = y;
    if (!found) snprintf(e.text, sizeof e.text, "no resolution in metres");
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  fclose(f);
  return found ? true : fail(error, path, e.text);
}
