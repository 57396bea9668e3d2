// A home of its own for every test process, linked into every test binary.
//
// svcprog and svcctl keep a service record of every session by default, and
// the virtual printer has a default directory, both under XDG_STATE_HOME
// (else under HOME).  Before any test runs, both are pointed here at a
// scratch directory of this process, whatever the environment said: no test,
// whether ctest or a person runs the binary, writes into the home of the user
// running it, and no two test processes share a records directory, so a
// test that reads "the newest record" reads its own.  The programs a test
// starts inherit it.  The directory goes when the process that made it ends
// (a child forked by a test and ending through exit leaves it alone).
//
// The settings that choose a record, a port or a printer directory for the
// whole session (SVC_RECORD, SVC_PORT, SVC_PRINTER_DIR) are taken away too:
// a developer's shell that has SVC_RECORD=off exported would otherwise turn
// off the records the record tests look for, and a test that names none of
// them means the defaults.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct TestHome {
  TestHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/svc-test-home-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("svc-test-home: mkdtemp");
      std::_Exit(2);  // better no test than one writing into the real home
    }
    path = pattern;
    owner = getpid();
    setenv("XDG_STATE_HOME", path.c_str(), 1);
    setenv("HOME", path.c_str(), 1);
    for (const char* setting : {"SVC_RECORD", "SVC_PORT", "SVC_PRINTER_DIR"}) unsetenv(setting);
  }
  ~TestHome() {
    if (getpid() != owner) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
  pid_t owner = 0;
};

const TestHome Home;

}  // namespace
