// Small inline image fixtures for pixel-level tests: an image built from
// raw bytes, and its bytes read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/core/ImageData.h"
#include "support/TestSupport.h"

namespace testing_support {

// Fills img with a width x height image of format whose pixel block is
// exactly bytes (asserted to be the right size).
inline void MakeImage(imaging::TImageData& img, imaging::TImageFormat format, int32_t width,
                      int32_t height, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(imaging::NewImageData(width, height, format, img));
  ASSERT_EQ(static_cast<size_t>(img.Size), bytes.size());
  std::memcpy(img.Bits(), bytes.data(), bytes.size());
}

inline std::vector<uint8_t> Bytes(const imaging::TImageData& img) {
  return std::vector<uint8_t>(img.Bits(), img.Bits() + img.Size);
}

inline imaging::TColor32Rec Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  imaging::TColor32Rec c;
  c.B = b;
  c.G = g;
  c.R = r;
  c.A = a;
  return c;
}

}  // namespace testing_support
