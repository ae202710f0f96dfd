// Replays inputs through a fuzz target without libFuzzer: every file named
// on the command line, and every file under a folder named there, in name
// order. A folder that does not exist is reported and the run exits with 77
// (ctest's skip code), so missing third-party seeds skip instead of fail.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTarget.h"

namespace fs = std::filesystem;

namespace {

constexpr int SkipCode = 77;

std::vector<fs::path> InputsUnder(const fs::path& path) {
  std::vector<fs::path> files;
  if (fs::is_directory(path)) {
    for (const auto& entry : fs::recursive_directory_iterator(path))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  size_t replayed = 0;
  bool missing = false;
  for (int i = 1; i < argc; ++i) {
    const fs::path path(argv[i]);
    if (!fs::exists(path)) {
      std::printf("%s is absent; its inputs are skipped\n", argv[i]);
      missing = true;
      continue;
    }
    for (const fs::path& file : InputsUnder(path)) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  std::printf("%zu inputs replayed\n", replayed);
  return missing && replayed == 0 ? SkipCode : 0;
}
