// Helpers of the BMP tests: building small BMP files byte by byte, loading
// and saving through the registered codec in memory, and reading any loaded
// pixel back as 8-bit B, G, R, A (a plain reference independent of the
// conversion code).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"

namespace bmptest {

using Bytes = std::vector<uint8_t>;

struct BmpLayout {
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bpp = 24;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> palette;  // 0xAARRGGBB words, written as B, G, R, A (3 bytes for OS/2)
  std::vector<uint32_t> masks;    // R, G, B[, A]: in the header (>= 56) or after a 40-byte one
  Bytes pixels;                   // exactly as stored in the file
  int64_t offsetAdjust = 0;       // added to the computed pixel-data offset
};

Bytes MakeBmp(const BmpLayout& layout);

void Put16(Bytes& b, size_t at, uint32_t v);
void Put32(Bytes& b, size_t at, uint32_t v);
uint32_t Get16(const Bytes& b, size_t at);
uint32_t Get32(const Bytes& b, size_t at);

// Pixel (x, y) as 0xAARRGGBB for the formats the BMP codec produces.
uint32_t PixelArgb(const imaging::TImageData& image, int32_t x, int32_t y);

// Loads through the BMP codec from memory; raises like the codec does.
bool LoadBmp(const Bytes& file, imaging::TImageData& image);
// Saves image through the BMP codec into memory.
Bytes SaveBmp(const imaging::TImageData& image);

}  // namespace bmptest
