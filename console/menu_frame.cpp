// The menu foot and the YES/NO question, which every menu and question
// screen would otherwise write out for itself.
#include "console/menu_frame.h"

#include "console/keys.h"
#include "console/menu_select.h"
#include "console/screen.h"

const char HELP_QUIT[] = "Esc:Quit  Up/Down arrows:Select  Enter:OK";
const char HELP_PREVIOUS[] = "Esc:Previous  Up/Down arrows:Select  Enter:OK";
const char HELP_CONFIRM[] = "Esc:Previous                  Enter:OK";

namespace {

const char* const ANSWERS[] = {"YES", "NO"};
constexpr int16_t ANSWER_YES = 0;

}  // namespace

int16_t menu_frame(const char* help, int first_row, const char* const* items, int count) {
  bright(5);
  put_centered(help, 21);
  reset_colours();
  return menu_select(list_column(items, count), first_row, items, count, 7, 0);
}

Answer ask_yes_no(int row) {
  const int16_t choice = menu_frame(HELP_PREVIOUS, row, ANSWERS, 2);
  if (choice == ANSWER_YES) return Answer::YES;
  if (choice == KEY_CTRL_J) return Answer::AGAIN;
  return Answer::NO;
}
