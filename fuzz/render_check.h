// The renderer's side of the print-data fuzz targets: a small sheet, so that
// a run reaches thousands of inputs a second, and the invariants of the
// pages it puts out.
#pragma once

#include <string>
#include <vector>

#include "vprinter/render.h"

// 5 x 8 mm: a millimetre or two to print on inside the margins.
extern const Paper FUZZ_PAPER;

// A renderer setup on FUZZ_PAPER with factory EEPROM values, writing pages
// to <scratch>/pages and dropping its log lines.
RenderSetup fuzz_render_setup();

// Every page put out is a picture of the whole sheet; the pages are then
// removed.
void check_pages(const std::vector<std::string>& pages);
