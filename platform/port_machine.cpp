// The machine's parallel ports as the kernel shows them, for the reason a
// port cannot be had.  Every read is under a root directory so that the
// tests and ppdev-model can show a machine of their own; a file or folder
// that cannot be read counts as absent, as it is on a machine without it.
#include "platform/port_machine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string system_root() {
  const char* root = std::getenv("SVC_SYSTEM_ROOT");
  return root != nullptr && root[0] != '\0' ? root : "";
}

bool is_dir(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// The names in a directory, sorted; none when it cannot be read.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// N of a name "parportN", -1 for any other name.
int parport_number(const std::string& name) {
  if (name.rfind("parport", 0) != 0 || name.size() == 7 || name.size() > 10) return -1;
  for (size_t i = 7; i < name.size(); i++)
    if (name[i] < '0' || name[i] > '9') return -1;
  return std::atoi(name.c_str() + 7);
}

// The modules /proc/modules lists: the first word of each line.
std::vector<std::string> loaded_modules(const std::string& root) {
  std::vector<std::string> modules;
  std::ifstream in(root + "/proc/modules");
  for (std::string line; std::getline(in, line);) modules.push_back(line.substr(0, line.find(' ')));
  return modules;
}

bool module_loaded(const std::string& root, const std::vector<std::string>& modules,
                   const std::string& name) {
  return std::find(modules.begin(), modules.end(), name) != modules.end() ||
         is_dir(root + "/sys/module/" + name);
}

// The first file of /etc/modules-load.d/ with a line "lp" (comments are
// lines starting with # or ;), as the machine names it.
std::string lp_loaded_at_boot(const std::string& root) {
  const std::string dir = "/etc/modules-load.d";
  for (const std::string& name : names_in(root + dir)) {
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".conf") != 0) continue;
    std::ifstream in(root + dir + "/" + name);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string word;
      if (words >> word && word == "lp") return dir + "/" + name;
    }
  }
  return "";
}

}  // namespace

PortMachine port_machine_read(int port) {
  const std::string root = system_root();
  const std::vector<std::string> modules = loaded_modules(root);
  PortMachine machine;
  machine.ppdev_loaded = module_loaded(root, modules, "ppdev") || is_dir(root + "/sys/class/ppdev");
  machine.lp_loaded = module_loaded(root, modules, "lp");
  machine.parport_pc_loaded = module_loaded(root, modules, "parport_pc");
  for (const char* dir : {"/sys/bus/parport/devices", "/proc/sys/dev/parport"})
    for (const std::string& name : names_in(root + dir))
      if (const int n = parport_number(name); n >= 0) machine.ports.push_back(n);
  std::sort(machine.ports.begin(), machine.ports.end());
  machine.ports.erase(std::unique(machine.ports.begin(), machine.ports.end()), machine.ports.end());
  machine.lp_at_boot = lp_loaded_at_boot(root);
  if (port >= 0)
    for (const std::string& name : names_in(root + "/proc/sys/dev/parport/parport" + std::to_string(port) + "/devices"))
      if (name != "active") machine.registered.push_back(name);
  return machine;
}

int port_number_of(const std::string& path) {
  int n = parport_number(fs::path(path).filename().string());
  if (n < 0) {
    std::error_code error;
    const fs::path target = fs::canonical(path, error);
    if (!error) n = parport_number(target.filename().string());
  }
  return n;
}

namespace {

const char NO_PPDEV[] =
    "no such device: the ppdev driver must be loaded (sudo modprobe ppdev; "
    "list ppdev in /etc/modules-load.d/ to load it at every boot)";

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

std::string device_list(const std::vector<int>& ports) {
  std::vector<std::string> devices;
  for (int n : ports) devices.push_back("/dev/parport" + std::to_string(n));
  return joined(devices);
}

// ppdev is loaded and the port asked for is not there.
std::string no_such_port(const PortMachine& machine) {
  if (!machine.ports.empty())
    return "no such port: the ports this machine has are " + device_list(machine.ports) +
           " (set SVC_PORT to one of them)";
  std::string text =
      "no parallel port on this machine: the kernel found none (one on the mainboard or on a PCI or "
      "PCIe card is needed; a USB printer adapter cannot serve";
  if (!machine.parport_pc_loaded) text += "; for a port on the mainboard, sudo modprobe parport_pc";
  return text + ")";
}

bool has_port(const PortMachine& machine, int n) {
  return std::find(machine.ports.begin(), machine.ports.end(), n) != machine.ports.end();
}

}  // namespace

std::string port_open_failure(const std::string& path, int err) {
  if (err == EACCES || err == EPERM)
    return "permission denied: the port belongs to the group lp (sudo adduser $USER lp, then log in again)";
  // A node missing (ENOENT), or one no driver answers for (ENXIO, ENODEV).
  if (err != ENOENT && err != ENXIO && err != ENODEV) return std::strerror(err);
  const int n = port_number_of(path);
  const PortMachine machine = port_machine_read(n);
  if (!machine.ppdev_loaded) return NO_PPDEV;
  return no_such_port(machine);
}

std::string port_claim_failure(const std::string& path, int err) {
  if (err != ENXIO) return std::string("cannot claim the port: ") + std::strerror(err);
  const int n = port_number_of(path);
  const PortMachine machine = port_machine_read(n);
  if (n >= 0 && !has_port(machine, n)) return no_such_port(machine);
  if (machine.lp_loaded) {
    const std::string boot = machine.lp_at_boot.empty()
                                 ? "loaded at boot through /etc/modules-load.d/ where CUPS's filters list it"
                                 : "loaded at boot by " + machine.lp_at_boot + ", as CUPS's filters have it";
    return "the port is held by the printer driver lp (" + boot +
           "): sudo modprobe -r lp frees it for this session; blacklisting lp in /etc/modprobe.d/ "
           "keeps it free but stops CUPS printing on this port";
  }
  std::string text = "the port is held by another program (an exclusive claim is refused while anyone "
                     "else has it open): end that program";
  if (!machine.registered.empty()) text += " (registered on the port: " + joined(machine.registered) + ")";
  return text;
}
