// Shared by the TIFF tests: loading through our codec and libtiff's own
// RGBA reading as an independent reference.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"

namespace tiff_test {

// Pages through our TIFF codec; false and the message when it raises.
bool LoadPages(const std::filesystem::path& file, imaging::TDynImageDataArray& pages,
               bool firstOnly, std::string* error = nullptr);

// libtiff's RGBA reading of the first page, rows from the top, one
// little-endian ABGR word per pixel (R in the low byte). Empty on failure.
struct TReference {
  uint32_t Width = 0, Height = 0;
  uint16_t Orientation = 1;
  bool Alpha = false;
  std::vector<uint32_t> Pixels;
};
bool ReadReference(const std::filesystem::path& file, TReference& ref);

}  // namespace tiff_test
