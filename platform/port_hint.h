// What to check when the printer failed, for standard error at the end of
// the program, from what stands behind the port (a real port, or a virtual
// printer and its printer.conf as the device reports it).
#pragma once

#include <string>

// The printer never answered the first command after the model was chosen:
// the usual cause is a printer of the other model, which ignores the chosen
// model's frames.  `model` is the chosen model's letter ('A' or 'B'), `name`
// its name.  With the virtual printer: when its printer.conf says the other
// model, where that is and how to change it; "" when it says the chosen one.
// With a real port: the chosen model and the cable.
std::string port_no_answer_hint(char model, const char* name);

// A virtual printer kept at a fault by its printer.conf, which explains any
// failure: "PROG: the virtual printer in DIR is set offline (fault = offline
// in printer.conf)"; "" when it keeps none, or for a real port.
std::string port_fault_note();
