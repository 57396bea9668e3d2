// Replays every input kept for a fuzz target, the regressions that fuzzing
// found (fuzz/regressions/TARGET/) and the seed corpus (fuzz/corpus/TARGET/),
// through the target built with the ordinary compiler.  A broken invariant
// aborts the test with the invariant and the input named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// The target's name, the folder of its inputs (target_name.cpp).
extern const char fuzz_target_name[];

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(const std::string& kind) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(SVC_SOURCE_DIR) / "fuzz" / kind / fuzz_target_name;
  if (fs::is_directory(dir))
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

void replay(const std::vector<fs::path>& files) {
  static bool initialized = false;
  if (LLVMFuzzerInitialize && !initialized) {
    initialized = true;
    int argc = 0;
    char** argv = nullptr;
    LLVMFuzzerInitialize(&argc, &argv);
  }
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    fprintf(stderr, "replaying %s\n", file.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
}

TEST(FuzzReplay, RegressionsHoldTheInvariants) { replay(inputs("regressions")); }

TEST(FuzzReplay, SeedCorpusHoldsTheInvariants) {
  const std::vector<fs::path> seeds = inputs("corpus");
  EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << fuzz_target_name;
  replay(seeds);
}

}  // namespace
