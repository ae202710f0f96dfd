// Test helpers for the GIF codec: a builder of small GIF files, loading and
// saving through the registered format, and pixel reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"
#include "imaging/files/ImageFileFormat.h"
#include "imaging/files/Metadata.h"
#include "support/TestSupport.h"

namespace gif_test {

// Colours are written 0xRRGGBB; tables are padded to a power of two.
class GifBuilder {
 public:
  GifBuilder& Header(int width, int height, const std::vector<uint32_t>& globalRgb, int background,
                     const char* version = "89a", int sizeBitsWithoutTable = 7);
  GifBuilder& Control(int disposal, int delay, int transparent = -1);
  GifBuilder& Loops(int count, const char* identifier = "NETSCAPE2.0");
  GifBuilder& Image(int left, int top, int width, int height, const std::vector<uint8_t>& pixels,
                    const std::vector<uint32_t>& localRgb = {}, bool interlaced = false);
  GifBuilder& Raw(const std::vector<uint8_t>& bytes);
  GifBuilder& Trailer() { return Raw({0x3B}); }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  void Word(int value);
  void Table(const std::vector<uint32_t>& rgb);
  std::vector<uint8_t> FBytes;
};

imaging::TImageFileFormat& GifFormat();

// Loads every image (or only the first); false when the format gives none.
// facts, when given, receives what the file says of its images.
bool LoadGif(const std::vector<uint8_t>& bytes, imaging::TDynImageDataArray& images,
             bool onlyFirst = false, imaging::TMetadata* facts = nullptr);
std::vector<uint8_t> SaveGif(const testing_support::SaveImages& images,
                             const imaging::TMetadata* facts = nullptr);

// Pixel of a 32-bit image as 0xAARRGGBB.
uint32_t Pixel(const imaging::TImageData& image, int x, int y);
std::vector<uint32_t> Pixels(const imaging::TImageData& image);

std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace gif_test
