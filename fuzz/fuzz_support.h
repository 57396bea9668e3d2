// What the fuzz targets share: an invariant check that stops the run with
// the broken invariant named, and a scratch directory of the process for
// the targets that read state files.
//
// A target is one LLVMFuzzerTestOneInput.  It is linked two ways: with
// libFuzzer (clang, -fsanitize=fuzzer) to fuzz, and with replay_test.cpp
// and the ordinary compiler to replay fuzz/regressions/ and its seed corpus
// as a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Prints "invariant broken: WHAT (FILE:LINE)" and aborts, so that libFuzzer
// keeps the input and the replay test fails on it.
[[noreturn]] void fuzz_fail(const char* what, const char* file, int line);

#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) fuzz_fail(#condition, __FILE__, __LINE__); \
  } while (0)

// A directory of this process, made on first use in TMPDIR, else in
// /dev/shm (so state files cost no disk), else in /tmp; removed when the
// process ends.
const std::string& fuzz_scratch_dir();

// Replaces the file's contents.
void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size);
