// Why a parallel port cannot be had, told from what this machine has as the
// kernel shows it in /proc and /sys: whether the ppdev and lp drivers are
// loaded, which ports the parport layer found, and what loads lp at boot.
// The errors alone do not tell: a missing /dev/parportN is ENOENT whether
// ppdev is not loaded or it is and there is no such port, and an exclusive
// claim is refused with ENXIO both when lp or another opener holds the
// port and when the node has no port behind it.  Read only for the message:
// the port itself is opened through ppdev (port_ppdev.cpp) whatever these
// say.
#pragma once

#include <string>
#include <vector>

struct PortMachine {
  bool ppdev_loaded = false;       // ppdev is loaded (or built in)
  bool lp_loaded = false;          // the printer driver lp, which registers on every port
  bool parport_pc_loaded = false;  // the driver of PC-style ports (mainboard, most cards)
  std::vector<int> ports;          // N of every parportN, ascending
  std::string lp_at_boot;          // the /etc/modules-load.d/ file naming lp, "" if none
  std::vector<std::string> registered;  // who is registered on the port asked about
};

// Reads the machine's state under the root SVC_SYSTEM_ROOT names ("/" when
// unset).  That variable is for tests, and for ppdev-model, which shows the
// machine its device model stands in for: the programs' users never set it.
// `port` is the number of the port asked about (its registered devices are
// read), -1 for none.
PortMachine port_machine_read(int port);

// The number N of a device path naming /dev/parportN (or a link to one),
// -1 otherwise.
int port_number_of(const std::string& path);

// The reason, one line without the device's name, when opening the device
// at `path` failed with `err`, and when its exclusive claim (PPEXCL, then
// PPCLAIM) failed with `err`.
std::string port_open_failure(const std::string& path, int err);
std::string port_claim_failure(const std::string& path, int err);
