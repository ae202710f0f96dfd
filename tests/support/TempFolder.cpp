// Test helpers: temporary folders and scoped environment variables.
#include "support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test {

TempFolder::TempFolder() {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern must end in exactly those six
  // letters.
  std::string tmpl = (std::filesystem::temp_directory_path() / "varn-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
  FPath = tmpl;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  std::filesystem::remove_all(FPath, ec);
}

void TempFolder::WriteFile(const std::string& name, const std::string& bytes) const {
  // Binary mode keeps bytes unchanged, and trunc replaces any earlier file of that name.
  std::ofstream out(FPath / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string TempFolder::ReadFile(const std::string& name) const {
  std::ifstream in(FPath / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

EnvScope::EnvScope(const char* name, const char* value) : FName(name) {
  // The old value is copied before setenv can change it; an empty FOld means the variable was
  // unset, and the destructor then unsets it again.
  if (const char* old = std::getenv(name)) FOld = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

EnvScope::~EnvScope() {
  // Restores the value saved by the constructor, or removes the variable if there was none.
  if (FOld)
    setenv(FName.c_str(), FOld->c_str(), 1);
  else
    unsetenv(FName.c_str());
}

}  // namespace test
