// Helpers of the BMP tests (see BmpTestSupport.h).
#include "BmpTestSupport.h"

#include <stdexcept>

#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"

namespace bmptest {

using namespace imaging;

// Stores the low 16 bits of v little-endian, low byte first, at at and at+1. The caller must have
// sized b so that both bytes exist, since operator[] does no bounds check.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Writes the 32-bit value as two little-endian halves, the low half first, so the whole word is
// little-endian as BMP headers require.
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}
// Reads a little-endian 16-bit value. The bytes are promoted to int before the shift, so b[at + 1]
// << 8 cannot lose bits.
uint32_t Get16(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8);
}
uint32_t Get32(const Bytes& b, size_t at) {
  return Get16(b, at) | (Get16(b, at + 2) << 16);
}

// Lays out a 14-byte file header, an info header of headerSize bytes, 12 mask bytes when a 40-byte
// header carries masks, then the palette, then the pixels. A header size of 12 selects the OS/2
// layout, which has 16-bit width and height and 3-byte palette entries. For the default 1x1 24-bit
// layout with no palette, the pixel offset comes out as 14 + 40 = 54.
Bytes MakeBmp(const BmpLayout& s) {
  const bool os2 = s.headerSize == 12;
  const size_t entry = os2 ? 3 : 4;
  const bool masksAfter = s.headerSize == 40 && !s.masks.empty();
  // The buffer is zero-filled, so every header field not written below (resolution, important
  // colours, unused mask slots) reads as 0.
  Bytes b(14 + s.headerSize + (masksAfter ? 12 : 0), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 14, s.headerSize);
  if (os2) {
    Put16(b, 18, static_cast<uint32_t>(s.width));
    Put16(b, 20, static_cast<uint32_t>(s.height));
    Put16(b, 22, 1);
    Put16(b, 24, s.bpp);
  } else {
    Put32(b, 18, static_cast<uint32_t>(s.width));
    Put32(b, 22, static_cast<uint32_t>(s.height));
    Put16(b, 26, 1);
    Put16(b, 28, s.bpp);
    Put32(b, 30, s.compression);
    // The image-size field is taken from the stored pixel bytes as given, padding or RLE codes
    // included.
    Put32(b, 34, static_cast<uint32_t>(s.pixels.size()));
    Put32(b, 46, s.colorsUsed);
    // Masks start at file offset 54. In a long header only the masks that fit inside headerSize
    // are written: a 52-byte header keeps R, G and B, and a 56-byte header keeps all four. With a
    // 40-byte header, masks go into the 12 extra bytes that follow it.
    for (size_t i = 0; i < s.masks.size(); ++i)
      if (masksAfter || 40 + i * 4 + 4 <= s.headerSize) Put32(b, 14 + 40 + i * 4, s.masks[i]);
  }
  for (uint32_t c : s.palette) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c >> 16));
    if (entry == 4) b.push_back(static_cast<uint8_t>(c >> 24));
  }
  // The pixel offset is taken after the palette and before the pixels are appended; offsetAdjust
  // lets a test point it before or past the real pixel data.
  Put32(b, 10, static_cast<uint32_t>(static_cast<int64_t>(b.size()) + s.offsetAdjust));
  b.insert(b.end(), s.pixels.begin(), s.pixels.end());
  // The total size field is written last, once the pixels are in, so it counts every byte of the
  // file.
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

namespace {

// Expands a value of the given bit width to 0..255 with rounding. For 5 bits, 16 gives (16*255 +
// 15) / 31 = 132, and 31 gives 255.
uint8_t Scale(uint32_t v, int bits) {
  const uint32_t max = (1u << bits) - 1;
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Registers the codecs before every lookup and throws when no BMP codec answers to the extension.
TImageFileFormat& Bmp() {
  InitImageFiles();
  TImageFileFormat* f = FindFormatByExtension("bmp");
  if (!f) throw std::runtime_error("the BMP codec is not registered");
  return *f;
}

}  // namespace

// Assumes tightly packed rows with no row padding; the offset is computed in 64 bits so that large
// images do not overflow int32.
uint32_t PixelArgb(const TImageData& image, int32_t x, int32_t y) {
  const TImageFormatInfo* info = GetFormatInfo(image.Format);
  const uint8_t* p =
      image.Bits() + (static_cast<int64_t>(y) * image.Width + x) * info->BytesPerPixel;
  // The little-endian 16-bit word of the pixel; for 1-byte formats only p[0] is used.
  const uint32_t w16 = p[0] | (info->BytesPerPixel > 1 ? p[1] << 8 : 0);
  switch (image.Format) {
    case fmtIndex8:
      return image.Palette()[p[0]].Color;
    case fmtGray8:
      return Argb(255, p[0], p[0], p[0]);
    case fmtR8G8B8:
      return Argb(255, p[2], p[1], p[0]);
    case fmtX8R8G8B8:
      return Argb(255, p[2], p[1], p[0]);
    case fmtA8R8G8B8:
      return Argb(p[3], p[2], p[1], p[0]);
    case fmtR5G6B5:
      return Argb(255, Scale(w16 >> 11, 5), Scale((w16 >> 5) & 63, 6), Scale(w16 & 31, 5));
    case fmtX1R5G5B5:
    case fmtA1R5G5B5:
      // The X1 variant is always opaque; the A1 variant takes its alpha from bit 15, as either 255
      // or 0.
      return Argb(image.Format == fmtX1R5G5B5 || (w16 & 0x8000) ? 255 : 0,
                  Scale((w16 >> 10) & 31, 5), Scale((w16 >> 5) & 31, 5), Scale(w16 & 31, 5));
    case fmtX4R4G4B4:
    case fmtA4R4G4B4:
      return Argb(image.Format == fmtX4R4G4B4 ? 255 : Scale(w16 >> 12, 4),
                  Scale((w16 >> 8) & 15, 4), Scale((w16 >> 4) & 15, 4), Scale(w16 & 15, 4));
    default:
      throw std::runtime_error("unexpected pixel format " + PixelFormatName(image.Format));
  }
}

// Asks the codec for the first image only, moves it into image, and leaves an empty image in the
// array's slot.
bool LoadBmp(const Bytes& file, TImageData& image) {
  TDynImageDataArray images;
  if (!Bmp().LoadFromMemory(file.data(), static_cast<int64_t>(file.size()), images, true))
    return false;
  image.Reset();
  image = std::move(images.front());
  images.front() = TImageData{};
  return true;
}

Bytes SaveBmp(const TImageData& image) {
  // Reserves twice the raw image size plus per-row and fixed slack. SaveToMemory then shrinks size
  // to the bytes it actually wrote.
  Bytes out(static_cast<size_t>(image.Size) * 2 + 64 * image.Height + 4096);
  int64_t size = static_cast<int64_t>(out.size());
  if (!Bmp().SaveToMemory(out.data(), size, image))
    throw std::runtime_error("the BMP codec refused the image");
  out.resize(static_cast<size_t>(size));
  return out;
}

}  // namespace bmptest
