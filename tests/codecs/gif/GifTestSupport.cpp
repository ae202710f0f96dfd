// Test helpers for the GIF codec.
#include "GifTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/gif/GifLzw.h"

namespace gif_test {

using namespace imaging;

// Writes 16 bits low byte first. For example, 300 becomes 0x2C, 0x01, and anything above 0xFFFF
// loses its high bits.
void GifBuilder::Word(int value) {
  FBytes.push_back(uint8_t(value & 0xFF));
  FBytes.push_back(uint8_t((value >> 8) & 0xFF));
}

// Pads to a power of two of at least 2 entries, with the extra entries black. For example, 3
// colours are written as 4 entries of R, G, B bytes.
void GifBuilder::Table(const std::vector<uint32_t>& rgb) {
  size_t entries = 2;
  while (entries < rgb.size()) entries *= 2;
  for (size_t i = 0; i < entries; ++i) {
    const uint32_t c = i < rgb.size() ? rgb[i] : 0;
    FBytes.insert(FBytes.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  }
}

// Returns the smallest bits for which 2 << bits covers entries, so the size field matches Table's
// padding: 1 gives 0 (2 entries), 3 gives 1 (4 entries), and 256 gives 7.
static int SizeBits(size_t entries) {
  int bits = 0;
  while ((size_t(2) << bits) < entries) ++bits;
  return bits;
}

// The packed byte sets a colour resolution of 7, plus the table flag when a global table follows.
// Without a table, the caller's size bits are written as they are, so a test can declare a table
// size with no table. The zero byte is the aspect ratio.
GifBuilder& GifBuilder::Header(int width, int height, const std::vector<uint32_t>& globalRgb,
                               int background, const char* version, int sizeBitsWithoutTable) {
  FBytes.insert(FBytes.end(), {'G', 'I', 'F'});
  FBytes.insert(FBytes.end(), version, version + 3);
  Word(width);
  Word(height);
  if (globalRgb.empty()) {
    FBytes.push_back(uint8_t(0x70 | sizeBitsWithoutTable));
  } else {
    FBytes.push_back(uint8_t(0xF0 | SizeBits(globalRgb.size())));
  }
  FBytes.push_back(uint8_t(background));
  FBytes.push_back(0);
  if (!globalRgb.empty()) Table(globalRgb);
  return *this;
}

GifBuilder& GifBuilder::Control(int disposal, int delay, int transparent) {
  FBytes.insert(FBytes.end(), {0x21, 0xF9, 4});
  // Disposal fills bits 2 to 4, and bit 0 marks transparency. When transparent is -1, the flag
  // stays clear and index 0 is written.
  FBytes.push_back(uint8_t((disposal << 2) | (transparent >= 0 ? 1 : 0)));
  Word(delay);
  FBytes.push_back(uint8_t(transparent >= 0 ? transparent : 0));
  FBytes.push_back(0);
  return *this;
}

GifBuilder& GifBuilder::Loops(int count, const char* identifier) {
  // The identifier is copied as exactly 11 bytes with no terminator. It is followed by one 3-byte
  // sub-block, holding 1 and the loop count, and then a zero terminator.
  FBytes.insert(FBytes.end(), {0x21, 0xFF, 11});
  FBytes.insert(FBytes.end(), identifier, identifier + 11);
  FBytes.insert(FBytes.end(), {3, 1});
  Word(count);
  FBytes.push_back(0);
  return *this;
}

GifBuilder& GifBuilder::Image(int left, int top, int width, int height,
                              const std::vector<uint8_t>& pixels,
                              const std::vector<uint32_t>& localRgb, bool interlaced) {
  FBytes.push_back(0x2C);
  Word(left);
  Word(top);
  Word(width);
  Word(height);
  // 0x40 marks interlacing. 0x80 plus the size bits marks a local table, which is written right
  // after this byte.
  uint8_t packed = interlaced ? 0x40 : 0;
  if (!localRgb.empty()) packed |= uint8_t(0x80 | SizeBits(localRgb.size()));
  FBytes.push_back(packed);
  if (!localRgb.empty()) Table(localRgb);
  // The pixels are given in display order; an interlaced image stores its rows
  // in pass order, which our encoder follows when told so.
  GifLzwEncode(pixels.data(), width, height, 8, interlaced, FBytes);
  return *this;
}

GifBuilder& GifBuilder::Raw(const std::vector<uint8_t>& bytes) {
  FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
  return *this;
}

TImageFileFormat& GifFormat() {
  InitImageFiles();
  TImageFileFormat* format = FindFormatByExtension("gif");
  // Throwing here makes a missing registration fail every GIF test clearly, rather than
  // dereferencing null.
  if (!format) throw std::runtime_error("GIF format is not registered");
  return *format;
}

bool LoadGif(const std::vector<uint8_t>& bytes, TDynImageDataArray& images, bool onlyFirst,
             TMetadata* facts) {
  return GifFormat().LoadFromMemory(bytes.data(), int64_t(bytes.size()), images, onlyFirst, facts);
}

std::vector<uint8_t> SaveGif(const testing_support::SaveImages& images, const TMetadata* facts) {
  // The capacity estimate is 1 KiB plus twice each image's Size plus 2 KiB per image. size goes in
  // as the capacity and, after a successful save, gives the length to cut the buffer to. A failed
  // save returns an empty vector.
  int64_t capacity = 1024;
  for (const TImageData& image : TImageSpan(images)) capacity += int64_t(image.Size) * 2 + 2048;
  std::vector<uint8_t> buffer(size_t(capacity), 0);
  int64_t size = capacity;
  if (!GifFormat().SaveToMemory(buffer.data(), size, images, false, {}, facts)) return {};
  buffer.resize(size_t(size));
  return buffer;
}

uint32_t Pixel(const TImageData& image, int x, int y) {
  // The image is read as tightly packed 32-bit pixels, row y starting at y * Width. The channel
  // fields are reordered into 0xAARRGGBB whatever their order in memory.
  const TColor32Rec* p =
      reinterpret_cast<const TColor32Rec*>(image.Bits()) + size_t(y) * image.Width + x;
  return (uint32_t(p->A) << 24) | (uint32_t(p->R) << 16) | (uint32_t(p->G) << 8) | p->B;
}

std::vector<uint32_t> Pixels(const TImageData& image) {
  std::vector<uint32_t> out;
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) out.push_back(Pixel(image, x, y));
  return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace gif_test
