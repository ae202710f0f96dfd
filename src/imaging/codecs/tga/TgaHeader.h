// Internal to the Targa codec: the 18-byte file header, the image types and
// the descriptor bits.
#pragma once

#include <cstdint>

namespace imaging::tga {

constexpr int32_t HeaderSize = 18;
// "TRUEVISION-XFILE." and a zero: the last 18 bytes of a version-2 file.
constexpr char FooterSignature[] = "TRUEVISION-XFILE.";
constexpr int32_t FooterSize = 26;

enum TImageType : uint8_t {
  itColorMapped = 1,
  itTrueColor = 2,
  itGray = 3,
  itRleColorMapped = 9,
  itRleTrueColor = 10,
  itRleGray = 11,
};

// Descriptor byte: low four bits count the alpha (attribute) bits; bit 4
// stores columns right to left, bit 5 rows top to bottom.
constexpr uint8_t AlphaBitsMask = 0x0F;
constexpr uint8_t RightToLeft = 0x10;
constexpr uint8_t TopToBottom = 0x20;

struct THeader {
  uint8_t IdLength = 0;
  uint8_t ColorMapType = 0;
  uint8_t ImageType = 0;
  uint16_t ColorMapFirst = 0;
  uint16_t ColorMapLength = 0;
  uint8_t ColorMapEntrySize = 0;
  uint16_t XOrigin = 0;
  uint16_t YOrigin = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint8_t PixelDepth = 0;
  uint8_t Descriptor = 0;

  void Parse(const uint8_t* b) {
    auto w = [b](int i) { return static_cast<uint16_t>(b[i] | (b[i + 1] << 8)); };
    IdLength = b[0];
    ColorMapType = b[1];
    ImageType = b[2];
    ColorMapFirst = w(3);
    ColorMapLength = w(5);
    ColorMapEntrySize = b[7];
    XOrigin = w(8);
    YOrigin = w(10);
    Width = w(12);
    Height = w(14);
    PixelDepth = b[16];
    Descriptor = b[17];
  }
  void Store(uint8_t* b) const {
    auto w = [b](int i, uint16_t v) {
      b[i] = static_cast<uint8_t>(v);
      b[i + 1] = static_cast<uint8_t>(v >> 8);
    };
    b[0] = IdLength;
    b[1] = ColorMapType;
    b[2] = ImageType;
    w(3, ColorMapFirst);
    w(5, ColorMapLength);
    b[7] = ColorMapEntrySize;
    w(8, XOrigin);
    w(10, YOrigin);
    w(12, Width);
    w(14, Height);
    b[16] = PixelDepth;
    b[17] = Descriptor;
  }
  bool IsRle() const { return ImageType >= itRleColorMapped; }
  uint8_t BaseType() const { return IsRle() ? ImageType - 8 : ImageType; }
};

// The header fields a reader can make sense of; the signature test of a
// format without a magic number.
inline bool IsPlausible(const THeader& h) {
  const uint8_t t = h.BaseType();
  if (h.ColorMapType > 1 || (t != itColorMapped && t != itTrueColor && t != itGray)) return false;
  if (h.ImageType != t && h.ImageType != t + 8) return false;
  if (h.Width == 0 || h.Height == 0 || (h.Descriptor & 0xC0) != 0) return false;
  if (h.ColorMapType == 1) {
    const uint8_t e = h.ColorMapEntrySize;
    if (e != 15 && e != 16 && e != 24 && e != 32) return false;
  }
  switch (t) {
    case itColorMapped:
      return h.ColorMapType == 1 && h.PixelDepth == 8;
    case itTrueColor:
      return h.PixelDepth == 15 || h.PixelDepth == 16 || h.PixelDepth == 24 || h.PixelDepth == 32;
    default:
      return h.PixelDepth == 8 || h.PixelDepth == 16;
  }
}

}  // namespace imaging::tga
