// The fuzz targets' scratch directory: in TMPDIR when it can be made there,
// else in /dev/shm or /tmp, with a word on stderr; each case in a fresh
// process, since the directory is made once per process.
#include "fuzz/fuzz_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/test_printer.h"

namespace {

// Exits 0 when the scratch directory is made under one of `bases`.
[[noreturn]] void scratch_under(const char* tmpdir, std::initializer_list<std::string> bases) {
  setenv("TMPDIR", tmpdir, 1);
  const std::string& dir = fuzz_scratch_dir();
  for (const std::string& base : bases)
    if (dir.rfind(base + "/svcfuzz-", 0) == 0) std::exit(0);
  std::exit(1);
}

TEST(FuzzScratchDir, HonoursTmpdirAndFallsBackWhenItCannotBeWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir tmp;
  EXPECT_EXIT(scratch_under(tmp.path.c_str(), {tmp.path}), testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(scratch_under("/proc", {"/dev/shm", "/tmp"}), testing::ExitedWithCode(0),
              "fuzz: cannot make a scratch directory in TMPDIR=/proc");
}

}  // namespace
