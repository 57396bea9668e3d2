// The virtual printer as the device behind the port (platform/port.h): the
// backend of SVC_PORT=virtual.  A program's entry hands it to the port
// layer before opening the port:
//
//   port_set_virtual_backend(open_virtual_port);
//   port_open_from_env(0, &error);
#pragma once

#include <memory>
#include <string>

#include "platform/port.h"

// The virtual printer on its state directory (SVC_PRINTER_DIR or the
// default), at base 0x378; nullptr with a one-line reason in *error when it
// cannot be had (in use by another program, an unsafe directory).
std::unique_ptr<PortDevice> open_virtual_port(std::string* error);

// The picture of the sheet still in the printer in `dir` (DIR/pages/
// sheet-in-progress.png), which vprinter eject puts out; "" when there is
// none or it cannot be told.
std::string virtual_sheet_in_progress(const std::string& dir);
