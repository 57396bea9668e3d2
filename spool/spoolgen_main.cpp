// spoolgen: writes the shipped spool files into the directory it is given.
#include <cstdio>
#include <fstream>
#include <string>

#include "spool/test_page.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: spoolgen DIRECTORY\n", stderr);
    return 2;
  }
  for (const SpoolPage& page : SPOOL_PAGES) {
    const std::string path = std::string(argv[1]) + "/" + page.file;
    const std::vector<uint8_t> bytes = build_test_page(page);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();  // a failure may show only when the last bytes go out
    if (!out) {
      std::fprintf(stderr, "spoolgen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
