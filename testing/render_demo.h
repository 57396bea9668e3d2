// The screen of render_demo: every colour path of the console on one screen
// (ANSI colours bright and not, reverse, the two direct-output notices, a
// clear in a background colour), and one update of it.  render_demo draws it
// in a real terminal; the renderer's tests draw it on the model in-process
// and compare the two.
#pragma once

#include "platform/terminal.h"

inline void draw_demo_screen() {
  ansi_write("\e[44m\e[>5h\e[2J");
  cursor_goto(5, 2);
  ansi_write("\e[1;37m<*><*><*>  Renderer check screen  <*><*><*>");
  cursor_goto(10, 5);
  ansi_write("\e[1;33mTitle in bright 3");
  ansi_write("\e[1;36;44m");
  const char* items[] = {"Alpha", "Bravo", "Charlie"};
  for (int i = 0; i < 3; i++) {
    cursor_goto(30, 10 + i);
    ansi_write(items[i]);
  }
  cursor_goto(30, 10);
  ansi_write("\e[7;36mAlpha\e[1;36;44m");
  direct_set_colours(4, 15);
  cursor_goto(20, 15);
  direct_write(" Warning notice ");
  ansi_write("after");
  direct_set_colours(1, 11);
  cursor_goto(20, 17);
  direct_write(" Info notice ");
  ansi_write("\e[1;37;40m");
  cursor_goto(1, 19);
  ansi_write("white on black");
  ansi_write("\e[0m\e[32;41m dim green on red ");
  cursor_goto(36, 21);
  ansi_write("\e[1;35;44mq:Quit  n:Next  c:Crash");
  cursor_goto(79, 25);
  ansi_write("Z");
}

// The selector moves on, the notice changes, the cursor shows.
inline void update_demo_screen() {
  ansi_write("\e[1;36;44m");
  cursor_goto(30, 10);
  ansi_write("Alpha");
  cursor_goto(30, 11);
  ansi_write("\e[7;36mBravo\e[1;36;44m");
  direct_set_colours(4, 15);
  cursor_goto(20, 15);
  direct_write(" Second notice  ");
  ansi_write("\e[>5l");
  cursor_goto(40, 23);
}
