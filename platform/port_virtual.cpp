// The virtual printer as the device behind the port, at the base a PC gives
// its first parallel port.  Lending the port to a child program saves the
// printer and lets it go, so that the child opens the same state directory
// as a second process would; taking it back opens it again.
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/port_devices.h"
#include "vprinter/printer.h"
#include "vprinter/render.h"
#include "vprinter/state.h"

namespace {

constexpr uint16_t VIRTUAL_BASE = 0x378;

std::unique_ptr<Printer> open_printer(std::string* error) {
  const std::string dir = printer_state_dir(error);
  if (dir.empty()) return nullptr;
  return Printer::open(dir, clock_now_us, error);
}

class VirtualPort : public PortDevice {
 public:
  explicit VirtualPort(std::unique_ptr<Printer> printer) { take(std::move(printer)); }
  // The program is done with the printer: it puts out its page and saves.
  ~VirtualPort() override {
    std::string error;
    if (printer_ && !printer_->close(&error)) std::fprintf(stderr, "virtual printer: %s\n", error.c_str());
  }

  uint8_t read(int reg) override { return printer_ ? printer_->read(reg) : 0xFF; }
  void write(int reg, uint8_t value) override {
    if (printer_) printer_->write(reg, value);
  }
  uint16_t base() const override { return VIRTUAL_BASE; }

  // A child program takes the printer over: everything is saved, a page in
  // progress included, and the child carries on where this process stopped.
  void release() override {
    if (!printer_) return;
    std::string ignored;  // the child owns the terminal now; the EEPROM is already on disk
    printer_->save(&ignored);
    printer_.reset();
    pages_.reset();
  }

  bool reclaim(std::string* error) override {
    if (printer_) return true;
    take(open_printer(error));
    return printer_ != nullptr;
  }

 private:
  // The printer prints onto pages (taking up a page a child left).
  void take(std::unique_ptr<Printer> printer) {
    printer_ = std::move(printer);
    if (!printer_) return;
    pages_ = page_renderer_for(*printer_);
    printer_->attach_engine(pages_.get());
  }

  std::unique_ptr<PageRenderer> pages_;  // outlives the printer's close, which puts out the last page
  std::unique_ptr<Printer> printer_;
};

}  // namespace

std::unique_ptr<PortDevice> open_virtual_port(std::string* error) {
  std::unique_ptr<Printer> printer = open_printer(error);
  if (!printer) return nullptr;
  return std::make_unique<VirtualPort>(std::move(printer));
}
