// The lines that explain a printer that failed, at the end of the program,
// from what stands behind the port: a real port is told to check the model
// and the cable; a virtual printer says how its printer.conf is set up, as
// the device reports it (PortDevice::printer_setup, also through ppdev-model),
// so that the port layer reads no file of the printer's itself.
#include "platform/port_hint.h"

#include <errno.h>

#include <cstdlib>

#include "platform/port.h"

namespace {

bool virtual_setup(PrinterSetup* setup) {
  const PortDevice* device = port_device();
  return device != nullptr && device->printer_setup(setup);
}

}  // namespace

std::string port_no_answer_hint(char model, const char* name) {
  const std::string chosen = std::string("model ") + model + " (" + name + ")";
  // Through a device (a real port, or ppdev-model's model of one) the
  // cable is part of it.
  PrinterSetup setup;
  if (!virtual_setup(&setup) || setup.port != "virtual") {
    const char* port = std::getenv("SVC_PORT");
    return std::string("svcprog: the printer on ") + (port ? port : "the port") +
           " did not answer: check that it is " + chosen + ", the model chosen, and its cable.";
  }
  if (setup.model == 0 || setup.model == model) return "";
  return "svcprog: the virtual printer's " + setup.conf + " says model = " + setup.model + ", but " + chosen +
         " was chosen: choose model " + setup.model + ", or set model = " + model + " in that file.";
}

std::string port_fault_note() {
  PrinterSetup setup;
  if (!virtual_setup(&setup) || setup.fault.empty()) return "";
  return std::string(program_invocation_short_name) + ": the virtual printer in " + setup.dir + " is set " +
         setup.fault + " (fault = " + setup.fault + " in printer.conf)";
}
