// The virtual printer as the device behind the port, at the base a PC gives
// its first parallel port.  The printer holds its state directory for the
// program's session; lending the port to a child program hands it over
// (everything saved and synced, the hold given up), so that the child opens
// the same state directory as a second process would, and taking it back
// opens it again.
//
// A write of the printer's state that fails (the EEPROM, a chunk of the
// capture) ends the program at once with status 1 and one line saying what
// was lost, after the terminal is restored (end_program); a page or the
// sheet in progress that cannot be written does the same at the next wait,
// or, at the end, turns the program's status into 1 (port_close).
#include "vprinter/port_virtual.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/port_devices.h"
#include "vprinter/page_list.h"
#include "vprinter/printer.h"
#include "vprinter/render.h"
#include "vprinter/state.h"

namespace {

constexpr uint16_t VIRTUAL_BASE = 0x378;

std::unique_ptr<Printer> open_printer(std::string* error) {
  const std::string dir = printer_state_dir(error);
  if (dir.empty()) return nullptr;
  // Another program's session is waited for a little, in real time: the
  // other program takes its time whatever this one's pause scale.
  return Printer::open(dir, clock_now_us, error, wait_real_ms);
}

class VirtualPort : public PortDevice {
 public:
  explicit VirtualPort(std::unique_ptr<Printer> printer) { take(std::move(printer)); }
  ~VirtualPort() override {
    std::string error;
    if (!close(&error)) std::fprintf(stderr, "%s\n", error.c_str());
  }

  uint8_t read(int reg) override { return printer_ ? printer_->read(reg) : 0xFF; }
  void write(int reg, uint8_t value) override {
    if (!printer_) return;
    printer_->write(reg, value);
    check();
  }
  uint16_t base() const override { return VIRTUAL_BASE; }
  std::string describe() const override { return "virtual printer " + setup_.dir; }

  bool has_fast_path() const override { return true; }
  size_t take_run(const uint8_t* bytes, size_t count, uint8_t idle_control,
                  uint64_t* accesses) override {
    *accesses = 0;
    if (!printer_) return 0;
    const size_t taken = printer_->take_run(bytes, count, idle_control, accesses);
    check();
    return taken;
  }

  bool save(std::string* error) override {
    if (!printer_ || printer_->save(error)) return true;
    *error = lost(*error);
    return false;
  }

  // The program is done with the printer: it puts out its page and saves.
  bool close(std::string* error) override {
    if (!printer_) return true;
    const bool kept = printer_->close(error);
    if (!kept) *error = lost(*error);
    printer_.reset();
    pages_.reset();
    return kept;
  }

  // A child program takes the printer over: everything is saved, a page in
  // progress included, and the child carries on where this process stopped.
  void release() override {
    if (!printer_) return;
    std::string error;
    const bool kept = printer_->hand_over(&error);
    printer_.reset();
    pages_.reset();
    lent_with_ = page_files();
    if (!kept) end_program(1, lost(error).c_str());
  }

  bool reclaim(std::string* error) override {
    if (printer_) return true;
    take(open_printer(error));
    if (!printer_) return false;
    // What the child printed, as it would have been told here.
    for (const std::string& page : page_files())
      if (!std::binary_search(lent_with_.begin(), lent_with_.end(), page)) port_page_put_out(setup_.dir + "/pages/" + page);
    lent_with_.clear();
    return true;
  }

  bool printer_setup(PrinterSetup* setup) const override {
    *setup = setup_;
    return true;
  }

 private:
  // The printer prints onto pages (taking up a page a child left).
  void take(std::unique_ptr<Printer> printer) {
    printer_ = std::move(printer);
    if (!printer_) return;
    const PrinterConfig& config = printer_->config();
    setup_.port = "virtual";
    setup_.dir = printer_->state_dir();
    setup_.conf = setup_.dir + "/printer.conf";
    setup_.model = config.model;
    setup_.fault = config.fault == PrinterFault::NONE ? "" : fault_name(config.fault);
    pages_ = page_renderer_for(*printer_, port_page_put_out);
    printer_->attach_engine(pages_.get());
  }

  // A write of the printer's state failed: the program ends on it, keeping
  // what can still be kept.
  void check() {
    std::string error;
    if (!printer_->failed(&error)) return;
    std::string ignored;
    printer_->close(&ignored);
    printer_.reset();
    pages_.reset();
    end_program(1, lost(error).c_str());
  }

  static std::string lost(const std::string& what) { return printer_state_lost(what); }

  // The names of the pages in the pages directory, sorted.
  std::vector<std::string> page_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(setup_.dir + "/pages", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("page-", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> lent_with_;  // the pages there when the port was lent

  std::unique_ptr<PageRenderer> pages_;  // outlives the printer's close, which puts out the last page
  std::unique_ptr<Printer> printer_;
  PrinterSetup setup_;  // as the printer was last opened, kept while it is lent out
};

}  // namespace

std::unique_ptr<PortDevice> open_virtual_port(std::string* error) {
  std::unique_ptr<Printer> printer = open_printer(error);
  if (!printer) return nullptr;
  return std::make_unique<VirtualPort>(std::move(printer));
}

std::string virtual_sheet_in_progress(const std::string& dir) {
  HeldDir held;
  RecordSizes sizes;
  std::string error;
  if (!state_open_dir(dir, &held, &error) || !record_sizes(held, &sizes, &error) || !sizes.sheet) return "";
  return held.name("pages") + "/" + SHEET_PICTURE_NAME;
}
