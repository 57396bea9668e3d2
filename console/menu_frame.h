// The foot every menu screen ends in, and the YES/NO question: the key help
// on row 21 and the selector below the texts a screen has drawn.  The
// screens draw their own titles; what they share is here, once.
#pragma once

#include <cstdint>

// The key help of row 21, by what Esc does and which keys choose.
extern const char HELP_QUIT[];      // "Esc:Quit  Up/Down arrows:Select  Enter:OK"
extern const char HELP_PREVIOUS[];  // "Esc:Previous  Up/Down arrows:Select  Enter:OK"
extern const char HELP_CONFIRM[];   // "Esc:Previous                  Enter:OK"

// A menu on black: `help` centred on row 21 in bright 5, colours reset,
// then menu_select of the first `count` items at their list_column from
// `first_row`, in bright 7 on 0.  Returns what menu_select returns.
int16_t menu_frame(const char* help, int first_row, const char* const* items, int count);

// A YES/NO question under the texts the caller has drawn: HELP_PREVIOUS,
// then YES and NO at their list column from `row` (the highlight on YES, as
// every menu starts).  As menu_select, it takes only keys typed once the
// question stands.
enum class Answer {
  YES,
  NO,     // NO or Esc
  AGAIN,  // Ctrl+J: the question is drawn again
};
Answer ask_yes_no(int row);
