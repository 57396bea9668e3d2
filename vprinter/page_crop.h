// A zoomed crop of a printed page: the part of the page that carries ink,
// cut out and enlarged by whole pixels (each page pixel becomes a square of
// zoom x zoom), so that a check pattern's dots and their offsets can be seen
// as they fell, without the smoothing of a scaled picture.  For the visit
// report beside the value chosen, and for anything else that shows a page.
//
// The page is a palette PNG as the virtual printer writes it (page_store.h):
// paper is every palette colour that is pure white, ink everything else.
// The page is read row by row, twice; only the inked box is held.
#pragma once

#include <string>

struct PageCrop {
  int x = 0, y = 0;           // the inked box on the page, in page pixels
  int width = 0, height = 0;  // 0 x 0 for a page without ink
  int zoom = 1;               // each page pixel is zoom x zoom in `png`
  std::string png;            // the enlarged crop as a PNG file ("" when blank)
};

// Crops the page in `path` to its ink and enlarges it by the largest whole
// zoom from `min_zoom` to `max_zoom` that keeps it at most `max_width`
// pixels wide (`min_zoom` when even that is wider).  A page without ink
// gives a crop of 0 x 0.  False with a one-line reason when the file is no
// palette PNG, or the inked box holds more than `max_pixels` page pixels.
bool page_crop(const std::string& path, int max_width, int min_zoom, int max_zoom, long max_pixels,
               PageCrop* crop, std::string* error);
