// vprinter train and score: true offsets drawn and sealed for practice, and
// the EEPROM's adjustments compared with them afterwards (tool.h,
// training.h).
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "model/eeprom_fields.h"
#include "platform/cmdline.h"
#include "platform/json.h"
#include "vprinter/tool.h"
#include "vprinter/training.h"

namespace {

// Keeps a practice round of hidden offsets: cmd_train draws and stores them, and cmd_score or
// reveal opens them. All three commands go through open_training, which holds the printer before
// its files and the training are read, and they keep that hold until they return. The stored
// training carries a sealed flag; score and --reveal clear it and store the result before they
// print an offset. The offsets themselves stay stored after that, so both commands can be run
// again on an ended training.
const char* const USAGE_TRAIN =
    "usage: vprinter train [--seed N] [--range R]\n"
    "       vprinter train --reveal\n"
    "Draws the true offsets of every adjustment at random, -32 to 32 for the head\n"
    "gaps and -30 to 30 for the others (--range R: -R to R at most), and seals\n"
    "them: the printer prints by them, and nothing shows them until vprinter\n"
    "score.  --seed N (0 or more) draws the same offsets every time.  --reveal\n"
    "shows the sealed offsets and ends the training.  Refused while a program\n"
    "uses the printer.\n";

const char* const USAGE_SCORE =
    "usage: vprinter score [--json]\n"
    "Compares each adjustment the EEPROM holds with the training's true offset:\n"
    "the value set, the true value, the error (set - true) and a verdict, and a\n"
    "total; then the training ends and its offsets are shown from then on.\n"
    "--json: the same as one JSON object.  Refused while a program uses the printer.\n";

// The EEPROM field of each adjustment, in Adjustment order: its address
// and decoding are the field table's.
constexpr const char* ADJUSTMENT_FIELDS[ADJUST_COUNT] = {"gap200", "gap100", "bid400", "bid200", "unid"};

// Returns the exit status 1, so a caller can report and leave in one statement; open_training uses
// it for the message alone and drops the value.
int fail(const std::string& error) {
  fprintf(stderr, "vprinter: %s\n", error.c_str());
  return 1;
}

// The printer held for an edit, with its training; false (status in
// *status) when either cannot be had.
bool open_training(PrinterFiles* p, StateHold* hold, Training* training, bool* exists, int* status) {
  // The hold comes first, so the EEPROM and the training are read while it is in place. The hold
  // object belongs to the caller and must outlive its store. *status is set to 1 in advance and
  // stays so on success too, so it means something only when false is returned. A missing training
  // is no failure here: it is told through *exists.
  std::string error;
  *status = 1;
  if (!state_hold_for_edit(&p->dir, hold, &error)) return fail(error), false;
  if (!open_printer(p)) return false;
  if (!training_load(p->dir, training, exists, &error)) return fail(error), false;
  return true;
}

std::string no_training(const PrinterFiles& p) {
  return "no training in " + p.dir.path() + ": vprinter train starts one";
}

// At the full range no single -R..R is named, because the limits differ between the head gaps and
// the other adjustments. A range of 5 with seed 7 gives "seed 7, within -5..5".
std::string about(const Training& t) {
  char text[96];
  if (t.range == training_max_range())
    snprintf(text, sizeof text, "seed %" PRIu64 ", over the whole range", t.seed);
  else
    snprintf(text, sizeof text, "seed %" PRIu64 ", within -%d..%d", t.seed, t.range, t.range);
  return text;
}

int reveal(int* status) {
  PrinterFiles p;
  StateHold hold;
  Training t;
  bool exists = false;
  if (!open_training(&p, &hold, &t, &exists, status)) return *status;
  if (!exists) return fail(no_training(p));
  std::string error;
  // Kept before the flag is cleared, since the closing message depends on it.
  const bool was_sealed = t.sealed;
  t.sealed = false;
  // Stored before anything is shown: if the store fails, the offsets stay unseen and the training
  // stays sealed. A training already ended is not written again.
  if (was_sealed && !training_store(p.dir, t, &error)) return fail(error);
  printf("training of %s (%s): the true offsets\n", p.dir.path().c_str(), about(t).c_str());
  for (int a = 0; a < ADJUST_COUNT; ++a) {
    const EepromField* f = eeprom_field_named(ADJUSTMENT_FIELDS[a], p.config.model);
    printf("%-16s %-7s %+d\n", f->words, f->name, t.truth.value[a]);
  }
  printf(was_sealed ? "the training has ended; the printer goes on printing by these offsets\n"
                    : "(shown before: the training had ended)\n");
  return 0;
}

}  // namespace

int cmd_train(int argc, char** argv) {
  static const option OPTS[] = {{"seed", required_argument, nullptr, 's'},
                                {"range", required_argument, nullptr, 'r'},
                                {"reveal", no_argument, nullptr, 'v'},
                                {}};
  // Only the texts are kept during parsing, so that --reveal can be checked against both whatever
  // their order; a repeated option leaves its last value.
  const char *seed_text = nullptr, *range_text = nullptr;
  bool show = false;
  int status = 0;
  if (!parse_options(USAGE_TRAIN, argc, argv, "+", OPTS,
                     [&](int c) {
                       if (c == 's') seed_text = optarg;
                       if (c == 'r') range_text = optarg;
                       show = show || c == 'v';
                     },
                     &status))
    return status;
  if (optind != argc) return usage_error("train takes no arguments", USAGE_TRAIN);
  if (show && (seed_text || range_text)) return usage_error("--reveal takes neither --seed nor --range", USAGE_TRAIN);
  if (show) return reveal(&status);

  Training t;
  t.range = training_max_range();
  long number = 0;
  if (range_text) {
    if (!cmdline_number(range_text, 0, training_max_range(), &number))
      return usage_error(("--range is a number from 0 to " + std::to_string(training_max_range())).c_str(),
                         USAGE_TRAIN);
    t.range = static_cast<int>(number);
  }
  if (seed_text) {
    if (!cmdline_number(seed_text, 0, LONG_MAX, &number))
      return usage_error("--seed is a number from 0 up", USAGE_TRAIN);
    t.seed = static_cast<uint64_t>(number);
  } else {
    std::random_device device;  // the seed is kept, so this draw can be made again
    // The shift binds tighter than the XOR: draws of 1 and 5 give 2147483648 ^ 5 = 2147483653. The
    // mask keeps the seed within a long, so --seed accepts the number that is printed and repeats
    // the draw.
    t.seed = (static_cast<uint64_t>(device()) << 31 ^ device()) & LONG_MAX;
  }
  // Drawn from the seed and range alone, so bad arguments are refused before the printer is held.
  t.truth = training_draw(t.seed, t.range);

  PrinterFiles p;
  StateHold hold;
  Training before;
  bool exists = false;
  // The earlier training is loaded only to tell of its loss; whether there is one does not stop
  // the new one.
  if (!open_training(&p, &hold, &before, &exists, &status)) return status;
  std::string error;
  if (!training_store(p.dir, t, &error)) return fail(error);
  if (exists && before.sealed)
    printf("the training before (%s) is replaced, its offsets unseen\n", about(before).c_str());
  printf("training on in %s: the true offsets of the %d adjustments are drawn (%s) and sealed;\n"
         "the printer prints by them.  vprinter score when the adjustments are done.\n",
         p.dir.path().c_str(), ADJUST_COUNT, about(t).c_str());
  return 0;
}

int cmd_score(int argc, char** argv) {
  static const option OPTS[] = {{"json", no_argument, nullptr, 'j'}, {}};
  bool json = false;
  int status = 0;
  if (!parse_options(USAGE_SCORE, argc, argv, "+j", OPTS, [&](int c) { json = json || c == 'j'; }, &status))
    return status;
  if (optind != argc) return usage_error("score takes no arguments", USAGE_SCORE);
  PrinterFiles p;
  StateHold hold;
  Training t;
  bool exists = false;
  if (!open_training(&p, &hold, &t, &exists, &status)) return status;
  if (!exists) return fail(no_training(p));
  std::string error;
  const bool was_sealed = t.sealed;
  t.sealed = false;
  // As in reveal, the end of the training is stored before a line of the score is printed.
  if (was_sealed && !training_store(p.dir, t, &error)) return fail(error);

  Json rows = Json::array();
  int right = 0, total_error = 0;
  if (!json) {
    printf("score of the training of %s (%s), model %c%s\n", p.dir.path().c_str(), about(t).c_str(),
           p.config.model, was_sealed ? "" : " (its offsets were shown before)");
    printf("%-16s %-7s %4s %5s %6s  %s\n", "adjustment", "field", "set", "true", "error", "verdict");
  }
  for (int a = 0; a < ADJUST_COUNT; ++a) {
    const EepromField* f = eeprom_field_named(ADJUSTMENT_FIELDS[a], p.config.model);
    // The EEPROM byte is read as signed: 0xFB is -5, not 251.
    const int set = static_cast<int8_t>(p.eeprom[f->address]);
    const int truth = t.truth.value[a];
    // Positive when the value set is too high: set 3 against true -5 is +8, "off by 8".
    const int error_steps = set - truth;
    const std::string verdict = error_steps == 0 ? "right" : "off by " + std::to_string(std::abs(error_steps));
    right += error_steps == 0;
    // Absolute values are summed so that opposite errors do not cancel: +2 and -2 make 4 steps
    // off.
    total_error += std::abs(error_steps);
    if (json)
      rows.push_back({{"name", f->name}, {"words", f->words}, {"address", f->address}, {"set", set},
                      {"true", truth}, {"error", error_steps}, {"verdict", verdict}});
    else
      printf("%-16s %-7s %+4d %+5d %+6d  %s\n", f->words, f->name, set, truth, error_steps, verdict.c_str());
  }
  if (json) {
    const Json score = {{"model", std::string(1, p.config.model)},
                        {"dir", json_text(p.dir.path())},
                        {"seed", t.seed},
                        {"range", t.range},
                        {"sealed_until_now", was_sealed},
                        {"adjustments", rows},
                        {"right", right},
                        {"count", ADJUST_COUNT},
                        {"total_error", total_error}};
    fputs(json_line(score).c_str(), stdout);
    // Leaves before the closing text, so that standard output holds the JSON object and nothing
    // else.
    return 0;
  }
  printf("total: %d of %d right, %d step%s off in all\n", right, ADJUST_COUNT, total_error,
         total_error == 1 ? "" : "s");
  if (was_sealed) printf("the training has ended; the printer goes on printing by these offsets\n");
  return 0;
}
