// The sealed true offsets of a training: the draw and the file (training.h).
#include "vprinter/training.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "vprinter/state.h"

namespace {

// Turns a seed into one bounded offset per adjustment, and keeps the result as a small text file
// that is read back strictly. Drawing touches no file. Storing writes the text form; loading reads
// at most this many bytes and hands them to the parser, which accepts each key exactly once and
// within its limits. Writer and parser build the offset keys from the same adjustment table, so
// they agree on names.
constexpr size_t TRAINING_MAX_BYTES = 4096;

// splitmix64: small, and the same numbers everywhere (the standard
// library's distributions differ between implementations).
uint64_t next_random(uint64_t* state) {
  // Only this addition changes the state; the mixing below shapes the returned value alone, so a
  // seed of 0 works too.
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform in -r..r: draws above the last whole multiple of the span are
// drawn again, so that no value is likelier than another.
int draw_within(uint64_t* state, int r) {
  const uint64_t span = 2 * static_cast<uint64_t>(r) + 1;
  // With r = 3 the span is 7 and UINT64_MAX % 7 is 1, so the two highest values are redrawn; the
  // rest % 7 gives 0..6, shifted to -3..3.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t x;
  do x = next_random(state);
  while (x >= limit);
  return static_cast<int>(x % span) - r;
}

std::string key_of(int adjustment) { return std::string("true_") + ADJUSTMENTS[adjustment].name; }

}  // namespace

int training_max_range() {
  int widest = 0;
  for (const AdjustmentInfo& a : ADJUSTMENTS) widest = a.offset_limit > widest ? a.offset_limit : widest;
  return widest;
}

TrueOffsets training_draw(uint64_t seed, int range) {
  TrueOffsets truth{};
  uint64_t state = seed;
  // All adjustments draw from one running state, so reordering the table changes what an existing
  // seed gives.
  for (int a = 0; a < ADJUST_COUNT; ++a) {
    const int r = range < ADJUSTMENTS[a].offset_limit ? range : ADJUSTMENTS[a].offset_limit;
    truth.value[a] = draw_within(&state, r);
  }
  return truth;
}

std::string training_text(const Training& t) {
  char line[96];
  std::string text =
      "# A training of vprinter train: the printer prints by these true offsets,\n"
      "# sealed until vprinter score or vprinter train --reveal.\n";
  // The longest text here is 61 characters, with a 20-digit seed and an 11-character range.
  snprintf(line, sizeof line, "seed = %" PRIu64 "\nrange = %d\nsealed = %s\n", t.seed, t.range,
           t.sealed ? "yes" : "no");
  text += line;
  for (int a = 0; a < ADJUST_COUNT; ++a) text += key_of(a) + " = " + std::to_string(t.truth.value[a]) + "\n";
  return text;
}

// On false, *t may already hold some of the values, even a refused one.
bool training_parse(const std::string& text, const std::string& path, Training* t, std::string* error) {
  *t = Training{};
  unsigned seen = 0;  // a bit per key: each exactly once
  const unsigned all = (1u << (ADJUST_COUNT + 3)) - 1;
  size_t start = 0;
  for (int line_no = 1; start < text.size(); line_no++) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    char key[32], value[32], extra;
    const std::string where = path + ":" + std::to_string(line_no) + ": ";
    // Exactly two conversions must succeed: a third means something follows the value, as in "0 1"
    // or a value over 31 characters.
    if (sscanf(line.c_str(), "%31[a-z_0-9] = %31s %c", key, value, &extra) != 2) {
      *error = where + "not a line of a training";
      return false;
    }
    int bit = -1;
    long n = 0;
    char* rest = nullptr;
    if (!strcmp(key, "seed")) {
      bit = ADJUST_COUNT;
      errno = 0;
      t->seed = strtoull(value, &rest, 10);
      // strtoull accepts a minus sign and wraps -1 to the largest seed, hence the check of the
      // first character.
      if (*rest != '\0' || value[0] == '-' || errno == ERANGE) bit = -1;
    } else if (!strcmp(key, "range")) {
      n = strtol(value, &rest, 10);
      bit = *rest == '\0' && n >= 0 && n <= training_max_range() ? ADJUST_COUNT + 1 : -1;
      t->range = static_cast<int>(n);
    } else if (!strcmp(key, "sealed")) {
      bit = !strcmp(value, "yes") || !strcmp(value, "no") ? ADJUST_COUNT + 2 : -1;
      t->sealed = !strcmp(value, "yes");
    } else {
      for (int a = 0; a < ADJUST_COUNT; ++a) {
        if (key_of(a) != key) continue;
        n = strtol(value, &rest, 10);
        if (*rest == '\0' && n >= -ADJUSTMENTS[a].offset_limit && n <= ADJUSTMENTS[a].offset_limit) bit = a;
        t->truth.value[a] = static_cast<int>(n);
      }
    }
    // A bit still at -1 covers unknown keys and bad values alike; a bit already seen is a
    // duplicate.
    if (bit < 0 || (seen & (1u << bit))) {
      *error = where + "'" + key + " = " + value + "' is not a line of a training";
      return false;
    }
    seen |= 1u << bit;
  }
  if (seen != all) {
    *error = path + ": an incomplete training (vprinter train draws a new one)";
    return false;
  }
  return true;
}

bool training_load(const HeldDir& dir, Training* training, bool* exists, std::string* error) {
  std::string text;
  if (!state_read_file(dir, TRAINING_FILE, TRAINING_MAX_BYTES, &text, exists, error)) return false;
  // With no file this returns true and leaves *training untouched, so callers must look at
  // *exists.
  return !*exists || training_parse(text, dir.name(TRAINING_FILE), training, error);
}

bool training_store(const HeldDir& dir, const Training& training, std::string* error) {
  return state_write_file(dir, TRAINING_FILE, training_text(training), error);
}
