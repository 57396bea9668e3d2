// The ppdev model: the driver's rules for one open file, the port's
// registration shared between processes, and the lines between the PC's
// registers and the virtual printer.
#include "ppdev/ppdev_model.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "vprinter/printer.h"
#include "vprinter/render.h"
#include "vprinter/state.h"
#include "wire/parport_bits.h"

namespace {

struct FaultName {
  const char* name;
  PpdevFault fault;
};
constexpr FaultName FAULTS[] = {
    {"none", PpdevFault::NONE},
    {"no-device", PpdevFault::NO_DEVICE},
    {"permission", PpdevFault::PERMISSION},
    {"not-a-port", PpdevFault::NOT_A_PORT},
    {"held-by-lp", PpdevFault::HELD_BY_LP},
    {"status-read-fails", PpdevFault::STATUS_READ_FAILS},
    {"line-write-fails", PpdevFault::LINE_WRITE_FAILS},
};

// The ioctls counted one by one; the last row takes every other request.
struct RequestName {
  unsigned long request;
  const char* name;
};
const RequestName REQUESTS[] = {
    {PPCLAIM, "PPCLAIM"},     {PPRELEASE, "PPRELEASE"},   {PPEXCL, "PPEXCL"},
    {PPRSTATUS, "PPRSTATUS"}, {PPRCONTROL, "PPRCONTROL"}, {PPWCONTROL, "PPWCONTROL"},
    {PPFCONTROL, "PPFCONTROL"}, {PPRDATA, "PPRDATA"},     {PPWDATA, "PPWDATA"},
    {PPSETMODE, "PPSETMODE"}, {PPGETMODE, "PPGETMODE"},   {PPDATADIR, "PPDATADIR"},
    {PPNEGOT, "PPNEGOT"},     {0, "other"},
};
constexpr int REQUEST_ROWS = sizeof REQUESTS / sizeof REQUESTS[0];
static_assert(REQUEST_ROWS <= 16, "PpdevCounts::by_request holds 16 rows");

int request_index(unsigned long request) {
  for (int i = 0; i < REQUEST_ROWS - 1; i++)
    if (REQUESTS[i].request == request) return i;
  return REQUEST_ROWS - 1;
}

// The requests that move data or lines; the rest set the file up.
bool is_register_request(unsigned long request) {
  switch (request) {
    case PPRSTATUS: case PPRCONTROL: case PPWCONTROL: case PPFCONTROL:
    case PPRDATA: case PPWDATA: case PPDATADIR: case PPNEGOT:
      return true;
    default:
      return false;
  }
}

// The requests ppdev serves on a file that has not claimed the port.
bool works_unclaimed(unsigned long request) {
  switch (request) {
    case PPCLAIM: case PPEXCL: case PPSETMODE: case PPGETMODE: case PPGETMODES:
    case PPSETPHASE: case PPGETPHASE: case PPSETFLAGS: case PPGETFLAGS:
      return true;
    default:
      return false;
  }
}

// The status reads the model's driver allows the printer for each step of
// a negotiation or termination of its own (PPNEGOT).
constexpr int NEGOTIATION_READS = 1000;

uint64_t monotonic_us() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
}

// The state directory of a printer this process has had through the model
// and let go, a page possibly still in progress (ppdev_model_close_session);
// "" when none.  Never destroyed, like SessionLoss.
std::string& printer_left() {
  static auto* dir = new std::string;
  return *dir;
}

// What this process's printer could not keep since its session began (the
// first loss; "" while everything is kept), told at the session's end.
// Never destroyed: the interposer reads it at the end of the process too.
std::string& session_loss() {
  static auto* lost = new std::string;
  return *lost;
}

void note_loss(const std::string& what) {
  if (session_loss().empty()) session_loss() = what;
}

char level(bool high) { return high ? 'H' : 'L'; }

}  // namespace

// The port as this open file holds it: its registration, its claim, and
// the printer on the lines while it is registered.
struct PpdevPort {
  int registration = -1;  // flock: shared, or exclusive for PPEXCL
  int claim = -1;         // flock: exclusive while claimed
  std::unique_ptr<PageRenderer> pages;  // outlives the printer's close
  std::unique_ptr<Printer> printer;

  ~PpdevPort() {
    if (printer) {
      std::string error;
      if (!printer->save(&error)) note_loss(error);
      printer_left() = printer->state_dir();
    }
    printer.reset();
    pages.reset();
    if (claim >= 0) ::close(claim);
    if (registration >= 0) ::close(registration);
  }
};

// Appends `text` to the file at `path` (created when missing); a failure
// is told on standard error, the run goes on.
void ppdev_append_text(const std::string& path, const std::string& text) {
  std::string error;
  if (!append_file(path, text, &error, 0644)) std::fprintf(stderr, "ppdev-model: %s\n", error.c_str());
}

bool ppdev_fault_from_name(const std::string& name, PpdevFault* fault) {
  for (const FaultName& row : FAULTS) {
    if (name == row.name) {
      *fault = row.fault;
      return true;
    }
  }
  return false;
}

const char* ppdev_fault_names() {
  return "none, no-device, permission, not-a-port, held-by-lp, status-read-fails, line-write-fails";
}

int ppdev_open_errno(PpdevFault fault) {
  if (fault == PpdevFault::NO_DEVICE) return ENOENT;
  if (fault == PpdevFault::PERMISSION) return EACCES;
  return 0;
}

void lines_from_control(uint8_t control, CableLines* lines) {
  lines->nstrobe = !(control & CONTROL_NSTROBE);
  lines->nautofd = !(control & CONTROL_NAUTOFD);
  lines->ninit = control & CONTROL_NINIT;
  lines->nselectin = !(control & CONTROL_NSELECTIN);
}

uint8_t control_from_lines(const CableLines& lines) {
  uint8_t control = 0;
  if (!lines.nstrobe) control |= CONTROL_NSTROBE;
  if (!lines.nautofd) control |= CONTROL_NAUTOFD;
  if (lines.ninit) control |= CONTROL_NINIT;
  if (!lines.nselectin) control |= CONTROL_NSELECTIN;
  return control;
}

uint8_t status_from_lines(const CableLines& lines) {
  return status_register(lines.busy, lines.nack, lines.perror, lines.select, lines.nfault);
}

void lines_from_status(uint8_t status, CableLines* lines) {
  lines->busy = !(status & STATUS_NBUSY);
  lines->nack = status & STATUS_NACK;
  lines->perror = status & STATUS_PERROR;
  lines->select = status & STATUS_SELECT;
  lines->nfault = status & STATUS_NFAULT;
}

std::string cable_trace_line(const CableLines& lines) {
  char text[64];
  std::snprintf(text, sizeof text, "data %02X strobe %c autofd %c init %c selectin %c\n",
                lines.data, level(lines.nstrobe), level(lines.nautofd), level(lines.ninit),
                level(lines.nselectin));
  return text;
}

const char* ppdev_request_name(int index) { return REQUESTS[index].name; }

std::string ppdev_counts_line(const PpdevCounts& c) {
  char text[256];
  std::snprintf(text, sizeof text,
                "forward_ioctls=%ld forward_bytes=%ld reverse_ioctls=%ld reply_nibbles=%ld "
                "negotiations=%ld setup_ioctls=%ld",
                c.forward_ioctls, c.forward_bytes, c.reverse_ioctls, c.reply_nibbles,
                c.negotiations, c.setup_ioctls);
  std::string line = text;
  for (int i = 0; i < REQUEST_ROWS; i++)
    if (c.by_request[i] != 0) line += " " + std::string(REQUESTS[i].name) + "=" + std::to_string(c.by_request[i]);
  return line + "\n";
}

PpdevFile::PpdevFile(PpdevSettings settings)
    : settings_(std::move(settings)), mode_(IEEE1284_MODE_COMPAT) {
  if (!settings_.now_us) settings_.now_us = monotonic_us;
  control_copy_ = control_from_lines(lines_);
}

PpdevFile::~PpdevFile() {
  release();
  if (port_) keep_lines();
  port_.reset();  // unregistered; the printer saved
  if (!settings_.trace_path.empty() && !trace_.empty()) ppdev_append_text(settings_.trace_path, trace_);
}

int PpdevFile::ioctl(unsigned long request, void* arg) {
  count(request);
  if (settings_.fault == PpdevFault::NOT_A_PORT) return -ENOTTY;
  if (!claimed_ && !works_unclaimed(request)) return -EINVAL;
  if (settings_.fault == PpdevFault::STATUS_READ_FAILS && request == PPRSTATUS) return -EIO;
  if (settings_.fault == PpdevFault::LINE_WRITE_FAILS &&
      (request == PPWCONTROL || request == PPFCONTROL || request == PPWDATA))
    return -EIO;
  return dispatch(request, arg);
}

void PpdevFile::count(unsigned long request) {
  counts_.by_request[request_index(request)]++;
  if (!is_register_request(request))
    counts_.setup_ioctls++;
  else if (channel_ == Channel::FORWARD)
    counts_.forward_ioctls++;
  else
    counts_.reverse_ioctls++;
}

int PpdevFile::dispatch(unsigned long request, void* arg) {
  switch (request) {
    case PPEXCL:
      // Only before the registration; afterwards only as a no-op on an
      // exclusive one.
      if (registered_) return exclusive_wanted_ ? 0 : -EINVAL;
      exclusive_wanted_ = true;
      return 0;
    case PPCLAIM:
      return claim();
    case PPRELEASE:
      release();
      return 0;
    case PPSETMODE:
      mode_ = *static_cast<int*>(arg);
      return 0;
    case PPGETMODE:
      *static_cast<int*>(arg) = mode_;
      return 0;
    case PPGETMODES:
      *static_cast<unsigned int*>(arg) = PARPORT_MODE_PCSPP;
      return 0;
    case PPSETPHASE: case PPSETFLAGS:
      return 0;
    case PPGETPHASE: case PPGETFLAGS:
      *static_cast<int*>(arg) = 0;
      return 0;
    case PPRSTATUS:
      *static_cast<unsigned char*>(arg) = read_printer_status();
      return 0;
    case PPRCONTROL:
      *static_cast<unsigned char*>(arg) = control_copy_;  // the driver's copy
      return 0;
    case PPWCONTROL:
      write_control(*static_cast<unsigned char*>(arg));
      return 0;
    case PPFCONTROL: {
      // Only the masked bits change, from the driver's copy: one call.
      const auto* frob = static_cast<ppdev_frob_struct*>(arg);
      write_control(static_cast<uint8_t>((control_copy_ & ~frob->mask) | (frob->val & frob->mask)));
      return 0;
    }
    case PPWDATA: {
      CableLines next = lines_;
      next.data = *static_cast<unsigned char*>(arg);
      drive(next);
      return 0;
    }
    case PPRDATA:
      // The printer drives no data lines: inputs read the pull-ups.
      *static_cast<unsigned char*>(arg) = data_in_ ? 0xFF : lines_.data;
      return 0;
    case PPDATADIR:
      data_in_ = *static_cast<int*>(arg) != 0;
      return 0;
    case PPNEGOT:
      return negotiate(*static_cast<int*>(arg));
    default:
      return -EINVAL;
  }
}

// The driver's own IEEE 1284 negotiation on the lines (the programs drive
// the lines themselves and do not use it).  The kernel times its waits; the
// model, whose printer moves at register accesses, allows a bounded number of
// status reads for each.
int PpdevFile::negotiate(int mode) {
  if (mode == IEEE1284_MODE_COMPAT) {
    if (channel_ != Channel::FORWARD) terminate();
    mode_ = mode;
    return 0;
  }
  if (mode & ~0xFF) return -EINVAL;  // the modes the model knows are their request values
  if (channel_ != Channel::FORWARD) terminate();
  CableLines next = lines_;
  next.data = static_cast<uint8_t>(mode);  // event 0: the extensibility request value
  drive(next);
  write_control(CONTROL_NINIT | CONTROL_NAUTOFD);  // event 1: nSelectIn high, nAutoFd low
  // Event 2: nAck low, PError high, Select high, nFault high: a 1284 peripheral.
  if (!wait_status(STATUS_NACK | STATUS_PERROR | STATUS_SELECT | STATUS_NFAULT,
                   STATUS_PERROR | STATUS_SELECT | STATUS_NFAULT)) {
    write_control(CONTROL_NINIT | CONTROL_NSELECTIN);  // back to compatibility idle
    return -EIO;
  }
  write_control(CONTROL_NINIT | CONTROL_NAUTOFD | CONTROL_NSTROBE);  // event 3: nStrobe low
  write_control(CONTROL_NINIT);  // event 4: nStrobe and nAutoFd high
  wait_status(STATUS_NACK, STATUS_NACK);  // event 6: nAck high, Xflag (Select) valid
  const bool xflag = read_printer_status() & STATUS_SELECT;
  // Xflag low accepts nibble mode; for every other mode Xflag high accepts.
  if (xflag != (mode != IEEE1284_MODE_NIBBLE)) {
    terminate();
    return -ENXIO;
  }
  mode_ = mode;
  return 0;
}

// Back to compatibility mode, as the driver terminates a 1284 mode.
void PpdevFile::terminate() {
  write_control(CONTROL_NINIT | CONTROL_NSELECTIN);  // event 22: nSelectIn low, nAutoFd high
  wait_status(STATUS_NACK, 0);  // events 23 and 24: nAck low
  write_control(CONTROL_NINIT | CONTROL_NSELECTIN | CONTROL_NAUTOFD);  // event 25: nAutoFd low
  wait_status(STATUS_NACK, STATUS_NACK);  // event 27: nAck high
  write_control(CONTROL_NINIT | CONTROL_NSELECTIN);  // event 28: nAutoFd high
}

uint8_t PpdevFile::read_printer_status() {
  lines_from_status(port_->printer->read(PORT_STATUS), &lines_);
  return status_from_lines(lines_);
}

bool PpdevFile::wait_status(uint8_t mask, uint8_t want) {
  for (int i = 0; i < NEGOTIATION_READS; i++)
    if ((read_printer_status() & mask) == want) return true;
  return false;
}

// Bits 0 to 3 reach the lines; interrupt enable and direction stay the
// driver's (PPDATADIR sets the direction).
void PpdevFile::write_control(uint8_t control) {
  control_copy_ = control & 0x0F;
  CableLines next = lines_;
  lines_from_control(control_copy_, &next);
  drive(next);
}

// The first claim registers: exclusively after PPEXCL, refused while any
// other opener is registered (or lp, under the held-by-lp fault); shared
// otherwise, refused while another holds the port exclusively.  A shared
// claim waits while another opener has the port claimed.
int PpdevFile::claim() {
  if (claimed_) return -EINVAL;
  if (!registered_) {
    if (exclusive_wanted_ && settings_.fault == PpdevFault::HELD_BY_LP) return -ENXIO;
    // The port's files are the printer directory's, reached through its
    // handle and never through a link: their locks and the line levels
    // kept in the registration file reach no other file.
    std::string error;
    HeldDir dir;
    auto port = std::make_unique<PpdevPort>();
    if (state_open_dir(settings_.printer_dir, &dir, &error)) {
      port->registration = state_open_lock_file(dir, "ppdev-model.registration", &error);
      if (port->registration >= 0) port->claim = state_open_lock_file(dir, "ppdev-model.claim", &error);
    }
    if (port->claim < 0) {
      std::fprintf(stderr, "ppdev-model: %s\n", error.c_str());
      return -EIO;
    }
    if (flock(port->registration, (exclusive_wanted_ ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
      return -ENXIO;
    port->printer = Printer::open(settings_.printer_dir, settings_.now_us, &error);
    if (!port->printer) {
      std::fprintf(stderr, "ppdev-model: %s\n", error.c_str());
      return -EIO;
    }
    if (settings_.printer_fault_set) port->printer->set_session_fault(settings_.printer_fault);
    port->pages = page_renderer_for(*port->printer);
    port->printer->attach_engine(port->pages.get());
    port_ = std::move(port);
    registered_ = true;
    take_lines();
  }
  while (flock(port_->claim, LOCK_EX) != 0) {
    if (errno != EINTR) return -EIO;
  }
  claimed_ = true;
  return 0;
}

bool PpdevFile::printer_setup(std::string* dir, char* model, PrinterFault* kept) const {
  if (!port_ || !port_->printer) return false;
  *dir = port_->printer->state_dir();
  *model = port_->printer->config().model;
  *kept = settings_.printer_fault_set ? PrinterFault::NONE : port_->printer->config().fault;
  return true;
}

// The lines keep their levels between opens, as the port's registers do:
// the registration file holds the data and control levels the last file
// left.  The printer is put in step with them.  Its session starts from
// compatibility idle, so a file left with nStrobe low would show it a
// falling edge that never happened on the cable: that strobe was taken in
// the session that made it, and is kept from this one.
void PpdevFile::take_lines() {
  uint8_t kept[2];
  if (pread(port_->registration, kept, sizeof kept, 0) == sizeof kept) {
    lines_.data = kept[0];
    lines_from_control(kept[1], &lines_);
    control_copy_ = kept[1];
  }
  port_->printer->write(PORT_DATA, lines_.data);
  port_->printer->write(PORT_CONTROL, control_from_lines(lines_) & ~CONTROL_NSTROBE);
}

void PpdevFile::keep_lines() {
  const uint8_t kept[2] = {lines_.data, control_from_lines(lines_)};
  if (pwrite(port_->registration, kept, sizeof kept, 0) != sizeof kept)
    std::fprintf(stderr, "ppdev-model: cannot keep the line levels: %s\n", std::strerror(errno));
}

void PpdevFile::release() {
  if (!claimed_) return;
  flock(port_->claim, LOCK_UN);
  claimed_ = false;
}

// The host puts `next` on its lines: the printer sees each change, and the
// counts follow the channel the lines select.
void PpdevFile::drive(const CableLines& next) {
  const CableLines before = lines_;
  lines_.data = next.data;
  lines_.nstrobe = next.nstrobe;
  lines_.nautofd = next.nautofd;
  lines_.ninit = next.ninit;
  lines_.nselectin = next.nselectin;
  const bool data_changed = before.data != next.data;
  const bool control_changed = control_from_lines(before) != control_from_lines(next);
  if (!data_changed && !control_changed) return;
  if (!settings_.trace_path.empty()) trace_ += cable_trace_line(lines_);
  if (data_changed) port_->printer->write(PORT_DATA, next.data);
  if (!control_changed) return;
  port_->printer->write(PORT_CONTROL, control_from_lines(next));

  switch (channel_) {
    case Channel::FORWARD:
      if (next.nselectin) {  // event 0: the negotiation request
        channel_ = Channel::REVERSE;
        counts_.negotiations++;
      } else if (before.nstrobe && !next.nstrobe) {
        counts_.forward_bytes++;
      }
      return;
    case Channel::REVERSE:
      if (!next.nselectin) {  // event 22: the termination
        channel_ = Channel::TERMINATING;
        terminate_autofd_low_ = !next.nautofd;
      } else if (!before.nautofd && next.nautofd && before.nstrobe && next.nstrobe) {
        counts_.reply_nibbles++;  // event 10: host busy, the nibble taken
      }
      return;
    case Channel::TERMINATING:
      if (!next.nautofd) terminate_autofd_low_ = true;  // event 25
      else if (terminate_autofd_low_) channel_ = Channel::FORWARD;  // event 28
      return;
  }
}

bool ppdev_model_close_session(const PpdevClock& now_us, std::string* error) {
  const std::string dir = printer_left();
  printer_left().clear();
  // A directory removed since (a test's scratch printer) is not made again.
  if (!dir.empty() && access((dir + "/printer.conf").c_str(), F_OK) == 0) {
    std::string lost;
    std::unique_ptr<Printer> printer = Printer::open(dir, now_us ? now_us : monotonic_us, &lost);
    if (!printer) {
      note_loss("the page in progress was not put out: " + lost);
    } else {
      std::unique_ptr<PageRenderer> pages = page_renderer_for(*printer);
      printer->attach_engine(pages.get());
      if (!printer->close(&lost)) note_loss(lost);
    }
  }
  *error = ppdev_model_take_loss();
  return error->empty();
}

std::string ppdev_model_take_loss() {
  std::string lost;
  lost.swap(session_loss());
  return lost;
}

void ppdev_model_forget_printer() {
  printer_left().clear();
  session_loss().clear();
}
