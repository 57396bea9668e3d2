// The real port behind the port layer (port.h), opened by
// port_open_from_env; the virtual printer, the other device, is the device
// side's (vprinter/port_virtual.h).  Each returns nullptr with a one-line
// reason in *error when the device cannot be had.
#pragma once

#include <memory>
#include <string>

#include "platform/port.h"

// A Linux parallel port through ppdev, claimed exclusively, in compatibility mode.
std::unique_ptr<PortDevice> open_ppdev_port(const char* path, std::string* error);

// The line that says what the virtual printer behind the port could not
// keep: "PROG: the virtual printer's state was not kept: WHAT".
std::string printer_state_lost(const std::string& what);
