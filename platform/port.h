// The parallel port as the PC offers it: register access at the port's base,
// the BIOS printer service for printer 0, and the DOS printer device.
//
// Behind it stands one of two devices, chosen by SVC_PORT: the virtual
// printer (unset or "virtual", at base 0x378) or a real Linux parallel port
// through ppdev (a device path such as /dev/parport0).  Every register access
// advances virtual time by 1 µs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "wire/parport_bits.h"

// How a virtual printer behind the port is set up, as its printer.conf
// says: what explains a printer that does not answer or never gets ready
// (port_hint.h), told without the port layer reading the file itself.
struct PrinterSetup {
  std::string port;   // the port it is reached by: "virtual", or a device (ppdev-model)
  std::string conf;   // the path of its printer.conf
  std::string dir;    // its state directory
  char model = 0;     // the model it is, 'A' or 'B'
  std::string fault;  // the fault it keeps showing ("offline", ...), "" for none
};

// A device with the three registers of a parallel port.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t read(int reg) = 0;            // PORT_STATUS (others read 0xFF)
  virtual void write(int reg, uint8_t value) = 0;  // PORT_DATA, PORT_CONTROL
  virtual uint16_t base() const = 0;            // the port's I/O base address
  // What the port is, for the service record: "port /dev/parport0",
  // "virtual printer /home/jo/.local/state/svcprog/printer".
  virtual std::string describe() const { return "port"; }
  // Gives the port up while a child program uses it, and takes it back.
  virtual void release() = 0;
  virtual bool reclaim(std::string* error) = 0;
  // The program is about to wait: the device keeps what it has taken.
  virtual bool save(std::string* error) {
    (void)error;
    return true;
  }
  // The program is done with the port; false with what was lost.
  virtual bool close(std::string* error) {
    (void)error;
    return true;
  }
  // The fast path (port_put_run): takes up to `count` forward bytes, each
  // as if its status reads and strobe on `idle_control` had happened, and
  // counts those register accesses in *accesses.  A device without one
  // (a real port) sends every byte through the registers.
  virtual bool has_fast_path() const { return false; }
  virtual size_t take_run(const uint8_t* bytes, size_t count, uint8_t idle_control,
                          uint64_t* accesses) {
    (void)bytes, (void)count, (void)idle_control;
    *accesses = 0;
    return 0;
  }
  // A virtual printer's setup, the one it was opened with; false for a
  // real port.
  virtual bool printer_setup(PrinterSetup* setup) const {
    (void)setup;
    return false;
  }
};

// The virtual printer, the backend of SVC_PORT=virtual, lives with the
// device (vprinter/port_virtual.h): a program's entry names it here before
// opening the port, so that this layer knows it only as a PortDevice.
using PortOpener = std::unique_ptr<PortDevice> (*)(std::string* error);
void port_set_virtual_backend(PortOpener open);

// Opens the port that SVC_PORT names.  `address` is the base at which this
// program addresses the port (0: the device's own base, as the BIOS data area
// reports it).  On failure *error holds a one-line reason.
bool port_open_from_env(uint16_t address, std::string* error);
// Pages the printer puts out as files (the virtual printer's pictures):
// the device tells each to every observer added (each once, at most
// PAGE_OBSERVERS), also those a child program printed while it had the
// port.
using PageObserver = void (*)(const std::string& path);
constexpr int PAGE_OBSERVERS = 4;
void port_add_page_observer(PageObserver observer);
void port_page_put_out(const std::string& path);
// A program run from the command line says on standard error "page
// written: PATH" for each page, unless the program that started it tells
// them itself: svcprog, whose screen a child's lines would break, says so
// to its children through PAGES_TOLD_ENV (port_pages_told_here).
constexpr const char* PAGES_TOLD_ENV = "SVC_PAGES_TOLD_BY";
void port_tell_pages_on_stderr();
void port_pages_told_here(const char* program);

// Tests: use this device.
void port_use(std::unique_ptr<PortDevice> device, uint16_t address = 0);
// The device in use, or nullptr.
PortDevice* port_device();
// Releases and closes the port (the virtual printer saves its state).
// false with a one-line reason when what the printer took could not all be
// kept.
bool port_close(std::string* error);
void port_close();
// For a child program: release, and reclaim afterwards.
void port_release();
bool port_reclaim(std::string* error);

// Sends forward bytes to the port at `port` the fastest way the device
// allows.  On the virtual printer a run of bytes is taken in one call, each
// byte charged the virtual time of its register accesses, stopping at Busy
// or deselect; then one byte goes through `register_path` (which waits the
// way the caller's handshake does).  On a real port every byte goes through
// `register_path`.  Returns the number of bytes sent, as `register_path`
// does.
using RegisterPath = size_t (*)(const uint8_t* bytes, size_t count, uint16_t port);
size_t port_put_run(const uint8_t* bytes, size_t count, uint16_t port, RegisterPath register_path);

// Register access by I/O address: base + PORT_STATUS and so on.
uint8_t inportb(uint16_t address);
void outportb(uint16_t address, uint8_t value);

// The BIOS data area word 0040:0008: the base of the first parallel port.
uint16_t bios_lpt_base();

// Interrupt 17h for printer 0.  Service 0 prints `ch` (waits for not busy,
// puts the byte on the data lines, pulses nStrobe) and returns the status
// byte; service 2 returns the status byte; service 1 initialises the port.
// Service 0 waits at most 20 s (the BIOS time-out): then it sends nothing
// and returns the status with BIOS_TIME_OUT set.
uint8_t bios_printer(int service, uint8_t ch);

// The DOS standard printer device (handle 4, PRN) in raw mode: bytes pass
// unchanged, in order with everything sent through bios_printer.  A byte
// that times out is tried again, 21 times in all (7 minutes); a printer that
// never takes it ends the program with a message.
void prn_write(const void* bytes, size_t count);
int prn_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The BIOS status byte of the status register as last read, without
// reading it again (what a wait just saw, for the wait line).
uint8_t bios_last_status();

// IOCTL 44h/07h on handle 4: 0xFF when the device is ready, 0x00 otherwise.
uint8_t prn_output_status();
