// A real parallel port through the Linux ppdev interface.
//
// The port is claimed exclusively (PPEXCL, then PPCLAIM) in compatibility
// mode.  The kernel keeps an exclusive claimant registered on the port until
// its file is closed, and while it is registered nobody else can open the
// port at all: lending the port to a child program therefore closes the
// device, and taking it back opens and claims it afresh.  ppdev hands the
// status and control registers over as the hardware holds them (the Busy bit
// inverted, nStrobe, nAutoFd and nSelectIn driven inverted), which is how the
// BIOS service and the nibble reader above read and write them: nothing is
// inverted here.
//
// Every ioctl's result is checked.  A register access that fails (a card
// pulled, a driver gone) ends the program with a line naming it: a status
// read that failed would otherwise look like a printer out of paper, and a
// lost write like a printer that never answers.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/port_devices.h"
#include "platform/port_machine.h"

namespace {

// The base address a PC gives its first parallel port, used when the kernel
// keeps no record of the port's base (the address only names the registers
// inside this program; every access goes through ppdev).
constexpr uint16_t USUAL_BASE = 0x378;

// Opens `path`, claims the port exclusively and sets compatibility mode: the
// open file, or -1 with a one-line reason in *error.
int open_claimed(const char* path, std::string* error);
bool end_session_in_model(std::string* error);

class PpdevPort : public PortDevice {
 public:
  PpdevPort(std::string path, int fd, uint16_t base) : path_(std::move(path)), fd_(fd), base_(base) {}
  ~PpdevPort() override { release(); }

  uint8_t read(int reg) override {
    unsigned char value = 0xFF;
    if (reg == PORT_STATUS && fd_ >= 0) checked(ioctl(fd_, PPRSTATUS, &value), "reading the status lines");
    return value;
  }

  // A write that would leave every line as it is costs no call: the second
  // of two equal control writes, a data byte equal to the one before.  The
  // first write after a claim always goes out, since another program may
  // have moved the lines while the port was away.
  void write(int reg, uint8_t value) override {
    unsigned char v = value;
    if (reg == PORT_CONTROL) {
      const bool same = control_set_ && value == control_;
      control_ = value;
      if (fd_ < 0 || same) return;
      checked(ioctl(fd_, PPWCONTROL, &v), "writing the control lines");
      control_set_ = true;
    } else if (reg == PORT_DATA) {
      if (fd_ < 0 || (data_set_ && value == data_)) return;
      checked(ioctl(fd_, PPWDATA, &v), "writing the data lines");
      data_ = value;
      data_set_ = true;
    }
  }

  uint16_t base() const override { return base_; }
  std::string describe() const override { return "port " + path_; }

  // A model of the device in front of this program (ppdev-model) has a
  // virtual printer on its lines, and tells how it is set up.
  bool printer_setup(PrinterSetup* setup) const override {
    using Setup = int (*)(char* dir, size_t dir_size, char* model, char* fault, size_t fault_size);
    auto ask = reinterpret_cast<Setup>(dlsym(RTLD_DEFAULT, "ppdev_model_printer_setup"));
    char dir[4096] = "", fault[64] = "";
    char model = 0;
    if (ask == nullptr || ask(dir, sizeof dir, &model, fault, sizeof fault) == 0) return false;
    *setup = PrinterSetup{path_, std::string(dir) + "/printer.conf", dir, model, fault};
    return true;
  }

  // The program is done with the port: given up, and a model of the device
  // in front of this program ends the printer's session.
  bool close(std::string* error) override {
    release();
    return end_session_in_model(error);
  }

  void release() override {
    if (fd_ < 0) return;
    // A release that fails leaves nothing held: closing the file releases a
    // claim still there, and unregisters this claimant, so that another one
    // can open the port.
    ioctl(fd_, PPRELEASE);
    ::close(fd_);
    fd_ = -1;
    control_set_ = data_set_ = false;
  }

  // The port opened and claimed again, its control lines as they were left.
  bool reclaim(std::string* error) override {
    if (fd_ >= 0) return true;
    fd_ = open_claimed(path_.c_str(), error);
    if (fd_ < 0) return false;
    write(PORT_CONTROL, control_);
    return true;
  }

 private:
  // A register ioctl's result: a failure ends the program (status 1) with
  // what failed, after the port is given up.
  void checked(int result, const char* what) {
    if (result == 0) return;
    const std::string message = "SVC_PORT=" + path_ + ": " + what + " failed: " + std::strerror(errno);
    end_program(1, message.c_str());
  }

  std::string path_;
  int fd_;  // -1 while the port is lent out
  uint16_t base_;
  uint8_t control_ = CONTROL_NINIT | CONTROL_NSELECTIN;  // the value last written
  bool control_set_ = false;  // control_ is on the lines (written since the claim)
  uint8_t data_ = 0;
  bool data_set_ = false;     // data_ is on the lines
};

// The kernel's record of the port's I/O base: the first number of
// /proc/sys/dev/parport/parportN/base-addr, N being the device's minor.
uint16_t kernel_base_address(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return USUAL_BASE;
  char path[96];
  std::snprintf(path, sizeof path, "/proc/sys/dev/parport/parport%u/base-addr", minor(st.st_rdev));
  std::ifstream in(path);
  unsigned long base = 0;
  if (!(in >> base) || base == 0 || base > 0xFFFF) return USUAL_BASE;
  return static_cast<uint16_t>(base);
}

std::string not_a_port(const std::string& name) {
  return name + "not a parallel port (a USB printer adapter offers no register access "
                "and cannot serve)";
}

int open_claimed(const char* path, std::string* error) {
  const std::string name = std::string("SVC_PORT=") + path + ": ";
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = name + port_open_failure(path, errno);
    return -1;
  }
  if (ioctl(fd, PPEXCL) != 0) {
    const int err = errno;
    ::close(fd);
    *error = err == ENOTTY || err == EINVAL ? not_a_port(name) : name + std::strerror(err);
    return -1;
  }
  if (ioctl(fd, PPCLAIM) != 0) {
    const int err = errno;
    ::close(fd);
    *error = name + port_claim_failure(path, err);
    return -1;
  }
  int mode = IEEE1284_MODE_COMPAT;
  if (ioctl(fd, PPSETMODE, &mode) != 0) {
    const int err = errno;
    ioctl(fd, PPRELEASE);
    ::close(fd);
    *error = name + "cannot set compatibility mode: " + std::strerror(err);
    return -1;
  }
  return fd;
}

// A model of the ppdev device loaded in front of this program (ppdev-model)
// is given the program's clock, so that the printer behind it sees the time
// this program reckons with, as the virtual port's printer does.  Without a
// model nothing happens.
void offer_clock_to_model() {
  using UseClock = void (*)(uint64_t (*)());
  if (auto use = reinterpret_cast<UseClock>(dlsym(RTLD_DEFAULT, "ppdev_model_use_clock")))
    use(clock_now_us);
}

// A model of the device loaded in front of this program puts out the
// printer's page in progress when the program is done with the port, and
// says what its printer could not keep.  Without a model nothing happens.
bool end_session_in_model(std::string* error) {
  using EndSession = int (*)(char* error, size_t size);
  auto end = reinterpret_cast<EndSession>(dlsym(RTLD_DEFAULT, "ppdev_model_end_session"));
  char lost[4096] = "";
  if (end == nullptr || end(lost, sizeof lost) != 0) return true;
  *error = printer_state_lost(lost);
  return false;
}

}  // namespace

std::unique_ptr<PortDevice> open_ppdev_port(const char* path, std::string* error) {
  offer_clock_to_model();
  const int fd = open_claimed(path, error);
  if (fd < 0) return nullptr;
  auto port = std::make_unique<PpdevPort>(path, fd, kernel_base_address(fd));
  // Compatibility idle: nInit high, nSelectIn low, nStrobe and nAutoFd high.
  port->write(PORT_CONTROL, CONTROL_NINIT | CONTROL_NSELECTIN);
  return port;
}
