// For end-to-end tests of svcprog in tmux: the first screens as a
// technician goes through them to reach the service menus.
#pragma once

#include <string>

#include "testing/tmux_session.h"

// Model B, the destination "QOB", "Perform": true once SERVICE ITEMS is on
// the screen.  Each key is sent only when its screen is there.
inline bool boot_model_b_to_service_items(TmuxSession& t) {
  if (!t.wait_for("Please select the model name.")) return false;
  t.keys("Down Enter");
  if (!t.wait_for("Select the destination.")) return false;
  t.keys("Down Enter");
  if (!t.wait_for("Perform (Boot this PROGRAM)")) return false;
  t.keys("Enter");
  return t.wait_for("SERVICE ITEMS");
}

// svcprog as built, for the tmux session's command line.
inline std::string svcprog_path() { return SVC_BIN_DIR "/svcprog"; }
