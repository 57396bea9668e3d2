// A training: true offsets drawn at random and kept sealed, so that a
// technician can practise the adjustments by the pages alone and be scored.
//
// While the file `training` is in the state directory, the printer prints
// by its offsets in place of those of printer.conf (config_load).  Nothing
// the printer or the tool shows gives them away while the training is
// sealed; `vprinter score` and `vprinter train --reveal` unseal it, and from
// then on the printer keeps printing by the same offsets, now shown, until
// the next training replaces them.
//
// The file is `key = value` lines (seed, range, sealed, and the true_* keys
// of printer.conf), private (0600) and replaced whole like every state file.
// The draw is this file's own generator (splitmix64 with rejection), so a
// seed gives the same offsets on every machine and library.
#pragma once

#include <cstdint>
#include <string>

#include "platform/held_dir.h"
#include "vprinter/mechanics.h"

constexpr const char* TRAINING_FILE = "training";

struct Training {
  uint64_t seed = 0;
  int range = 0;       // the offsets lie in -range..range (or their limit)
  bool sealed = true;
  TrueOffsets truth{};
};

// The widest range: the widest offset limit of the adjustment table.
int training_max_range();

// The offsets a seed draws, each uniform in -r..r where r is `range`
// bounded by the adjustment's offset limit.
TrueOffsets training_draw(uint64_t seed, int range);

// Reads the training of `dir`: *exists false when there is none.  A file
// that is not one this code writes is refused (false, one line in *error).
bool training_load(const HeldDir& dir, Training* training, bool* exists, std::string* error);
bool training_store(const HeldDir& dir, const Training& training, std::string* error);

// The file's text, and the parse of it ("<path>: ..." in *error).
std::string training_text(const Training& training);
bool training_parse(const std::string& text, const std::string& path, Training* training,
                    std::string* error);
