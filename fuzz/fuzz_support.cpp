// The fuzz targets' invariant check and scratch directory.
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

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

// The first of TMPDIR, /dev/shm (state files there cost no disk) and /tmp
// where a directory can be made; a TMPDIR that cannot be written is passed
// over with a word on stderr, none at all ends the run.
const std::string& fuzz_scratch_dir() {
  if (scratch.empty()) {
    std::vector<std::string> bases;
    const char* tmp = getenv("TMPDIR");
    const bool has_tmpdir = tmp != nullptr && tmp[0] != '\0';
    if (has_tmpdir) bases.push_back(tmp);
    bases.push_back("/dev/shm");
    bases.push_back("/tmp");
    for (size_t i = 0; i < bases.size() && scratch.empty(); ++i) {
      std::string pattern = bases[i] + "/svcfuzz-XXXXXX";
      if (mkdtemp(pattern.data()) != nullptr)
        scratch = pattern;
      else if (i == 0 && has_tmpdir)
        fprintf(stderr, "fuzz: cannot make a scratch directory in TMPDIR=%s (%s), trying /dev/shm and /tmp\n",
                tmp, strerror(errno));
    }
    if (scratch.empty()) {
      fprintf(stderr, "fuzz: cannot make a scratch directory in TMPDIR, /dev/shm or /tmp\n");
      abort();
    }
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
