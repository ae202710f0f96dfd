// Helpers shared by the tests: images for a save, a temporary folder, and the
// location of the third-party conformance data.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "imaging/core/ImageData.h"

namespace testing_support {

// The images a test hands to a save helper: an array as it is, or a list
// {a, b} of images, copied into one, since a save takes one array.
class SaveImages {
 public:
  SaveImages(const imaging::TDynImageDataArray& images) : FSpan(images) {}
  SaveImages(std::initializer_list<std::reference_wrapper<const imaging::TImageData>> images) {
    for (const imaging::TImageData& image : images) FCopies.push_back(image.Clone());
    FSpan = FCopies;
  }
  SaveImages(const SaveImages&) = delete;
  SaveImages& operator=(const SaveImages&) = delete;
  operator imaging::TImageSpan() const { return FSpan; }
  size_t size() const { return FSpan.size(); }

 private:
  imaging::TDynImageDataArray FCopies;
  imaging::TImageSpan FSpan;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::string File(const std::string& name) const { return (FPath / name).string(); }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;

 private:
  std::filesystem::path FPath;
};

// Whole-file helpers for any path.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& path);

// ../shared/testdata beside the clone, or an empty path when it is absent.
std::filesystem::path TestDataDir();

// Sets an environment variable (or unsets it for a null value) for one
// scope and restores the old state afterwards.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value);
  ~EnvScope();
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

// LC_ALL for the current test.
class ScopedLocaleEnv : public EnvScope {
 public:
  explicit ScopedLocaleEnv(const char* locale) : EnvScope("LC_ALL", locale) {}
};

}  // namespace testing_support
