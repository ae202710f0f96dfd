#include "support/TestSupport.h"

#include <cstdlib>
#include <random>

namespace testing_support {

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    FPath = base / ("varn-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(FPath)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

std::filesystem::path TestDataDir() {
#ifdef VARN_TESTDATA_DIR
  std::filesystem::path dir(VARN_TESTDATA_DIR);
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return dir;
#endif
  return {};
}

ScopedLocaleEnv::ScopedLocaleEnv(const char* locale) {
  const char* old = std::getenv("LC_ALL");
  FHadOld = old != nullptr;
  if (old) FOld = old;
  setenv("LC_ALL", locale, 1);
}

ScopedLocaleEnv::~ScopedLocaleEnv() {
  if (FHadOld)
    setenv("LC_ALL", FOld.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

}  // namespace testing_support
