// A model of the kernel's ppdev character device (/dev/parportN over a
// PC-style port) with the virtual printer on its lines, so that the real-port
// backend runs unchanged without hardware.
//
// One PpdevFile is one open file of the device.  It follows the driver's
// rules: nothing is registered at open; the first PPCLAIM registers (PPEXCL
// before it asks for an exclusive registration) and claims; register ioctls
// before a claim fail with EINVAL; PPRELEASE and close give the claim up,
// close also unregisters.  Registration is shared between processes through
// flock on a file in the printer's state directory, as the kernel shares one
// port between all its openers: an exclusive registration is refused with
// ENXIO while any other opener is registered.
//
// The lines carry what a PC port puts on the cable: the control register's
// nStrobe, nAutoFd and nSelectIn bits drive their lines inverted, nInit
// directly; the status register reads Busy inverted.  The host's lines
// keep their levels from one open to the next, as the port's registers do.
// The printer is given the levels it sees, in the register view it models
// (parport_bits.h), and only when a level changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vprinter/config.h"

// What a technician meets at the port, chosen for a run.
enum class PpdevFault {
  NONE,
  NO_DEVICE,   // open: ENOENT, the ppdev module is not loaded
  PERMISSION,  // open: EACCES, the user is not in the group lp
  NOT_A_PORT,  // every ioctl: ENOTTY, the node is no ppdev device
  HELD_BY_LP,  // an exclusive claim: ENXIO, the lp driver is registered
  // After the claim, a port that stops answering (a card pulled, a driver
  // gone): EIO for every status read, or for every write of the lines.
  STATUS_READ_FAILS,
  LINE_WRITE_FAILS,
};

// "none", "no-device", "permission", "not-a-port", "held-by-lp",
// "status-read-fails", "line-write-fails".
bool ppdev_fault_from_name(const std::string& name, PpdevFault* fault);
// The names above, one line, separated by ", ".
const char* ppdev_fault_names();

// The errno an open of the device fails with under `fault`, or 0.
int ppdev_open_errno(PpdevFault fault);

// Levels on the cable, true = high.  The host drives data and the four
// control lines; the printer drives the five status lines.
struct CableLines {
  uint8_t data = 0;
  bool nstrobe = true, nautofd = true, ninit = true, nselectin = false;
  bool busy = false, nack = true, perror = false, select = true, nfault = true;
};

// The control register bits 0 to 3 as lines, and back.
void lines_from_control(uint8_t control, CableLines* lines);
uint8_t control_from_lines(const CableLines& lines);
// The status register as a PC port reads the lines (bits 0 to 2 read 0).
uint8_t status_from_lines(const CableLines& lines);
void lines_from_status(uint8_t status, CableLines* lines);

// One line of the host's side of the cable, for traces:
// "data 1B strobe H autofd H init H selectin L".
std::string cable_trace_line(const CableLines& lines);

// What one open file did, for the speed estimate.  The forward channel is
// compatibility mode; the reverse channel runs from the control write that
// raises nSelectIn (the negotiation request) to the end of the termination
// (nAutoFd high again with nSelectIn low).
struct PpdevCounts {
  long forward_ioctls = 0;
  long forward_bytes = 0;   // nStrobe falling edges in compatibility mode
  long reverse_ioctls = 0;
  long reply_nibbles = 0;   // host-busy edges (nAutoFd rising): a nibble taken
  long negotiations = 0;
  long setup_ioctls = 0;    // PPEXCL, PPCLAIM, PPRELEASE, PPSETMODE and the like
  long by_request[16] = {}; // in the order of ppdev_request_name
};
// The ioctls counted one by one, in PpdevCounts::by_request order; the last
// row takes every other request.
const char* ppdev_request_name(int index);
// "key=value" pairs of the counts on one line, for the counts file.
std::string ppdev_counts_line(const PpdevCounts& counts);
// Appends `text` to the file at `path` (the counts and trace files a run
// names) through append_file: created 0644 when missing, never through a
// link; a failure is told on standard error.
void ppdev_append_text(const std::string& path, const std::string& text);

using PpdevClock = std::function<uint64_t()>;

struct PpdevSettings {
  PpdevFault fault = PpdevFault::NONE;
  std::string printer_dir;  // the virtual printer on the lines
  PpdevClock now_us;        // the program's clock, which the printer measures by
  std::string trace_path;   // "" or a file the host's line changes are appended to
  // A printer fault for this run, in place of printer.conf's (ppdev-model
  // --fault); printer.conf's own when not set.
  bool printer_fault_set = false;
  PrinterFault printer_fault = PrinterFault::NONE;
};

struct PpdevPort;  // registration, claim and the printer, ppdev_model.cpp

class PpdevFile {
 public:
  explicit PpdevFile(PpdevSettings settings);
  // close(): the claim released, the registration dropped, the printer saved.
  ~PpdevFile();
  PpdevFile(const PpdevFile&) = delete;
  PpdevFile& operator=(const PpdevFile&) = delete;

  // One ioctl on the file: 0, or a negative errno.  `arg` as the request
  // defines it (a pointer to int, unsigned char, ppdev_frob_struct...).
  int ioctl(unsigned long request, void* arg);

  const PpdevCounts& counts() const { return counts_; }

  // The printer on the lines once the file is registered: its state
  // directory and the fault its printer.conf keeps (NONE when this run has
  // one of its own, PpdevSettings::printer_fault); false before.
  bool printer_setup(std::string* dir, char* model, PrinterFault* kept) const;

 private:
  int dispatch(unsigned long request, void* arg);
  int claim();
  void release();
  void take_lines();
  void keep_lines();
  void write_control(uint8_t control);
  int negotiate(int mode);
  void terminate();
  uint8_t read_printer_status();
  bool wait_status(uint8_t mask, uint8_t want);
  void drive(const CableLines& next);
  void count(unsigned long request);

  PpdevSettings settings_;
  std::unique_ptr<PpdevPort> port_;
  bool exclusive_wanted_ = false;
  bool registered_ = false;
  bool claimed_ = false;
  int mode_;
  bool data_in_ = false;  // PPDATADIR: the data lines are inputs
  uint8_t control_copy_;  // the driver's copy of control bits 0 to 3
  CableLines lines_;
  enum class Channel { FORWARD, REVERSE, TERMINATING } channel_ = Channel::FORWARD;
  bool terminate_autofd_low_ = false;
  PpdevCounts counts_;
  std::string trace_;
};

// The program is done with the port (its port layer says so as it closes
// the port for good, ppdev_model_end_session in the interposer): the
// printer puts out a page in progress, as the virtual port does when its
// program ends.  false with what the printer could not keep during the
// session (a save as a file closed, the page put out now).
bool ppdev_model_close_session(const PpdevClock& now_us, std::string* error);
// What the printer has lost since the session began and nobody was told
// ("" when nothing), taken: each loss is told once.
std::string ppdev_model_take_loss();
// In a child made by fork: the parent's printer is not this process's to
// put out, nor its losses to tell.
void ppdev_model_forget_printer();
