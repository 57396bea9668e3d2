// The ppdev model against the driver's rules: what works before a claim,
// exclusive registration between openers, the faults, the register
// inversions on the lines, and a byte through to the printer.
#include "ppdev/ppdev_model.h"

#include <gtest/gtest.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "wire/parport_bits.h"

namespace {

struct ModelDir {
  ModelDir() {
    char tmpl[] = "/tmp/ppdev-model-XXXXXX";
    path = mkdtemp(tmpl);
    std::ofstream(path + "/printer.conf") << "model = B\n";
  }
  ~ModelDir() { std::filesystem::remove_all(path); }
  std::string file(const char* name) const {
    std::ifstream in(path + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string path;
};

uint64_t Now = 0;

std::unique_ptr<PpdevFile> open_file(const ModelDir& dir, PpdevFault fault = PpdevFault::NONE,
                                     const std::string& trace = "") {
  return std::make_unique<PpdevFile>(PpdevSettings{fault, dir.path, [] { return Now; }, trace});
}

int call(PpdevFile& f, unsigned long request, unsigned char value = 0) { return f.ioctl(request, &value); }

int claim_exclusive(PpdevFile& f) {
  if (const int r = f.ioctl(PPEXCL, nullptr)) return r;
  return f.ioctl(PPCLAIM, nullptr);
}

uint8_t read_status(PpdevFile& f) {
  unsigned char status = 0;
  EXPECT_EQ(f.ioctl(PPRSTATUS, &status), 0);
  return status;
}

TEST(PpdevModel, RegisterIoctlsWaitForTheClaimAndModeIoctlsDoNot) {
  ModelDir dir;
  auto f = open_file(dir);
  for (unsigned long request : std::initializer_list<unsigned long>{PPRSTATUS, PPRDATA, PPWDATA, PPRCONTROL, PPWCONTROL, PPFCONTROL,
                                PPDATADIR, PPNEGOT, PPRELEASE}) {
    unsigned char arg[8] = {};
    EXPECT_EQ(f->ioctl(request, arg), -EINVAL) << request;
  }
  int mode = IEEE1284_MODE_NIBBLE;
  EXPECT_EQ(f->ioctl(PPSETMODE, &mode), 0);
  mode = 0;
  EXPECT_EQ(f->ioctl(PPGETMODE, &mode), 0);
  EXPECT_EQ(mode, IEEE1284_MODE_NIBBLE);
  EXPECT_EQ(f->ioctl(0x12345678, nullptr), -EINVAL) << "an ioctl ppdev does not know";
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/capture.bin")) << "opening touches no printer";

  ASSERT_EQ(f->ioctl(PPCLAIM, nullptr), 0);
  EXPECT_EQ(f->ioctl(PPCLAIM, nullptr), -EINVAL) << "claimed already";
  EXPECT_EQ(f->ioctl(PPEXCL, nullptr), -EINVAL) << "registered shared: too late for PPEXCL";
  EXPECT_EQ(f->ioctl(PPRELEASE, nullptr), 0);
  EXPECT_EQ(call(*f, PPWDATA, 0x41), -EINVAL) << "released";
  EXPECT_EQ(f->ioctl(PPCLAIM, nullptr), 0) << "claimed again on the same registration";
}

TEST(PpdevModel, AnExclusiveRegistrationShutsOthersOutUntilClose) {
  ModelDir dir;
  auto first = open_file(dir);
  ASSERT_EQ(claim_exclusive(*first), 0);
  EXPECT_EQ(first->ioctl(PPEXCL, nullptr), 0) << "registered exclusively already";

  auto second = open_file(dir);
  EXPECT_EQ(claim_exclusive(*second), -ENXIO);
  auto shared = open_file(dir);
  EXPECT_EQ(shared->ioctl(PPCLAIM, nullptr), -ENXIO) << "not even shared beside an exclusive one";

  // PPRELEASE keeps the registration; close drops it.
  ASSERT_EQ(first->ioctl(PPRELEASE, nullptr), 0);
  auto third = open_file(dir);
  EXPECT_EQ(claim_exclusive(*third), -ENXIO);
  first.reset();
  EXPECT_EQ(claim_exclusive(*third), 0);

  // Another opener registered (without claiming) refuses an exclusive one.
  third.reset();
  auto registered = open_file(dir);
  ASSERT_EQ(registered->ioctl(PPCLAIM, nullptr), 0);
  ASSERT_EQ(registered->ioctl(PPRELEASE, nullptr), 0);
  auto exclusive = open_file(dir);
  EXPECT_EQ(claim_exclusive(*exclusive), -ENXIO);
}

TEST(PpdevModel, PortFaults) {
  EXPECT_EQ(ppdev_open_errno(PpdevFault::NO_DEVICE), ENOENT);
  EXPECT_EQ(ppdev_open_errno(PpdevFault::PERMISSION), EACCES);
  EXPECT_EQ(ppdev_open_errno(PpdevFault::NOT_A_PORT), 0);
  EXPECT_EQ(ppdev_open_errno(PpdevFault::HELD_BY_LP), 0);

  ModelDir dir;
  auto not_a_port = open_file(dir, PpdevFault::NOT_A_PORT);
  EXPECT_EQ(not_a_port->ioctl(PPEXCL, nullptr), -ENOTTY);
  EXPECT_EQ(not_a_port->ioctl(PPCLAIM, nullptr), -ENOTTY);

  auto held = open_file(dir, PpdevFault::HELD_BY_LP);
  EXPECT_EQ(claim_exclusive(*held), -ENXIO);
  auto shared = open_file(dir, PpdevFault::HELD_BY_LP);
  EXPECT_EQ(shared->ioctl(PPCLAIM, nullptr), 0) << "lp registered but idle: a shared claim is had";

  PpdevFault fault;
  EXPECT_TRUE(ppdev_fault_from_name("held-by-lp", &fault));
  EXPECT_EQ(fault, PpdevFault::HELD_BY_LP);
  EXPECT_FALSE(ppdev_fault_from_name("offline", &fault)) << "a printer fault, not the port's";
}

// What the register bits put on the cable: nStrobe, nAutoFd and nSelectIn
// inverted, nInit not; Busy reads inverted.
TEST(PpdevModel, RegisterBitsAndLineLevels) {
  struct Case {
    uint8_t control;
    const char* lines;
  };
  const Case cases[] = {
      {0x0C, "strobe H autofd H init H selectin L"},
      {0x0D, "strobe L autofd H init H selectin L"},
      {0x06, "strobe H autofd L init H selectin H"},
      {0x07, "strobe L autofd L init H selectin H"},
      {0x04, "strobe H autofd H init H selectin H"},
      {0x08, "strobe H autofd H init L selectin L"},
  };
  for (const Case& c : cases) {
    CableLines lines;
    lines_from_control(c.control, &lines);
    EXPECT_EQ(cable_trace_line(lines).substr(8), std::string(c.lines) + "\n") << int(c.control);
    EXPECT_EQ(control_from_lines(lines), c.control);
  }
  CableLines lines;
  lines.busy = true;
  lines.nack = lines.perror = lines.select = lines.nfault = false;
  EXPECT_EQ(status_from_lines(lines), 0x00);
  lines.busy = false;
  EXPECT_EQ(status_from_lines(lines), STATUS_NBUSY);
  lines_from_status(0x78, &lines);
  EXPECT_TRUE(lines.busy && lines.nack && lines.perror && lines.select && lines.nfault);
}

// A byte through the driver: PPWDATA, then a strobe pulse with PPFCONTROL;
// the printer takes it (capture), shows Busy, then nAck, then ready; the
// trace has only the level changes.
TEST(PpdevModel, AByteSentThroughTheDriverReachesThePrinter) {
  ModelDir dir;
  const std::string trace = dir.path + "/trace.txt";
  auto f = open_file(dir, PpdevFault::NONE, trace);
  ASSERT_EQ(claim_exclusive(*f), 0);
  EXPECT_EQ(call(*f, PPWCONTROL, 0x0C), 0) << "compatibility idle, as the lines were";
  EXPECT_EQ(read_status(*f) & 0xF8, STATUS_NBUSY | STATUS_NACK | STATUS_SELECT | STATUS_NFAULT);
  EXPECT_EQ(call(*f, PPWDATA, 0x1B), 0);
  ppdev_frob_struct strobe = {CONTROL_NSTROBE, CONTROL_NSTROBE};
  EXPECT_EQ(f->ioctl(PPFCONTROL, &strobe), 0);
  unsigned char control = 0;
  EXPECT_EQ(f->ioctl(PPRCONTROL, &control), 0);
  EXPECT_EQ(control, 0x0D) << "the driver's copy";
  strobe.val = 0;
  EXPECT_EQ(f->ioctl(PPFCONTROL, &strobe), 0);
  EXPECT_EQ(read_status(*f) & STATUS_NBUSY, 0) << "Busy high reads 0";
  EXPECT_EQ(read_status(*f) & STATUS_NACK, 0) << "the acknowledge";
  EXPECT_EQ(read_status(*f) & (STATUS_NBUSY | STATUS_NACK), STATUS_NBUSY | STATUS_NACK);
  unsigned char data = 0;
  EXPECT_EQ(f->ioctl(PPRDATA, &data), 0);
  EXPECT_EQ(data, 0x1B);
  int input = 1;
  EXPECT_EQ(f->ioctl(PPDATADIR, &input), 0);
  EXPECT_EQ(f->ioctl(PPRDATA, &data), 0);
  EXPECT_EQ(data, 0xFF) << "data lines as inputs read the pull-ups";

  EXPECT_EQ(f->counts().forward_bytes, 1);
  EXPECT_EQ(f->counts().by_request[5], 1) << ppdev_request_name(5);  // PPWCONTROL
  EXPECT_EQ(f->counts().by_request[6], 2) << ppdev_request_name(6);  // PPFCONTROL
  f.reset();
  EXPECT_EQ(dir.file("capture.bin"), "\x1B");
  EXPECT_EQ(dir.file("trace.txt"),
            "data 1B strobe H autofd H init H selectin L\n"
            "data 1B strobe L autofd H init H selectin L\n"
            "data 1B strobe H autofd H init H selectin L\n");

  // The next open finds the lines as they were left.
  auto again = open_file(dir);
  ASSERT_EQ(claim_exclusive(*again), 0);
  EXPECT_EQ(again->ioctl(PPRDATA, &data), 0);
  EXPECT_EQ(data, 0x1B);
}

// The driver's own negotiation: the nibble mode accepted and terminated
// with the events' line levels; a mode the printer refuses fails with ENXIO
// and leaves the port in compatibility mode, where the next byte is taken.
TEST(PpdevModel, TheDriversOwnNegotiation) {
  ModelDir dir;
  const std::string trace = dir.path + "/trace.txt";
  auto f = open_file(dir, PpdevFault::NONE, trace);
  ASSERT_EQ(claim_exclusive(*f), 0);
  int mode = IEEE1284_MODE_NIBBLE;
  EXPECT_EQ(f->ioctl(PPNEGOT, &mode), 0);
  mode = IEEE1284_MODE_COMPAT;
  EXPECT_EQ(f->ioctl(PPNEGOT, &mode), 0);
  mode = IEEE1284_MODE_ECP;
  EXPECT_EQ(f->ioctl(PPNEGOT, &mode), -ENXIO);
  mode = 0;
  EXPECT_EQ(f->ioctl(PPGETMODE, &mode), 0);
  EXPECT_EQ(mode, IEEE1284_MODE_COMPAT);
  EXPECT_EQ(call(*f, PPWDATA, 'Q'), 0);
  EXPECT_EQ(call(*f, PPWCONTROL, 0x0D), 0);
  EXPECT_EQ(call(*f, PPWCONTROL, 0x0C), 0);
  EXPECT_EQ(f->counts().negotiations, 2);
  f.reset();
  EXPECT_EQ(dir.file("capture.bin"), "Q");
  // The request, events 1, 3 and 4; the termination, events 22, 25 and 28.
  const auto negotiation = [](const char* data) {
    const std::string d = std::string("data ") + data;
    return d + " strobe H autofd L init H selectin H\n" + d + " strobe L autofd L init H selectin H\n" +
           d + " strobe H autofd H init H selectin H\n" + d + " strobe H autofd H init H selectin L\n" +
           d + " strobe H autofd L init H selectin L\n" + d + " strobe H autofd H init H selectin L\n";
  };
  EXPECT_EQ(dir.file("trace.txt"), negotiation("00") +
                                       "data 10 strobe H autofd H init H selectin L\n" +  // ECP's value
                                       negotiation("10") +
                                       "data 51 strobe H autofd H init H selectin L\n"
                                       "data 51 strobe L autofd H init H selectin L\n"
                                       "data 51 strobe H autofd H init H selectin L\n");
}

// The port's own files in the printer directory are never reached through
// a link: a symbolic or hard link planted in the place of the registration
// or the claim file fails the claim, with one line naming the file, and the
// file it leads to is neither locked nor written.
TEST(PpdevModel, APortFileThatIsALinkIsRefused) {
  struct Case {
    const char* file;
    bool hard;
  };
  const Case cases[] = {{"ppdev-model.registration", false}, {"ppdev-model.registration", true},
                        {"ppdev-model.claim", false}, {"ppdev-model.claim", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.hard ? " a hard link" : " a symbolic link"));
    ModelDir dir, other;
    const std::string victim = other.path + "/kept";
    std::ofstream(victim) << "kept";
    const std::string planted = dir.path + "/" + c.file;
    ASSERT_EQ(c.hard ? link(victim.c_str(), planted.c_str()) : symlink(victim.c_str(), planted.c_str()), 0);
    auto f = open_file(dir);
    testing::internal::CaptureStderr();
    EXPECT_EQ(claim_exclusive(*f), -EIO);
    const int fd = ::open(victim.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "not locked by the model";
    close(fd);
    f.reset();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("ppdev-model: " + planted + ": "), std::string::npos) << said;
    EXPECT_EQ(other.file("kept"), "kept");
  }
}

}  // namespace
