// The destination lists of both models, with their destination groups.
#include "model/model_table.h"

#include <cstring>

// Holds the chosen model and one table with both models' destinations. The rows start out zeroed
// and get their labels and groups when build_model_table copies the two constant lists in, so it
// must run before the table is read. It leaves ModelCode alone.
int16_t ModelCode = MODEL_NONE;
DestinationRecord ModelTable[MODEL_A_ROWS + MODEL_B_ROWS];

namespace {

// Each list must fill its declared size: a left-out row would have a null label, which strncpy
// can't read.
struct Row {
  const char* label;
  int8_t group;
};

// Model A, in display order.
constexpr Row ROWS_A[MODEL_A_ROWS] = {
    {"Japan", 0},
    {"TESSA", 0},
    {"QOB", 1},
    {"QOB( Latin Countries )", 1},
    {"QOC", 1},
    {"QOD", 1},
    {"QOF", 1},
    {"QOH", 2},
    {"QOJ", 2},
    {"QOK", 2},
    {"QOM", 2},
    {"QON", 2},
    {"QON( Nordic countries )", 2},
    {"Euro Std.", 2},
    {"QON( Middle East )", 3},
    {"QOR", 4},
    {"Russia", 5},
    {"Thai", 6},
    {"China", 7},
    {"Korea", 8},
    {"Kanmore", 9},
};

// Model B, in display order.
constexpr Row ROWS_B[MODEL_B_ROWS] = {
    {"Japan", 0},
    {"QOB", 1},
    {"QOB( Latin Countries )", 1},
    {"QOC", 1},
    {"QOD", 1},
    {"QOF", 1},
    {"QOH", 2},
    {"QOJ", 2},
    {"QOK", 2},
    {"QOM", 2},
    {"QON", 2},
    {"QON( Nordic countries )", 2},
    {"EURO", 2},
    {"QON( Middle East )", 3},
    {"QOR", 3},
    {"QOT", 3},
    {"QYV", 4},
    {"Kanmore", 5},
};

void fill(DestinationRecord* out, const Row* rows, int count) {
  for (int i = 0; i < count; i++) {
    std::strncpy(out[i].label, rows[i].label, sizeof out[i].label - 1);
    // strncpy adds no terminator when the label fills all 23 characters it may copy.
    out[i].label[sizeof out[i].label - 1] = '\0';
    out[i].group = rows[i].group;
  }
}

}  // namespace

DestinationRecord* build_model_table() {
  fill(ModelTable, ROWS_A, MODEL_A_ROWS);
  // Model B takes rows 21 to 38 of 39, so the offset must equal MODEL_A_ROWS: smaller overwrites
  // model A, larger runs past the end.
  fill(ModelTable + MODEL_B_OFFSET, ROWS_B, MODEL_B_ROWS);
  return ModelTable;
}
