// The real-port backend in this process over the ppdev model, which this
// test binary links in place of the C library's open, ioctl and close: the
// lines the model sees change exactly as the port layer's register writes
// say (the writes the backend leaves out, the hand-over and the restored
// control lines included), with fewer calls than register writes; after a
// hand-over the lines are this process's again, whatever the program that
// had the port left on them; and the port held by one process is refused to
// another until it is closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "commands/command_table.h"
#include "commands/operations.h"
#include "link/forward.h"
#include "link/reply.h"
#include "model/model_table.h"
#include "platform/port.h"
#include "platform/port_devices.h"
#include "ppdev/ppdev_model.h"
#include "testing/scenario.h"
#include "testing/test_printer.h"

namespace {

const char DEVICE[] = "/dev/parport0";

// The port layer's view: every register write it makes, and the lines
// those writes put on a PC's cable, in the model's trace format.
class RegisterTrace : public PortDevice {
 public:
  explicit RegisterTrace(std::unique_ptr<PortDevice> inner) : inner_(std::move(inner)) {}
  uint8_t read(int reg) override { return inner_->read(reg); }
  void write(int reg, uint8_t value) override {
    writes++;
    CableLines next = lines_;
    if (reg == PORT_DATA) next.data = value;
    if (reg == PORT_CONTROL) lines_from_control(value, &next);
    if (cable_trace_line(next) != cable_trace_line(lines_)) trace += cable_trace_line(next);
    lines_ = next;
    inner_->write(reg, value);
  }
  uint16_t base() const override { return inner_->base(); }
  void release() override { inner_->release(); }
  bool reclaim(std::string* error) override { return inner_->reclaim(error); }

  long writes = 0;
  std::string trace;

 private:
  std::unique_ptr<PortDevice> inner_;
  CableLines lines_;
};

struct ModelEnvironment {
  ModelEnvironment() {
    std::ofstream(printer.path + "/printer.conf") << "model = B\n";
    setenv("SVC_PRINTER_DIR", printer.path.c_str(), 1);
    setenv("PPDEV_MODEL_DEVICE", DEVICE, 1);
    setenv("PPDEV_MODEL_TRACE", (work.path + "/trace").c_str(), 1);
    setenv("PPDEV_MODEL_COUNTS", (work.path + "/counts").c_str(), 1);
    unsetenv("PPDEV_MODEL_FAULT");
    // The machine the model stands for, as ppdev-model shows it: ppdev
    // loaded, the model's port there.
    std::filesystem::create_directories(machine.path + "/proc");
    std::filesystem::create_directories(machine.path + "/sys/bus/parport/devices/parport0");
    std::ofstream(machine.path + "/proc/modules") << "ppdev 24576 0 - Live 0x0000000000000000\n";
    setenv("SVC_SYSTEM_ROOT", machine.path.c_str(), 1);
  }
  ~ModelEnvironment() {
    for (const char* name : {"PPDEV_MODEL_DEVICE", "PPDEV_MODEL_TRACE", "PPDEV_MODEL_COUNTS", "SVC_SYSTEM_ROOT"})
      unsetenv(name);
  }
  // The sum of one key over the counts file's lines.
  long total(const std::string& key) const {
    const std::string counts = read_file_text(work.path + "/counts");
    long sum = 0;
    for (size_t at = 0; (at = counts.find(" " + key + "=", at)) != std::string::npos; at++)
      sum += std::atol(counts.c_str() + at + key.size() + 2);
    return sum;
  }
  ScratchDir printer, work, machine;
};

TEST(PpdevBackend, TheLinesFollowTheRegisterWritesThroughQueriesAndAHandOver) {
  ModelEnvironment env;
  ModelCode = MODEL_B;
  personalize_commands();
  std::string model_name, register_trace;
  long register_writes = 0;
  int16_t value = 0;
  Scenario s;
  ASSERT_EQ(s.run([&] {
    std::string error;
    std::unique_ptr<PortDevice> device = open_ppdev_port(DEVICE, &error);
    ASSERT_TRUE(device) << error;
    auto traced = std::make_unique<RegisterTrace>(std::move(device));
    RegisterTrace* port = traced.get();
    port_use(std::move(traced));
    read_lpt_base();
    model_name = read_model_name();
    value = eeprom_read(0x41);
    const uint8_t text[] = {'A', 'A', 'B', 0x0A};
    lpt_put_command(text, sizeof text);
    port_release();  // as for a child program
    ASSERT_TRUE(port_reclaim(&error)) << error;
    lpt_put_byte('Z');
    register_trace = port->trace;
    register_writes = port->writes;
    port_close();
  }), Scenario::RETURNED);

  EXPECT_EQ(model_name, "TINTA 9600");
  const std::vector<uint8_t> eeprom = read_file_bytes(env.printer.path + "/eeprom.bin");
  ASSERT_EQ(eeprom.size(), 256u);
  EXPECT_EQ(value, static_cast<int8_t>(eeprom[0x41]));
  const std::string capture = read_file_text(env.printer.path + "/capture.bin");
  ASSERT_GE(capture.size(), 5u);
  EXPECT_EQ(capture.substr(capture.size() - 5), "AAB\nZ");

  EXPECT_EQ(read_file_text(env.work.path + "/trace"), register_trace);
  EXPECT_GT(env.total("negotiations"), 1) << "the ID query and the EEPROM read";
  EXPECT_LT(env.total("PPWCONTROL") + env.total("PPWDATA"), register_writes)
      << "writes that change no line are left out";
}

// Another program's turn at the port, as a child program has it: it claims
// the port, puts `data` on the data lines and `control` in the control
// register, and closes the device with the lines left so (the port's
// registers keep their levels from one program to the next).
void another_program_leaves(uint8_t data, uint8_t control) {
  const int fd = ::open(DEVICE, O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ioctl(fd, PPEXCL), 0);
  ASSERT_EQ(ioctl(fd, PPCLAIM), 0);
  unsigned char d = data, c = control;
  ASSERT_EQ(ioctl(fd, PPWDATA, &d), 0);
  ASSERT_EQ(ioctl(fd, PPWCONTROL, &c), 0);
  ASSERT_EQ(close(fd), 0);
}

// The port taken back from a child program carries this process's lines
// again, whatever the child left: here a sender stopped between the edges of
// its last strobe, its byte on the data lines and nStrobe low.  The next byte
// is the one the printer takes, also when it is the byte that was on the
// lines before the hand-over (a write that would change nothing, were the
// lines still this process's), and the replies after it are whole.
TEST(PpdevBackend, AfterTheHandOverTheLinesAreThisProcessesAgain) {
  ModelEnvironment env;
  ModelCode = MODEL_B;
  personalize_commands();
  std::string before, after;
  int16_t value = 0;
  Scenario s;
  ASSERT_EQ(s.run([&] {
    std::string error;
    std::unique_ptr<PortDevice> device = open_ppdev_port(DEVICE, &error);
    ASSERT_TRUE(device) << error;
    port_use(std::move(device));
    read_lpt_base();
    before = read_model_name();
    const uint8_t text[] = {'A', 'A', 'B'};
    lpt_put_command(text, sizeof text);
    port_release();
    another_program_leaves('Q', CONTROL_NINIT | CONTROL_NSELECTIN | CONTROL_NSTROBE);
    ASSERT_TRUE(port_reclaim(&error)) << error;
    lpt_put_byte('B');
    after = read_model_name();
    value = eeprom_read(0x41);
    port_close();
  }), Scenario::RETURNED);

  EXPECT_EQ(before, "TINTA 9600");
  EXPECT_EQ(after, "TINTA 9600");
  const std::vector<uint8_t> eeprom = read_file_bytes(env.printer.path + "/eeprom.bin");
  ASSERT_EQ(eeprom.size(), 256u);
  EXPECT_EQ(value, static_cast<int8_t>(eeprom[0x41]));
  const std::string capture = read_file_text(env.printer.path + "/capture.bin");
  EXPECT_NE(capture.find("AABQB\x1B"), std::string::npos)
      << "the other program's byte once, then this process's: " << testing::PrintToString(capture);
}

// The model answers a descriptor as its device's when PPEXCL works there
// (/dev/null or anything else but a port says ENOTTY).
bool is_model(int fd) { return fd >= 0 && ioctl(fd, PPEXCL) == 0; }

// Another opener's exclusive claim: refused while this process holds the
// port through any descriptor of its file.
bool port_is_free() {
  const int fd = ::open(DEVICE, O_RDWR | O_CLOEXEC);
  const bool claimed = is_model(fd) && ioctl(fd, PPCLAIM) == 0;
  if (fd >= 0) close(fd);
  return claimed;
}

// Any spelling of the device's path that the kernel resolves to it opens
// the model, relative or absolute, through links or not; other names are
// left alone (on a machine without a port they fail to open).
TEST(PpdevBackend, EverySpellingOfTheDevicesPathOpensTheModel) {
  ModelEnvironment env;
  const std::string here = env.work.path;
  ASSERT_EQ(symlink(DEVICE, (here + "/port").c_str()), 0);
  ASSERT_EQ(symlink("../../dev/parport0", (here + "/relative").c_str()), 0);
  ASSERT_EQ(symlink("port", (here + "/chain").c_str()), 0);
  ASSERT_EQ(symlink("/dev/parport00", (here + "/other").c_str()), 0);
  ASSERT_EQ(symlink("loop", (here + "/loop").c_str()), 0);
  const int dev = ::open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int scratch = ::open(here.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct Case {
    int dir;
    std::string path;
    bool model;
  };
  const Case cases[] = {
      {AT_FDCWD, "/dev/parport0", true},
      {AT_FDCWD, "/dev//parport0", true},
      {AT_FDCWD, "//dev/parport0", true},
      {AT_FDCWD, "/dev/./parport0", true},
      {AT_FDCWD, "/dev/../dev/parport0", true},
      {AT_FDCWD, "/./dev/../../dev/parport0", true},
      {AT_FDCWD, here + "/port", true},
      {AT_FDCWD, here + "/relative", true},
      {AT_FDCWD, here + "/chain", true},
      {AT_FDCWD, here + "/../" + here.substr(here.rfind('/') + 1) + "//chain", true},
      {dev, "parport0", true},
      {root, "dev/parport0", true},
      {scratch, "chain", true},
      {scratch, "../../dev/parport0", true},
      {AT_FDCWD, "/dev/parport00", false},
      {AT_FDCWD, "/dev/parport", false},
      {AT_FDCWD, "/dev/parport0/", false},
      {AT_FDCWD, here + "/other", false},
      {AT_FDCWD, here + "/loop", false},
      {AT_FDCWD, "/dev/null", false},
      {dev, "null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.dir == AT_FDCWD ? "" : " in an opened directory"));
    const int fd = ::openat(c.dir, c.path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(is_model(fd), c.model);
    if (fd >= 0) close(fd);
  }
  for (int fd : {dev, root, scratch}) close(fd);

  // A device node that is there on this machine: any path to that node, a
  // hard link too.
  ASSERT_TRUE(std::ofstream(here + "/node").good());
  ASSERT_EQ(link((here + "/node").c_str(), (here + "/hard").c_str()), 0);
  setenv("PPDEV_MODEL_DEVICE", (here + "/node").c_str(), 1);
  const int fd = ::open((here + "/hard").c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_TRUE(is_model(fd)) << "a hard link to the node";
  if (fd >= 0) close(fd);
}

// A descriptor made from a model descriptor is one of the same file, as the
// kernel's descriptors of one open file are: it answers as the device, the
// claim made through one holds through the other, and the port is free
// once the last is closed.
TEST(PpdevBackend, ACopyOfAModelDescriptorIsOneOfTheSameFile) {
  ModelEnvironment env;
  struct Copy {
    const char* name;
    int (*make)(int fd);
  };
  const Copy copies[] = {
      {"dup", [](int fd) { return dup(fd); }},
      {"dup2", [](int fd) { return dup2(fd, 70); }},
      {"dup3", [](int fd) { return dup3(fd, 71, O_CLOEXEC); }},
      {"F_DUPFD", [](int fd) { return fcntl(fd, F_DUPFD, 72); }},
      {"F_DUPFD_CLOEXEC", [](int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 73); }},
  };
  for (const Copy& c : copies) {
    SCOPED_TRACE(c.name);
    const int fd = ::open(DEVICE, O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(is_model(fd));
    ASSERT_EQ(ioctl(fd, PPCLAIM), 0);
    const int copy = c.make(fd);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(close(fd), 0);
    unsigned char status = 0;
    EXPECT_EQ(ioctl(copy, PPRSTATUS, &status), 0) << "claimed through the copy";
    EXPECT_FALSE(port_is_free());
    EXPECT_EQ(close(copy), 0);
    EXPECT_TRUE(port_is_free());
  }
}

// A model descriptor that another file is put on, or that is closed, is no
// longer the model's: it answers as what is there now, and the model's
// file is closed with it.
TEST(PpdevBackend, ADescriptorPutOverOrClosedIsNoLongerTheModels) {
  ModelEnvironment env;
  struct Over {
    const char* name;
    void (*put)(int fd);
  };
  const Over ways[] = {
      {"dup2", [](int fd) {
         const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
         EXPECT_EQ(dup2(null, fd), fd);
         close(null);
       }},
      {"dup3", [](int fd) {
         const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
         EXPECT_EQ(dup3(null, fd, O_CLOEXEC), fd);
         close(null);
       }},
      {"close, the number used again", [](int fd) {
         EXPECT_EQ(close(fd), 0);
         EXPECT_EQ(dup2(STDERR_FILENO, fd), fd);
       }},
      {"close_range", [](int fd) {
         EXPECT_EQ(close_range(static_cast<unsigned>(fd), static_cast<unsigned>(fd), 0), 0);
         EXPECT_EQ(dup2(STDERR_FILENO, fd), fd);
       }},
  };
  for (const Over& way : ways) {
    SCOPED_TRACE(way.name);
    const int fd = ::open(DEVICE, O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(is_model(fd));
    ASSERT_EQ(ioctl(fd, PPCLAIM), 0);
    way.put(fd);
    EXPECT_FALSE(is_model(fd));
    EXPECT_TRUE(port_is_free()) << "the model's file closed";
    close(fd);
  }
}

// A second process is refused the port while the first holds it, and has it
// once the first has closed it.
TEST(PpdevBackend, APortHeldByAnotherProcessIsRefusedUntilItIsClosed) {
  ModelEnvironment env;
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    std::unique_ptr<PortDevice> held = open_ppdev_port(DEVICE, &error);
    const char answer = held ? 'y' : 'n';
    char go = 0;
    if (write(from_child[1], &answer, 1) != 1 || read(to_child[0], &go, 1) != 1) _exit(1);
    held.reset();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(from_child[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  std::string error;
  EXPECT_EQ(open_ppdev_port(DEVICE, &error), nullptr);
  EXPECT_NE(error.find("SVC_PORT=/dev/parport0: the port is held by another"), std::string::npos) << error;
  ASSERT_EQ(write(to_child[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::unique_ptr<PortDevice> mine = open_ppdev_port(DEVICE, &error);
  EXPECT_NE(mine, nullptr) << error;
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
}

// A child forked while the port is open and ending by exit() leaves the
// parent's port alone: nothing of the parent's saved or released there, the
// bytes captured once.
TEST(PpdevBackend, AForkedChildLeavesTheParentsPortAlone) {
  ModelEnvironment env;
  std::string error;
  std::unique_ptr<PortDevice> device = open_ppdev_port(DEVICE, &error);
  ASSERT_TRUE(device) << error;
  port_use(std::move(device));
  lpt_put_byte('A');
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) std::exit(0);  // static destructors run, as in a child that fails to exec
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  lpt_put_byte('B');
  std::string refused;
  EXPECT_EQ(open_ppdev_port(DEVICE, &refused), nullptr) << "still held by this process";
  port_close();
  EXPECT_EQ(read_file_text(env.printer.path + "/capture.bin"), "AB");
}

// Every way the C library offers to open the device reaches the model: its
// file answers PPEXCL, where /dev/null itself would say ENOTTY.
TEST(PpdevBackend, EveryOpenRouteReachesTheModel) {
  ModelEnvironment env;
  struct Route {
    const char* name;
    int (*open)(const char* path);
  };
  const Route routes[] = {
      {"open", [](const char* path) { return ::open(path, O_RDWR | O_CLOEXEC); }},
      {"open64", [](const char* path) { return ::open64(path, O_RDWR); }},
      {"openat", [](const char* path) { return ::openat(AT_FDCWD, path, O_RDWR); }},
      {"openat64", [](const char* path) { return ::openat64(AT_FDCWD, path, O_RDWR); }},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    const int fd = route.open(DEVICE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ioctl(fd, PPEXCL), 0);
    EXPECT_EQ(ioctl(fd, PPRSTATUS, nullptr), -1) << "unclaimed";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(close(fd), 0);
  }
  const int other = ::open("/dev/null", O_RDWR);
  EXPECT_EQ(ioctl(other, PPEXCL), -1) << "other files are the C library's";
  EXPECT_EQ(errno, ENOTTY);
  close(other);
}

}  // namespace
