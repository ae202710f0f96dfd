// Page files for the tests of the run: a small page written under any name,
// and the names a folder holds. Header-only, as it needs the registered
// codecs that only the tests of the upper layers link.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/files/ImageFileFormat.h"
#include "support/SkewedPage.h"
#include "support/TestSupport.h"

namespace testing_support {

// A 24 x 16 colour page with one dark bar, BMP by content whatever its name.
inline void WriteBarPage(const std::filesystem::path& path) {
  TSkewedPage layout;
  layout.Width = 24;
  layout.Height = 16;
  layout.Bars = 1;
  layout.FirstBottom = 8;
  layout.Thickness = 1;
  layout.Margin = 2;
  layout.Format = imaging::fmtR8G8B8;
  imaging::TImageData page;
  ASSERT_TRUE(MakeSkewedPage(page, layout));
  const std::filesystem::path tmp = path.string() + ".tmp.bmp";
  ASSERT_TRUE(imaging::SaveImageFile(tmp.string(), page));
  std::filesystem::rename(tmp, path);
}

// The names in a folder, sorted; none when it does not exist.
inline std::vector<std::string> FolderNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
