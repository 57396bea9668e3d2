// The hint for a printer that did not answer at all: read from the same
// settings the port was opened with (SVC_PORT, the virtual printer's
// printer.conf), at the end of the program.
#include "platform/port_hint.h"

#include <cstdlib>
#include <cstring>

#include "vprinter/config.h"
#include "vprinter/state.h"

namespace {

bool port_is_virtual() {
  const char* name = std::getenv("SVC_PORT");
  return name == nullptr || name[0] == '\0' || std::strcmp(name, "virtual") == 0;
}

// The model the virtual printer's printer.conf names, or 0 when it cannot be
// read (nothing is created here).
char configured_model(std::string* path) {
  std::string error;
  const std::string dir = printer_state_dir(&error);
  if (dir.empty()) return 0;
  *path = dir + "/printer.conf";
  std::string text;
  bool exists = false;
  if (!state_read_file(*path, CONFIG_MAX_BYTES, &text, &exists, &error)) return 0;
  PrinterConfig config;  // a missing file means the defaults
  if (exists && !config_parse(text, *path, &config, &error)) return 0;
  return config.model;
}

}  // namespace

std::string port_no_answer_hint(char model, const char* name) {
  const std::string chosen = std::string("model ") + model + " (" + name + ")";
  if (!port_is_virtual())
    return std::string("svcprog: the printer on ") + std::getenv("SVC_PORT") +
           " did not answer: check that it is " + chosen + ", the model chosen, and its cable.";
  std::string path;
  const char configured = configured_model(&path);
  if (configured == 0 || configured == model) return "";
  return "svcprog: the virtual printer's " + path + " says model = " + configured + ", but " + chosen +
         " was chosen: choose model " + configured + ", or set model = " + model + " in that file.";
}
