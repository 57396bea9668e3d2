// The port layer: register access on the device in use, the PC BIOS printer
// service for printer 0 built on those registers, and the DOS printer device.
//
// The BIOS and DOS services are written here against the registers only, so
// that they behave the same on the virtual printer and on a real port.
#include "platform/port.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/format.h"
#include "platform/printer_wait.h"
#include "platform/port_devices.h"

namespace {

std::unique_ptr<PortDevice> Device;
PortOpener OpenVirtual = nullptr;  // the device side's, named by the program's entry
uint16_t Address = 0;  // the base this program addresses the registers at

// The control register cannot be read back on every port, so the value last
// written is kept here; the BIOS strobe pulses nStrobe on top of it.
// Compatibility idle (nInit high, nSelectIn low) until written.
constexpr uint8_t CONTROL_IDLE = CONTROL_NINIT | CONTROL_NSELECTIN;
uint8_t ControlShadow = CONTROL_IDLE;
// The status register as last read, for the wait line: it says what the
// wait just saw without another read.
uint8_t LastStatus = 0xFF;

// BIOS service 0's wait for not busy: a burst of back-to-back status reads
// (a byte is normally taken within microseconds), then one read every
// BIOS_PACE_MS, until BIOS_TIMEOUT_MS of time has passed: the time-out of
// a PC BIOS at its default setting, about 20 seconds.
constexpr int BIOS_BURST_READS = 1000;
constexpr long BIOS_PACE_MS = 10;
constexpr uint64_t BIOS_TIMEOUT_MS = 20 * 1000;

// The printer device retries a byte that timed out, as DOS does, up to
// PRN_ATTEMPTS times: 21 BIOS time-outs, 7 minutes, so that a printer busy
// with a cleaning cycle or an ink charge is waited for.
constexpr int PRN_ATTEMPTS = 21;

uint8_t read_status() { return inportb(static_cast<uint16_t>(Address + PORT_STATUS)); }

bool not_busy(uint8_t status) { return (status & STATUS_NBUSY) != 0; }

// Waits for the Busy line to drop; false on a BIOS time-out.  A paced wait
// shows itself on the wait line (printer_wait.h).
bool wait_not_busy() {
  for (int i = 0; i < BIOS_BURST_READS; i++)
    if (not_busy(read_status())) return true;
  const uint64_t start = clock_now_us();
  while (clock_now_us() - start < BIOS_TIMEOUT_MS * 1000) {
    printer_wait_step(bios_last_status);
    pause_ms(BIOS_PACE_MS);
    if (not_busy(read_status())) return true;
  }
  return false;
}

uint8_t print_character(uint8_t ch) {
  printer_wait_begin();
  const bool ready = wait_not_busy();
  printer_wait_end();
  if (!ready) return bios_status_from_register(read_status()) | BIOS_TIME_OUT;
  const uint16_t control = static_cast<uint16_t>(Address + PORT_CONTROL);
  const uint8_t idle = ControlShadow & static_cast<uint8_t>(~CONTROL_NSTROBE);
  outportb(static_cast<uint16_t>(Address + PORT_DATA), ch);
  outportb(control, idle | CONTROL_NSTROBE);  // nStrobe low: the printer latches the data
  outportb(control, idle);                    // nStrobe high again
  return bios_status_from_register(read_status());
}

uint8_t initialise_printer() {
  const uint16_t control = static_cast<uint16_t>(Address + PORT_CONTROL);
  outportb(control, CONTROL_NSELECTIN);  // nInit low: the printer resets
  pause_ms(1);
  outportb(control, CONTROL_IDLE);
  return bios_status_from_register(read_status());
}

}  // namespace

void port_set_virtual_backend(PortOpener open) { OpenVirtual = open; }

bool port_open_from_env(uint16_t address, std::string* error) {
  const char* name = std::getenv("SVC_PORT");
  std::unique_ptr<PortDevice> device;
  if (name == nullptr || name[0] == '\0' || std::strcmp(name, "virtual") == 0) {
    if (OpenVirtual == nullptr) {
      *error = "SVC_PORT=virtual: this program has no virtual printer";
      return false;
    }
    device = OpenVirtual(error);
  } else if (name[0] == '/') {
    device = open_ppdev_port(name, error);
  } else {
    *error = std::string("SVC_PORT=") + name +
             ": expected 'virtual' or a parallel port device such as /dev/parport0";
    return false;
  }
  if (!device) return false;
  port_use(std::move(device), address);
  return true;
}

// Whenever the program waits (a pause, a key, a child), the device keeps
// what it has taken; what cannot be kept ends the program.
void save_at_wait() {
  std::string error;
  if (Device && !Device->save(&error)) end_program(1, error.c_str());
}

void port_use(std::unique_ptr<PortDevice> device, uint16_t address) {
  Device = std::move(device);
  Address = Device && address == 0 ? Device->base() : address;
  ControlShadow = CONTROL_IDLE;
  set_wait_hook(Device ? save_at_wait : nullptr);
}

PortDevice* port_device() { return Device.get(); }

namespace {
PageObserver Pages[PAGE_OBSERVERS] = {};

void say_page_written(const std::string& path) { std::fprintf(stderr, "page written: %s\n", path.c_str()); }
}  // namespace

void port_add_page_observer(PageObserver observer) {
  for (PageObserver& slot : Pages) {
    if (slot == observer) return;
    if (slot == nullptr) {
      slot = observer;
      return;
    }
  }
}

void port_page_put_out(const std::string& path) {
  for (PageObserver observer : Pages)
    if (observer) observer(path);
}

void port_tell_pages_on_stderr() {
  const char* told = std::getenv(PAGES_TOLD_ENV);
  if (told == nullptr || *told == '\0') port_add_page_observer(say_page_written);
}

void port_pages_told_here(const char* program) { setenv(PAGES_TOLD_ENV, program, 1); }

std::string printer_state_lost(const std::string& what) {
  return std::string(program_invocation_short_name) + ": the virtual printer's state was not kept: " + what;
}

bool port_close(std::string* error) {
  set_wait_hook(nullptr);
  const bool kept = !Device || Device->close(error);
  Device.reset();  // a device gives its port up when it is destroyed
  Address = 0;
  return kept;
}

void port_close() {
  std::string error;
  if (!port_close(&error)) std::fprintf(stderr, "%s\n", error.c_str());
}

void port_release() {
  if (Device) Device->release();
}

bool port_reclaim(std::string* error) {
  if (!Device) return true;
  return Device->reclaim(error);
}

size_t port_put_run(const uint8_t* bytes, size_t count, uint16_t port,
                    RegisterPath register_path) {
  if (!Device || port != Address || !Device->has_fast_path())
    return register_path(bytes, count, port);
  const uint8_t idle = ControlShadow & static_cast<uint8_t>(~CONTROL_NSTROBE);
  uint64_t accesses = 0;
  const size_t taken = Device->take_run(bytes, count, idle, &accesses);
  clock_charge_us(accesses);  // 1 µs per register access, as inportb and outportb
  if (taken == 0) return register_path(bytes, 1, port);
  ControlShadow = idle;
  return taken;
}

uint8_t inportb(uint16_t address) {
  clock_charge_us(1);
  const int reg = address - Address;
  if (!Device || reg < PORT_DATA || reg > PORT_CONTROL) return 0xFF;
  const uint8_t value = Device->read(reg);
  if (reg == PORT_STATUS) LastStatus = value;
  return value;
}

void outportb(uint16_t address, uint8_t value) {
  clock_charge_us(1);
  const int reg = address - Address;
  if (!Device || reg < PORT_DATA || reg > PORT_CONTROL) return;
  if (reg == PORT_CONTROL) ControlShadow = value;
  Device->write(reg, value);
}

uint16_t bios_lpt_base() { return Device ? Address : 0; }

uint8_t bios_last_status() { return bios_status_from_register(LastStatus); }

uint8_t bios_printer(int service, uint8_t ch) {
  switch (service) {
    case 0: return print_character(ch);
    case 1: return initialise_printer();
    default: return bios_status_from_register(read_status());
  }
}

void prn_write(const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; i++) {
    int attempt = 0;
    printer_wait_begin();  // the retries of one byte are one wait
    while (bios_printer(0, p[i]) & BIOS_TIME_OUT) {
      if (++attempt == PRN_ATTEMPTS)
        end_program(1, "The printer did not take data for 7 minutes (switched off, offline or out of paper).");
    }
    printer_wait_end();
  }
}

int prn_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  prn_write(text.data(), text.size());
  return static_cast<int>(text.size());
}

uint8_t prn_output_status() {
  // Ready when the printer is not busy, selected, has paper and no fault.
  const uint8_t status = bios_printer(2, 0);
  const uint8_t tested = BIOS_NOT_BUSY | BIOS_SELECTED | BIOS_OUT_OF_PAPER | BIOS_IO_ERROR;
  return (status & tested) == (BIOS_NOT_BUSY | BIOS_SELECTED) ? 0xFF : 0x00;
}
