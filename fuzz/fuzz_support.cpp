// The fuzz targets' invariant check and scratch directory.
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

void fuzz_fail(const char* what, const char* file, int line) {
  fprintf(stderr, "invariant broken: %s (%s:%d)\n", what, file, line);
  abort();
}

namespace {

std::string scratch;
pid_t scratch_owner = 0;

void remove_scratch() {
  // A child that inherited the handler leaves the directory to its parent.
  if (!scratch.empty() && getpid() == scratch_owner) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }
}

}  // namespace

const std::string& fuzz_scratch_dir() {
  if (scratch.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : tmp ? tmp : "/tmp";
    std::string pattern = base + "/svcfuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      perror("mkdtemp");
      abort();
    }
    scratch = pattern;
    scratch_owner = getpid();
    atexit(remove_scratch);
  }
  return scratch;
}

void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) fuzz_fail(("writing " + path).c_str(), __FILE__, __LINE__);
}
