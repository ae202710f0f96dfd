// The in-memory image of the image layer: the image record, the closed list
// of pixel formats with their descriptions, the colour records, and the
// operations that create, copy, test and fill images.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/Errors.h"

namespace imaging {

// Pixel-format ids (one byte each).
enum TImageFormat : uint8_t {
  fmtUnknown = 0,
  fmtDefault = 1,
  fmtIndex8 = 10,
  fmtGray8 = 40,
  fmtA8Gray8 = 41,
  fmtGray16 = 42,
  fmtGray32 = 43,
  fmtGray64 = 44,
  fmtA16Gray16 = 45,
  fmtX5R1G1B1 = 80,
  fmtR3G3B2 = 81,
  fmtR5G6B5 = 82,
  fmtA1R5G5B5 = 83,
  fmtA4R4G4B4 = 84,
  fmtX1R5G5B5 = 85,
  fmtX4R4G4B4 = 86,
  fmtR8G8B8 = 87,
  fmtA8R8G8B8 = 88,
  fmtX8R8G8B8 = 89,
  fmtR16G16B16 = 90,
  fmtA16R16G16B16 = 91,
  fmtB16G16R16 = 92,
  fmtA16B16G16R16 = 93,
  fmtR32F = 160,
  fmtA32R32G32B32F = 161,
  fmtA32B32G32R32F = 162,
  fmtR16F = 163,
  fmtA16R16G16B16F = 164,
  fmtA16B16G16R16F = 165,
  fmtR32G32B32F = 166,
  fmtB32G32R32F = 167,
  fmtDXT1 = 200,
  fmtDXT3 = 201,
  fmtDXT5 = 202,
  fmtBTC = 203,
  fmtATI1N = 204,
  fmtATI2N = 205,
  fmtBinary = 206,
};

// Every known format id, in table order.
extern const TImageFormat AllImageFormats[];
extern const int AllImageFormatCount;

// A set over all 256 ids.
using TImageFormats = std::bitset<256>;

#pragma pack(push, 1)
struct TColor24Rec {
  uint8_t B, G, R;
};

union TColor32Rec {
  struct {
    uint8_t B, G, R, A;
  };
  uint32_t Color;
  uint8_t Channels[4];
  TColor24Rec Color24Rec;
};

struct TColor16x4Rec {
  uint16_t B, G, R, A;
};

struct TColor96FPRec {
  float B, G, R;
};

union TColorFPRec {
  struct {
    float B, G, R, A;
  };
  float Channels[4];
  TColor96FPRec Color96Rec;
};
#pragma pack(pop)

static_assert(sizeof(TColor32Rec) == 4 && sizeof(TColorFPRec) == 16 && sizeof(TColor16x4Rec) == 8);

using TColor32RecArray = TColor32Rec[];
using PPalette32 = TColor32Rec*;

class TImageData;
namespace detail {
// Makes an image own blocks from AllocatePixels (PixelMemory.h); the one way
// a block allocated outside this file becomes an image's.
TImageData AdoptBlocks(int32_t width, int32_t height, TImageFormat format, int32_t size,
                       uint8_t* bits, PPalette32 palette);
}  // namespace detail

// One image, owning its pixel block and palette: it moves, and copies are
// made only by Clone(). The geometry is plain data that describes the block;
// the blocks themselves are reached through Bits() and Palette() and are
// released with the image. Empty (all zero) until NewImageData or a loader
// fills it, and again after it was moved from or Reset().
class TImageData {
 public:
  int32_t Width = 0;
  int32_t Height = 0;
  TImageFormat Format = fmtUnknown;
  int32_t Size = 0;  // bytes at Bits()

  TImageData() = default;
  ~TImageData() { Reset(); }
  TImageData(TImageData&& other) noexcept { Take(other); }
  TImageData& operator=(TImageData&& other) noexcept {
    if (this != &other) {
      Reset();
      Take(other);
    }
    return *this;
  }
  TImageData(const TImageData&) = delete;
  TImageData& operator=(const TImageData&) = delete;

  // Shallow const, as for an owning pointer: a const image still hands out
  // its block, it just cannot be given another one.
  uint8_t* Bits() const { return FBits; }
  PPalette32 Palette() const { return FPalette; }

  // An independent copy; the empty image for an invalid one.
  TImageData Clone() const;
  // Releases the blocks and returns to empty.
  void Reset() noexcept;

 private:
  friend TImageData detail::AdoptBlocks(int32_t, int32_t, TImageFormat, int32_t, uint8_t*,
                                        PPalette32);
  void Take(TImageData& other) noexcept;

  uint8_t* FBits = nullptr;
  PPalette32 FPalette = nullptr;
};

using TDynImageDataArray = std::vector<TImageData>;
// Images handed to a read-only operation such as a save: a whole array, or
// one image as TImageSpan(&image, 1). Our own rather than std::span: the PDF
// sources that include this header build as C++17 under clang.
class TImageSpan {
 public:
  TImageSpan() = default;
  TImageSpan(const TImageData* first, size_t count) : FFirst(first), FCount(count) {}
  TImageSpan(const TDynImageDataArray& images) : FFirst(images.data()), FCount(images.size()) {}
  const TImageData* begin() const { return FFirst; }
  const TImageData* end() const { return FFirst + FCount; }
  const TImageData& operator[](size_t index) const { return FFirst[index]; }
  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }

 private:
  const TImageData* FFirst = nullptr;
  size_t FCount = 0;
};

// Bit layout of the packed formats, channels packed from the top: A, R, G, B.
struct TPixelFormatInfo {
  uint8_t ABitCount, RBitCount, GBitCount, BBitCount;
  uint32_t ABitMask, RBitMask, GBitMask, BBitMask;
  uint8_t AShift, RShift, GShift, BShift;
  uint8_t ARecDiv, RRecDiv, GRecDiv, BRecDiv;
};

struct TImageFormatInfo;
using TFormatGetPixelsSizeFunc = int64_t (*)(TImageFormat format, int32_t width, int32_t height);
using TFormatCheckDimensionsProc = void (*)(TImageFormat format, int32_t& width, int32_t& height);
using TGetPixel32Func = TColor32Rec (*)(const uint8_t* bits, const TImageFormatInfo* info,
                                        const TColor32Rec* palette);
using TGetPixelFPFunc = TColorFPRec (*)(const uint8_t* bits, const TImageFormatInfo* info,
                                        const TColor32Rec* palette);
using TSetPixel32Proc = void (*)(uint8_t* bits, const TImageFormatInfo* info,
                                 const TColor32Rec* palette, const TColor32Rec& color);
using TSetPixelFPProc = void (*)(uint8_t* bits, const TImageFormatInfo* info,
                                 const TColor32Rec* palette, const TColorFPRec& color);

// Description of one pixel format.
struct TImageFormatInfo {
  TImageFormat Format = fmtUnknown;
  char Name[16] = {};
  int32_t BytesPerPixel = 0;
  int32_t ChannelCount = 0;
  int32_t PaletteEntries = 0;
  bool HasGrayChannel = false;
  bool HasAlphaChannel = false;
  bool IsFloatingPoint = false;
  bool UsePixelFormat = false;
  bool IsRBSwapped = false;
  TImageFormat RBSwapFormat = fmtUnknown;
  bool IsIndexed = false;
  bool IsSpecial = false;
  const TPixelFormatInfo* PixelFormat = nullptr;
  TFormatGetPixelsSizeFunc GetPixelsSize = nullptr;
  TFormatCheckDimensionsProc CheckDimensions = nullptr;
  TGetPixel32Func GetPixel32 = nullptr;
  TGetPixelFPFunc GetPixelFP = nullptr;
  TSetPixel32Proc SetPixel32 = nullptr;
  TSetPixelFPProc SetPixelFP = nullptr;
  TImageFormat SpecialNearestFormat = fmtUnknown;
};

// Descriptions indexed by id; null for ids without a format. Filled once by
// InitFormatInfos (called by InitImaging at start-up, before any image).
extern const TImageFormatInfo* FormatInfoTable[256];
void InitFormatInfos();

// Format that fmtDefault stands for.
constexpr TImageFormat DefaultImageFormat = fmtA8R8G8B8;

// Brings the image layer up: format descriptions now; the file layer adds
// its own start-up on top. Safe to call more than once.
void InitImaging();

// Largest pixel block an image may have (Size is a 32-bit field).
constexpr int64_t MaxImageDataSize = INT32_MAX;

// Replaces image with a new one filled with fillColor ($00BBGGRR); false
// (and the empty image) for dimensions or a format it cannot make.
bool NewImageData(int32_t width, int32_t height, TImageFormat format, TImageData& image,
                  uint32_t fillColor = 0);
bool IsImageValid(const TImageData& image);
// clone := an independent copy of image; false (clone untouched) when image
// is not valid.
bool CopyImageData(const TImageData& image, TImageData& clone);
bool AreImagesValid(TImageSpan images);
// Bytes of pixel data, computed in 64 bits; 0 for an unknown format.
int64_t PixelDataSize(TImageFormat format, int32_t width, int32_t height);
bool LookupFormatInfo(TImageFormat format, TImageFormatInfo& info);
// Description of a known format (fmtDefault resolved), or null.
const TImageFormatInfo* GetFormatInfo(TImageFormat format);
std::string PixelFormatName(TImageFormat format);
std::string DescribeImage(const TImageData& image);
bool FillImageRect(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height,
                   const void* fillPixel);
void MakeGrayPalette(PPalette32 palette, int32_t entries);
void MakeBitLayoutPalette(PPalette32 palette, int32_t entries, uint8_t rBits, uint8_t gBits,
                          uint8_t bBits, uint8_t alpha = 255);
int32_t NearestPaletteIndex(const TColor32Rec* palette, int32_t entries, TColor32Rec color);

}  // namespace imaging
