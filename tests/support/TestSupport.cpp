/*
 * Gives tests a temporary folder that is deleted with its contents at scope end, whole-file byte
 * reads and writes that throw on failure, the conformance data folder, and a scoped environment
 * variable. TempDir makes its folder with mkdtemp on POSIX, and on Windows with random names tried
 * in turn. On Windows, local setenv and unsetenv wrappers over _putenv_s let EnvScope compile
 * unchanged. TempDir's file methods join the name to its folder and go through WriteBytes and
 * ReadBytes.
 */
#include "support/TestSupport.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testing_support {

#ifdef _WIN32
// The C runtime of Windows has neither mkdtemp nor setenv.
TempDir::TempDir() {
  std::random_device random;
  // create_directory returns false when the name already exists, so a collision just tries another
  // name; after 100 failures the constructor throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("varn-test-" + std::to_string(random() % 100000000));
    std::error_code ec;
    if (std::filesystem::create_directory(path, ec)) {
      FPath = path;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

namespace {
int setenv(const char* name, const char* value, int) {
  return _putenv_s(name, value);
}
int unsetenv(const char* name) {
  // An empty value makes _putenv_s remove the variable, which is how unset is done here.
  return _putenv_s(name, "");
}
}  // namespace
#else
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varn-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  FPath = pattern;
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

void TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
  WriteBytes(FPath / name, bytes);
}

std::string TempDir::ReadFile(const std::string& name) const {
  return ReadBytes(FPath / name);
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path TestDataDir() {
#ifdef VARN_TESTDATA_DIR
  std::filesystem::path dir(VARN_TESTDATA_DIR);
  std::error_code ec;
  // The error_code overload makes an unreadable path count as absent instead of throwing.
  if (std::filesystem::is_directory(dir, ec)) return dir;
#endif
  // Reached when the macro is not defined or names no folder; callers test for the empty path.
  return {};
}

EnvScope::EnvScope(const char* name, const char* value) : FName(name) {
  // The old value is copied before the change, since getenv's pointer may not survive setenv; an
  // empty FOld means the variable was unset.
  if (const char* old = std::getenv(name)) FOld = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

EnvScope::~EnvScope() {
  if (FOld)
    setenv(FName.c_str(), FOld->c_str(), 1);
  else
    unsetenv(FName.c_str());
}

}  // namespace testing_support
