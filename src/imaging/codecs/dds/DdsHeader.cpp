// Byte images of the DDS headers, the layout tables and the list of
// surfaces a texture of a given shape holds.
#include "imaging/codecs/dds/DdsHeader.h"

#include <algorithm>

namespace imaging::dds {
namespace {

// Little-endian read of four bytes, the same on any host byte order.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

// p must hold HeaderSize bytes starting after the magic. Words 0 to 24 are read, the reserved
// words up to byte 71 are skipped, the pixel format is read at 72 to 103 and the caps at 104 to
// 119.
void TDDSHeader::Read(const uint8_t* p) {
  Size = Get32(p);
  Flags = Get32(p + 4);
  Height = Get32(p + 8);
  Width = Get32(p + 12);
  PitchOrLinearSize = Get32(p + 16);
  Depth = Get32(p + 20);
  MipMapCount = Get32(p + 24);
  const uint8_t* f = p + 72;  // after 11 reserved words
  PixelFormat.Size = Get32(f);
  PixelFormat.Flags = Get32(f + 4);
  PixelFormat.FourCC = Get32(f + 8);
  PixelFormat.BitCount = Get32(f + 12);
  PixelFormat.RMask = Get32(f + 16);
  PixelFormat.GMask = Get32(f + 20);
  PixelFormat.BMask = Get32(f + 24);
  PixelFormat.AMask = Get32(f + 28);
  Caps = Get32(p + 104);
  Caps2 = Get32(p + 108);
  Caps3 = Get32(p + 112);
  Caps4 = Get32(p + 116);
}

void TDDSHeader::Write(uint8_t* p) const {
  // The zero fill first leaves the reserved words, and the last word after Caps4, zero.
  std::fill(p, p + HeaderSize, uint8_t(0));
  Put32(p, Size);
  Put32(p + 4, Flags);
  Put32(p + 8, Height);
  Put32(p + 12, Width);
  Put32(p + 16, PitchOrLinearSize);
  Put32(p + 20, Depth);
  Put32(p + 24, MipMapCount);
  uint8_t* f = p + 72;
  Put32(f, PixelFormat.Size);
  Put32(f + 4, PixelFormat.Flags);
  Put32(f + 8, PixelFormat.FourCC);
  Put32(f + 12, PixelFormat.BitCount);
  Put32(f + 16, PixelFormat.RMask);
  Put32(f + 20, PixelFormat.GMask);
  Put32(f + 24, PixelFormat.BMask);
  Put32(f + 28, PixelFormat.AMask);
  Put32(p + 104, Caps);
  Put32(p + 108, Caps2);
  Put32(p + 112, Caps3);
  Put32(p + 116, Caps4);
}

void TDX10Header::Read(const uint8_t* p) {
  DxgiFormat = Get32(p);
  Dimension = Get32(p + 4);
  MiscFlag = Get32(p + 8);
  ArraySize = Get32(p + 12);
  MiscFlags2 = Get32(p + 16);
}

// Each entry is one stored layout that a format holds byte for byte. LegacyLayout matches a file's
// flag kind, bit count and masks against these entries, and its DDS_* format set is built from
// them.
const TMaskLayout MaskLayouts[] = {
    {fmtA8R8G8B8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
    {fmtX8R8G8B8, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {fmtR8G8B8, DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {fmtR5G6B5, DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0},
    {fmtA1R5G5B5, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {fmtX1R5G5B5, DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0},
    {fmtA4R4G4B4, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {fmtX4R4G4B4, DDPF_RGB, 16, 0x0F00, 0x00F0, 0x000F, 0},
    {fmtR3G3B2, DDPF_RGB, 8, 0xE0, 0x1C, 0x03, 0},
    {fmtGray8, DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
    {fmtA8Gray8, DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    {fmtGray16, DDPF_LUMINANCE, 16, 0xFFFF, 0, 0, 0},
};
const int32_t MaskLayoutCount = int32_t(std::size(MaskLayouts));

// The reader scans this table in order, and the first code that matches wins.
const TFourCCLayout FourCCLayouts[] = {
    {fmtDXT1, FourCC('D', 'X', 'T', '1')},
    {fmtDXT3, FourCC('D', 'X', 'T', '3')},
    {fmtDXT5, FourCC('D', 'X', 'T', '5')},
    {fmtATI1N, FourCC('A', 'T', 'I', '1')},
    {fmtATI2N, FourCC('A', 'T', 'I', '2')},
    // Direct3D format numbers in the FourCC field.
    {fmtA16B16G16R16, 36},
    {fmtR16F, 111},
    {fmtA16B16G16R16F, 113},
    {fmtR32F, 114},
    {fmtA32B32G32R32F, 116},
};
const int32_t FourCCLayoutCount = int32_t(std::size(FourCCLayouts));

// Counts the halvings of the largest dimension, plus one. For 256 x 64 x 1, eight halvings give 9
// levels; for 5 x 3, 5 -> 2 -> 1 gives 3. Dimensions below 1 count as 1.
int32_t FullChainLength(int64_t width, int64_t height, int64_t depth) {
  int64_t largest = std::max({width, height, depth, int64_t(1)});
  int32_t levels = 1;
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

// Order is face, then level, then slice. For an 8 x 8 volume of depth 4 with 3 levels: 4 slices of
// 8 x 8, 2 of 4 x 4, then 1 of 2 x 2, giving 7 surfaces. Only volumes get more than one slice per
// level.
std::vector<TSurface> ListSurfaces(const TSurfacePlan& plan, int64_t limit) {
  std::vector<TSurface> surfaces;
  for (int32_t face = 0; face < plan.Faces; ++face)
    for (int32_t level = 0; level < plan.MipMaps; ++level) {
      // Each halving floors at 1: width 5 at level 3 gives 0, which becomes 1.
      const TSurface s{std::max(1, plan.Width >> level), std::max(1, plan.Height >> level)};
      const int32_t slices = plan.Volume ? std::max(1, plan.Depth >> level) : 1;
      for (int32_t i = 0; i < slices; ++i) {
        // The limit is checked before each push, so a limit of 1 yields only face 0's top surface,
        // and a limit of 0 or less yields none.
        if (int64_t(surfaces.size()) >= limit) return surfaces;
        surfaces.push_back(s);
      }
    }
  return surfaces;
}

}  // namespace imaging::dds
