// Internal to the BMP codec: the file and info header records, their
// little-endian byte forms, and the constants of the format.
#pragma once

#include <cstdint>
#include <cstring>

namespace imaging::bmp {

constexpr int32_t FileHeaderSize = 14;
// Version-4 layout; longer headers (version 5) are read only this far.
constexpr int32_t InfoHeaderRecordSize = 108;
constexpr int32_t Os2HeaderSize = 12;
constexpr int32_t Win3HeaderSize = 40;

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

// 2835 pixels per metre = 72 dots per inch, written into every saved file.
constexpr int32_t DefaultPixelsPerMetre = 2835;

inline uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

struct TBitmapFileHeader {
  uint16_t Type = 0;  // "BM"
  uint32_t Size = 0;
  uint16_t Reserved1 = 0;
  uint16_t Reserved2 = 0;
  uint32_t Offset = 0;  // of the pixel data, from the start of this header

  void Parse(const uint8_t* b) {
    Type = Get16(b);
    Size = Get32(b + 2);
    Reserved1 = Get16(b + 6);
    Reserved2 = Get16(b + 8);
    Offset = Get32(b + 10);
  }
  void Store(uint8_t* b) const {
    Put16(b, Type);
    Put32(b + 2, Size);
    Put16(b + 6, Reserved1);
    Put16(b + 8, Reserved2);
    Put32(b + 10, Offset);
  }
};

struct TBitmapInfoHeader {
  uint32_t Size = 0;
  int32_t Width = 0;
  int32_t Height = 0;  // negative: rows stored top row first
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t SizeImage = 0;
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  uint32_t ClrUsed = 0;
  uint32_t ClrImportant = 0;
  uint32_t RedMask = 0;
  uint32_t GreenMask = 0;
  uint32_t BlueMask = 0;
  uint32_t AlphaMask = 0;
  uint8_t ColorSpace[InfoHeaderRecordSize - 56] = {};  // type, end points, gammas

  // b holds InfoHeaderRecordSize bytes (zero where the file had none).
  void Parse(const uint8_t* b) {
    Size = Get32(b);
    Width = static_cast<int32_t>(Get32(b + 4));
    Height = static_cast<int32_t>(Get32(b + 8));
    Planes = Get16(b + 12);
    BitCount = Get16(b + 14);
    Compression = Get32(b + 16);
    SizeImage = Get32(b + 20);
    XPelsPerMeter = static_cast<int32_t>(Get32(b + 24));
    YPelsPerMeter = static_cast<int32_t>(Get32(b + 28));
    ClrUsed = Get32(b + 32);
    ClrImportant = Get32(b + 36);
    RedMask = Get32(b + 40);
    GreenMask = Get32(b + 44);
    BlueMask = Get32(b + 48);
    AlphaMask = Get32(b + 52);
    std::memcpy(ColorSpace, b + 56, sizeof ColorSpace);
  }
  void Store(uint8_t* b) const {
    Put32(b, Size);
    Put32(b + 4, static_cast<uint32_t>(Width));
    Put32(b + 8, static_cast<uint32_t>(Height));
    Put16(b + 12, Planes);
    Put16(b + 14, BitCount);
    Put32(b + 16, Compression);
    Put32(b + 20, SizeImage);
    Put32(b + 24, static_cast<uint32_t>(XPelsPerMeter));
    Put32(b + 28, static_cast<uint32_t>(YPelsPerMeter));
    Put32(b + 32, ClrUsed);
    Put32(b + 36, ClrImportant);
    Put32(b + 40, RedMask);
    Put32(b + 44, GreenMask);
    Put32(b + 48, BlueMask);
    Put32(b + 52, AlphaMask);
    std::memcpy(b + 56, ColorSpace, sizeof ColorSpace);
  }
};

// File row: whole 32-bit words per row.
inline int64_t FileRowBytes(int64_t width, int32_t bitsPerPixel) {
  return ((width * bitsPerPixel + 31) / 32) * 4;
}

}  // namespace imaging::bmp
