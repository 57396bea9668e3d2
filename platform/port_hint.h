// What to check when the printer never answers the first command after the
// model was chosen: the usual cause is a printer of the other model, which
// ignores the chosen model's frames.  One line for standard error, naming
// the port's side of it.
#pragma once

#include <string>

// `model` is the chosen model's letter ('A' or 'B'), `name` its name.
// With the virtual printer (SVC_PORT unset or "virtual"): when its
// printer.conf says the other model, where that is and how to change it;
// "" when it says the chosen one.  With a real port: the chosen model and
// the cable.
std::string port_no_answer_hint(char model, const char* name);
