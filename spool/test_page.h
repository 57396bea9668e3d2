// The test pages shipped as spool files: one per model and paper, each the
// complete print data of the page in the printer's control language, ready to
// be sent unchanged by pxsend.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SpoolPage {
  const char* file;    // "pln2.spl" ...
  const char* model;   // "Vireon TINTA 7410" ...
  const char* paper;   // "A4 Plain Paper" ...
  int width_mm;
  int height_mm;
  int nozzles;         // nozzles per colour in the nozzle check
};

extern const SpoolPage SPOOL_PAGES[4];

// The page: a label naming the model and the paper, a nozzle check for every
// colour, colour bars of the four inks and their mixtures, and a form feed.
std::vector<uint8_t> build_test_page(const SpoolPage& page);
