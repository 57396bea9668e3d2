// Pages as PNG pictures, through libpng.
//
// A page is stored with one palette index per pixel (the inks that fell on
// it), written as a 4-bit palette PNG: small for a mostly white page, and read
// back exactly, so that a page in progress survives a hand-over of the port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngColour {
  uint8_t r, g, b;
};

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

// Writes `image` with the 16 colours of `palette` to `path`, by way of a
// temporary file beside it and a rename, so a reader never sees half a page.
// False with a one-line reason in *error.
bool png_write_indexed(const std::string& path, const IndexedImage& image,
                       const PngColour palette[16], std::string* error);

// Reads a palette PNG's indices (4 or 8 bits per pixel).
bool png_read_indexed(const std::string& path, IndexedImage* image, std::string* error);

// Reads any PNG as 8-bit RGB.
bool png_read_rgb(const std::string& path, RgbImage* image, std::string* error);
