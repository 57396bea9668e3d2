// The user's terminal's own sequences, from its terminfo entry (TERM), for
// the renderer's output only: cursor addressing, colours, bold and reverse
// video, cursor visibility, clearing, the alternate screen.  The screen
// model and the ANSI stream the program writes on it are the same whatever
// the terminal; only how the model is drawn follows the terminal.
//
// Which colours a terminal gets:
//   FULL      16 colours or more: the PC palette's 16 colours as they are
//   EIGHT     8 colours: the bright foregrounds as bold on the normal ones,
//             the bright backgrounds as the normal ones
//   NONE      fewer than 8 colours, or NO_COLOR set (not empty): no colour
//             at all, and what the screen shows in reverse (the highlighted
//             menu item) drawn in reverse video, so the choice stays visible
#pragma once

#include <string>

// Loads TERM's entry.  False, with a one-line reason, when TERM is unset or
// "dumb", unknown to terminfo, or has no cursor addressing.
bool termcaps_load(const char* term, std::string* error);

enum class ColourMode { FULL, EIGHT, NONE };
ColourMode termcaps_colour_mode();

// How a cell is drawn: colours in the PC palette (0-15, -1 none), bold and
// reverse video.
struct Look {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool reverse = false;
  bool operator==(const Look&) const = default;
};
// The look of a cell of PC colours fg on bg, written in reverse video when
// `reverse`, in the loaded terminal's colour mode.
Look termcaps_look(int fg, int bg, bool reverse);

// The sequences, with their padding; "" where the terminal has none.
std::string termcaps_goto(int col, int row);  // cup, 1-based
// From the look the terminal has (`known` false: not known) to `to`.
std::string termcaps_change(const Look& from, bool known, const Look& to);
const std::string& termcaps_clear();          // clear: blank, cursor home
const std::string& termcaps_plain();          // sgr0
const std::string& termcaps_cursor(bool visible);  // cnorm / civis
// Entering the full-screen view (smcup) and leaving it (sgr0, the cursor
// shown, rmcup; a terminal without an alternate screen is cleared instead).
const std::string& termcaps_enter();
const std::string& termcaps_leave();
