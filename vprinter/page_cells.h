// A part of a page drawn in the cells of a terminal, for a technician who
// has no image viewer at hand (vprinter view --terminal).
//
// A cell holds two page pixels one above the other: the upper half block
// U+2580 in the upper pixel's colour on the lower pixel's colour.  Colours
// are the terminal's own, through its terminfo entry (termcaps.h): each ink
// the nearest of the PC palette's 16 colours, paper white.  A terminal
// without colours gets two shades, paper as blank and ink as the half or
// whole block that covers it, in the terminal's own foreground.
#pragma once

#include <string>

#include "vprinter/page_crop.h"

// How page pixels become half cells (a half cell is one cell wide and half
// a cell high, so nearly square).
struct CellScale {
  int zoom = 1;    // each page pixel zoom x zoom half cells
  int shrink = 1;  // each half cell stands for shrink x shrink page pixels,
                   // and shows ink when any of them carries ink (the first
                   // ink met, row by row): a thin line is never lost
};

// The scale that draws `width` page pixels in at most `columns` cells:
// enlarged up to `max_zoom` times while it fits, else scaled down by the
// least whole number that fits.
CellScale page_cells_fit(int width, int columns, int max_zoom);

// The text of `part` at `scale`, a line a row of cells, each line ending
// with the terminal's colours put back (with `colour`: the colours of the
// loaded terminal, which termcaps_load has read; else two shades, no
// sequences at all).
std::string page_cells(const PagePart& part, const CellScale& scale, bool colour);
