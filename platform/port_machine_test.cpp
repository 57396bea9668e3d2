// Why a port cannot be had, over machines made of a few files: each case is
// a /proc, /sys and /etc of its own under SVC_SYSTEM_ROOT.
#include "platform/port_machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// A fake root: each key a path under it, a directory when it ends in '/',
// else a file with the value as its contents.
class FakeMachine {
 public:
  // Builds the tree first and sets SVC_SYSTEM_ROOT last. The variable belongs to the whole process
  // and the destructor unsets it, so only one FakeMachine may exist at a time.
  explicit FakeMachine(const std::map<std::string, std::string>& files) {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
    // rather than a string literal.
    char dir[] = "/tmp/svc-machine-XXXXXX";
    root_ = mkdtemp(dir);
    for (const auto& [path, text] : files) {
      const fs::path full = root_ + "/" + path;
      // Keys must not be empty, since back() needs a last character. The value of a key ending in
      // '/' is ignored.
      if (path.back() == '/') {
        fs::create_directories(full);
      } else {
        fs::create_directories(full.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before port_machine_read opens the file.
        std::ofstream(full) << text;
      }
    }
    setenv("SVC_SYSTEM_ROOT", root_.c_str(), 1);
  }
  // With the variable unset, port_machine_read looks at the real /proc, /sys and /etc again.
  ~FakeMachine() {
    unsetenv("SVC_SYSTEM_ROOT");
    fs::remove_all(root_);
  }

 private:
  std::string root_;
};

const char PPDEV[] = "ppdev 24576 0 - Live 0x0000000000000000\n";
// Only the first word of a line counts as a loaded module: the "lp,ppdev,parport_pc," in the last
// line loads nothing, and lp is found through its own line.
const char PPDEV_LP[] =
    "lp 20480 0 - Live 0x0000000000000000\n"
    "ppdev 24576 0 - Live 0x0000000000000000\n"
    "parport_pc 53248 0 - Live 0x0000000000000000\n"
    "parport 69632 3 lp,ppdev,parport_pc, Live 0x0000000000000000\n";

// Repeats the text of port_machine.cpp, whose constant is local to that file, so a change of
// wording has to be made in both places.
const char NO_PPDEV[] =
    "no such device: the ppdev driver must be loaded (sudo modprobe ppdev; list ppdev in "
    "/etc/modules-load.d/ to load it at every boot)";

struct Case {
  const char* what;
  std::map<std::string, std::string> machine;
  bool at_claim;  // the claim failed, else the open
  const char* path;
  // Handed straight to the function under test; no device is opened, so the port need not exist
  // where the test runs.
  int err;
  const char* message;
};

}  // namespace

TEST(PortMachine, EachCaseOfAMissingOrRefusedPortIsToldApart) {
  // Several cases pin the order of the checks. A permission error is answered before the machine
  // is looked at, hence its empty map. For parport1 with lp loaded, the ports found are {0}, so
  // the missing port is reported and not lp. Where parport0 appears under both /sys and /proc
  // beside parport2, the list is sorted and freed of duplicates: 0, 2.
  const Case cases[] = {
      {"ppdev not loaded, nothing at all", {}, false, "/dev/parport0", ENOENT, NO_PPDEV},
      {"ppdev not loaded, a static node", {{"sys/bus/parport/devices/parport0/", ""}}, false,
       "/dev/parport0", ENXIO, NO_PPDEV},
      {"ppdev loaded, another port",
       {{"proc/modules", PPDEV}, {"sys/bus/parport/devices/parport0/", ""}}, false, "/dev/parport1", ENOENT,
       "no such port: the ports this machine has are /dev/parport0 (set SVC_PORT to one of them)"},
      {"ports seen in /proc only, in order",
       {{"sys/module/ppdev/", ""}, {"proc/sys/dev/parport/parport2/", ""}, {"proc/sys/dev/parport/parport0/", ""},
        {"sys/bus/parport/devices/parport0/", ""}},
       false, "/dev/parport3", ENOENT,
       "no such port: the ports this machine has are /dev/parport0, /dev/parport2 (set SVC_PORT to one of "
       "them)"},
      {"no port at all, parport_pc not loaded", {{"sys/class/ppdev/", ""}}, false, "/dev/parport0", ENOENT,
       "no parallel port on this machine: the kernel found none (one on the mainboard or on a PCI or PCIe "
       "card is needed; a USB printer adapter cannot serve; for a port on the mainboard, sudo modprobe "
       "parport_pc)"},
      {"no port at all, parport_pc loaded", {{"proc/modules", PPDEV}, {"sys/module/parport_pc/", ""}}, false,
       "/dev/parport0", ENOENT,
       "no parallel port on this machine: the kernel found none (one on the mainboard or on a PCI or PCIe "
       "card is needed; a USB printer adapter cannot serve)"},
      {"permission", {}, false, "/dev/parport0", EACCES,
       "permission denied: the port belongs to the group lp (sudo adduser $USER lp, then log in again)"},
      {"held by lp, loaded by CUPS's filters",
       {{"proc/modules", PPDEV_LP},
        {"sys/bus/parport/devices/parport0/", ""},
        {"etc/modules-load.d/modules.conf", "# /etc/modules\n"},
        {"etc/modules-load.d/cups-filters.conf", "# Parallel printer driver modules loading for cups\n"
                                                 "# LOAD_LP_MODULE was 'yes' in /etc/default/cups\n"
                                                 "lp\nppdev\nparport_pc\n"}},
       true, "/dev/parport0", ENXIO,
       "the port is held by the printer driver lp (loaded at boot by /etc/modules-load.d/cups-filters.conf, "
       "as CUPS's filters have it): sudo modprobe -r lp frees it for this session; blacklisting lp in "
       "/etc/modprobe.d/ keeps it free but stops CUPS printing on this port"},
      {"held by lp, loaded by hand", {{"sys/module/lp/", ""}, {"sys/bus/parport/devices/parport0/", ""}}, true,
       "/dev/parport0", ENXIO,
       "the port is held by the printer driver lp (loaded at boot through /etc/modules-load.d/ where CUPS's "
       "filters list it): sudo modprobe -r lp frees it for this session; blacklisting lp in /etc/modprobe.d/ "
       "keeps it free but stops CUPS printing on this port"},
      {"held by another opener",
       {{"proc/modules", PPDEV},
        {"proc/sys/dev/parport/parport0/devices/active", "ppdev0\n"},
        {"proc/sys/dev/parport/parport0/devices/ppdev0/", ""}},
       true, "/dev/parport0", ENXIO,
       "the port is held by another program (an exclusive claim is refused while anyone else has it open): "
       "end that program (registered on the port: ppdev0)"},
      {"a node with no port behind it, lp loaded",
       {{"proc/modules", PPDEV_LP}, {"sys/bus/parport/devices/parport0/", ""}}, true, "/dev/parport1", ENXIO,
       "no such port: the ports this machine has are /dev/parport0 (set SVC_PORT to one of them)"},
      {"a claim refused otherwise", {{"proc/modules", PPDEV}}, true, "/dev/parport0", EIO,
       "cannot claim the port: Input/output error"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so each case's root is removed before the next one is made.
    FakeMachine machine(c.machine);
    EXPECT_EQ(c.at_claim ? port_claim_failure(c.path, c.err) : port_open_failure(c.path, c.err), c.message)
        << c.what;
  }
}

// A number needs the prefix "parport" and one to three digits: "parport12" gives 12, while
// "parport" has no digit and "parportx" a wrong one. Names that fail are then resolved as links in
// the real file system, not under SVC_SYSTEM_ROOT, before -1 is returned.
TEST(PortMachine, PortNumberFromTheDeviceName) {
  EXPECT_EQ(port_number_of("/dev/parport0"), 0);
  EXPECT_EQ(port_number_of("/dev/parport12"), 12);
  EXPECT_EQ(port_number_of("/dev/parport"), -1);
  EXPECT_EQ(port_number_of("/dev/parportx"), -1);
  EXPECT_EQ(port_number_of("/dev/lp0"), -1);
}
