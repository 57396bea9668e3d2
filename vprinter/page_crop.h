// A zoomed crop of a printed page: a part of the page cut out and enlarged
// by whole pixels (each page pixel becomes a square of zoom x zoom), so that
// a check pattern's dots and their offsets can be seen as they fell, without
// the smoothing of a scaled picture.  For the visit report beside the value
// chosen, for vprinter view, and for anything else that shows a page.
//
// The page is a palette PNG as the virtual printer writes it (page_store.h):
// paper is every palette colour that is pure white, ink everything else.
// The page is read row by row, two or three times; only the part cut out
// is held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vprinter/png.h"

// A rectangle of a page, in page pixels.
struct PageRegion {
  int x = 0, y = 0;
  int width = 0, height = 0;
};

// Which part of a page is cut out.
enum class CropOf {
  INK,       // the box of all its ink
  PATTERNS,  // the box of its ink, narrowed to the first group of each band
             // of ink (page_patterns_region below)
  REGION,    // a region given, which must lie within the page
};

// A part of a page as read: where it lies, its pixels, the page's palette.
struct PagePart {
  int page_width = 0, page_height = 0;
  PageRegion box;               // 0 x 0 for INK or PATTERNS on a page without ink
  std::vector<uint8_t> pixels;  // box.width * box.height palette indices, row after row
  PngColour palette[16] = {};
  int colours = 0;              // of `palette`; an index past them is ink
};

// Whether the palette index `index` of `part` is paper (pure white).
bool page_paper(const PagePart& part, uint8_t index);

// What a read of a part can come to.
enum class PartRead {
  READ,
  OUTSIDE,  // the region given does not lie within the page
  FAILED,   // the file is no page, or the part holds more than max_pixels
};
// Reads the part `of` of the page in `path` (`region` for REGION) into
// *part.  OUTSIDE and FAILED come with a one-line reason in *error.
PartRead page_read_part(const std::string& path, CropOf of, const PageRegion& region, long max_pixels,
                        PagePart* part, std::string* error);

// The part enlarged `zoom` times (at least 1), as a PNG file in *png.
bool page_part_png(const PagePart& part, int zoom, std::string* png, std::string* error);

// Where PATTERNS cuts.  The ink falls in bands (runs of rows with ink),
// and each band in groups, where a stretch of paper at least
// PATTERN_GROUP_GAP wide runs from its top to its bottom.  A check pattern
// prints the same group several times across the sheet, far apart: one of
// them is enough to read it.  The box holds every band from the ink's left
// edge to the right end of every group of it that is not a repeat (pixel
// for pixel, the band's first group), widened to hold whole every group it
// reaches into; so a label (one group of text) is always whole, and a
// drawing of different groups too.
constexpr int PATTERN_GROUP_GAP = 360;  // half an inch: wider than any gap in a line of text
struct InkGroup {
  int first, last;  // columns
  bool repeat;      // the same pixels as the band's first group
};
struct InkBand {
  int top, bottom;  // rows
  std::vector<InkGroup> groups;
};
// The groups of a band whose columns with ink are `inked`, left to right
// (none a repeat).
std::vector<InkGroup> page_ink_groups(const std::vector<bool>& inked);
PageRegion page_patterns_region(const std::vector<InkBand>& bands);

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
