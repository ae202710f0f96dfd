// Test helpers: a temporary folder removed with its contents at the end of
// the test, and an environment variable set for one scope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // Full path of a name inside the folder, as text.
  std::string File(const std::string& name) const { return (FPath / name).string(); }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;

 private:
  std::filesystem::path FPath;
};

class EnvScope {
 public:
  EnvScope(const char* name, const char* value);  // null value unsets
  ~EnvScope();
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

}  // namespace test
