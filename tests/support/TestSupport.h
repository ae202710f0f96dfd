// Helpers shared by the tests: an owning image, a temporary folder, and the
// location of the third-party conformance data.
#pragma once

#include <filesystem>
#include <string>

#include "imaging/core/ImageData.h"

namespace testing_support {

// An image record that frees itself.
struct OwnedImage {
  imaging::TImageData img;
  OwnedImage() = default;
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage() { imaging::FreeImageData(img); }
  imaging::TImageData* operator->() { return &img; }
  imaging::TImageData& operator*() { return img; }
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

 private:
  std::filesystem::path FPath;
};

// ../shared/testdata beside the clone, or an empty path when it is absent.
std::filesystem::path TestDataDir();

// Sets LC_ALL for the current test and restores it on destruction.
class ScopedLocaleEnv {
 public:
  explicit ScopedLocaleEnv(const char* locale);
  ~ScopedLocaleEnv();

 private:
  std::string FOld;
  bool FHadOld;
};

}  // namespace testing_support
