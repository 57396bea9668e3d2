// PNG writing and reading with libpng's classic interface.  libpng reports
// errors by longjmp to the setjmp point: every object with a destructor that
// lives across it is made before setjmp, so nothing is skipped.
#include "vprinter/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

struct PngError {
  char text[200];
};

void on_error(png_structp png, png_const_charp message) {
  auto* e = static_cast<PngError*>(png_get_error_ptr(png));
  snprintf(e->text, sizeof e->text, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

bool fail(std::string* error, const std::string& path, const char* reason) {
  if (error) *error = path + ": " + reason;
  return false;
}

// Writes the PNG to an open file; false with the reason in *e.
bool write_stream(FILE* f, const IndexedImage& image, const PngColour palette[16],
                  std::vector<uint8_t>& row, PngError* e) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, e, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, image.width, image.height, 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  png_set_PLTE(png, info, colours, 16);
  // Palette rows of a page compress best unfiltered, and quickly.
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  const uint8_t* src = image.pixels.data();
  for (int y = 0; y < image.height; ++y, src += image.width) {
    for (int x = 0; x < image.width; x += 2) {
      uint8_t hi = src[x] & 0x0F;
      uint8_t lo = x + 1 < image.width ? (src[x + 1] & 0x0F) : 0;
      row[x / 2] = static_cast<uint8_t>(hi << 4 | lo);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Reads a PNG into rows of `channels` bytes per pixel after the
// transformations chosen by `rgb`: palette indices unpacked to one byte, or
// everything expanded to 8-bit RGB.
bool read_stream(FILE* f, bool rgb, int* width, int* height, std::vector<uint8_t>& out,
                 PngError* e) {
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
  *width = static_cast<int>(png_get_image_width(png, info));
  *height = static_cast<int>(png_get_image_height(png, info));
  size_t stride = png_get_rowbytes(png, info);
  out.resize(stride * static_cast<size_t>(*height));
  for (int y = 0; y < *height; ++y) png_read_row(png, out.data() + stride * y, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool read_file(const std::string& path, bool rgb, int* width, int* height,
               std::vector<uint8_t>& out, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return fail(error, path, strerror(errno));
  PngError e{"unreadable PNG"};
  bool ok = read_stream(f, rgb, width, height, out, &e);
  fclose(f);
  return ok ? true : fail(error, path, e.text);
}

}  // namespace

bool png_write_indexed(const std::string& path, const IndexedImage& image,
                       const PngColour palette[16], std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    return fail(error, path, "image has no pixels");
  std::string temp = path + ".tmp";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) return fail(error, temp, strerror(errno));
  std::vector<uint8_t> row((image.width + 1) / 2);
  PngError e{"cannot write PNG"};
  bool ok = write_stream(f, image, palette, row, &e);
  if (fflush(f) != 0 || fsync(fileno(f)) != 0) {
    ok = false;
    snprintf(e.text, sizeof e.text, "%s", strerror(errno));
  }
  fclose(f);
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    snprintf(e.text, sizeof e.text, "%s", strerror(errno));
  }
  if (!ok) {
    unlink(temp.c_str());
    return fail(error, path, e.text);
  }
  return true;
}

bool png_read_indexed(const std::string& path, IndexedImage* image, std::string* error) {
  return read_file(path, false, &image->width, &image->height, image->pixels, error);
}

bool png_read_rgb(const std::string& path, RgbImage* image, std::string* error) {
  return read_file(path, true, &image->width, &image->height, image->rgb, error);
}
