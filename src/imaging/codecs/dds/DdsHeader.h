// The DDS file header (with its optional DX10 extension), its flag values,
// the table of pixel layouts shared by the reader and the writer, and the
// arrangement of surfaces (faces, mipmap levels, volume slices) in a file.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/ImageData.h"

namespace imaging::dds {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t Magic = FourCC('D', 'D', 'S', ' ');
constexpr int32_t HeaderSize = 124;  // after the magic
constexpr int32_t PixelFormatSize = 32;
constexpr int32_t DX10HeaderSize = 20;

// Header flags.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000,
                   DDSD_DEPTH = 0x800000;
// Pixel-format flags.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4,
                   DDPF_PALETTEINDEXED4 = 0x8, DDPF_PALETTEINDEXED8 = 0x20, DDPF_RGB = 0x40,
                   DDPF_YUV = 0x200, DDPF_LUMINANCE = 0x20000, DDPF_BUMPDUDV = 0x80000;
// Caps.
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_CUBEMAP_POSITIVEX = 0x400,
                   DDSCAPS2_VOLUME = 0x200000;
// The six face bits follow +X in the order +X, -X, +Y, -Y, +Z, -Z.
constexpr uint32_t CubeFaceBit(int32_t face) {
  return DDSCAPS2_CUBEMAP_POSITIVEX << face;
}
constexpr uint32_t AllCubeFaces = 0xFC00;
// DX10 extension.
constexpr uint32_t DX10_DIMENSION_TEXTURE3D = 4;
constexpr uint32_t DX10_MISC_TEXTURECUBE = 0x4;

struct TDDSPixelFormat {
  uint32_t Size = PixelFormatSize;
  uint32_t Flags = 0;
  uint32_t FourCC = 0;
  uint32_t BitCount = 0;
  uint32_t RMask = 0, GMask = 0, BMask = 0, AMask = 0;
};

struct TDDSHeader {
  uint32_t Size = HeaderSize;
  uint32_t Flags = 0;
  uint32_t Height = 0;
  uint32_t Width = 0;
  uint32_t PitchOrLinearSize = 0;
  uint32_t Depth = 0;
  uint32_t MipMapCount = 0;
  TDDSPixelFormat PixelFormat;
  uint32_t Caps = 0, Caps2 = 0, Caps3 = 0, Caps4 = 0;
  // Byte image of the header as stored (little-endian), without the magic.
  void Read(const uint8_t* p);
  void Write(uint8_t* p) const;
};

struct TDX10Header {
  uint32_t DxgiFormat = 0;
  uint32_t Dimension = 0;
  uint32_t MiscFlag = 0;
  uint32_t ArraySize = 0;
  uint32_t MiscFlags2 = 0;
  void Read(const uint8_t* p);
};

// A stored pixel layout given by bit masks that one of our formats holds
// byte for byte.
struct TMaskLayout {
  TImageFormat Format;
  uint32_t Flags;
  uint32_t BitCount;
  uint32_t R, G, B, A;
};
extern const TMaskLayout MaskLayouts[];
extern const int32_t MaskLayoutCount;

// Formats stored by a FourCC code: the block formats and the Direct3D
// numbered formats of 16-bit and floating-point channels.
struct TFourCCLayout {
  TImageFormat Format;
  uint32_t Code;
};
extern const TFourCCLayout FourCCLayouts[];
extern const int32_t FourCCLayoutCount;

// Surfaces of a file, in file order: for every face (or array element), its
// mipmap levels, each level of a volume with its slices (halved per level).
struct TSurface {
  int32_t Width, Height;
};
struct TSurfacePlan {
  int32_t Width = 0, Height = 0, Depth = 1;
  int32_t Faces = 1;  // cube faces times array elements, 1 for a plain texture
  int32_t MipMaps = 1;
  bool Volume = false;
};
// Number of mipmap levels down to 1 x 1 (x 1).
int32_t FullChainLength(int64_t width, int64_t height, int64_t depth);
// Every surface of the plan, in order; at most limit entries (the caller
// checks that the file holds them all).
std::vector<TSurface> ListSurfaces(const TSurfacePlan& plan, int64_t limit);

}  // namespace imaging::dds
