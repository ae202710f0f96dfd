// The in-memory image of the image layer: the image record, the closed list
// of pixel formats with their descriptions, the colour records, and the
// operations that create, copy, test, fill and free images.
#pragma once

#include <bitset>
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

// One image. A plain record: copying it by assignment moves ownership;
// only CopyImageData makes an independent copy. All zero = the empty image.
struct TImageData {
  int32_t Width = 0;
  int32_t Height = 0;
  TImageFormat Format = fmtUnknown;
  int32_t Size = 0;  // bytes at Bits
  uint8_t* Bits = nullptr;
  PPalette32 Palette = nullptr;
  void* Tag = nullptr;  // free for the caller, never copied
};

using TDynImageDataArray = std::vector<TImageData>;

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
  bool IsPassthrough = false;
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

// Format that fmtDefault stands for. Never changed by the system.
extern TImageFormat DefaultImageFormat;

// Brings the image layer up: format descriptions now; the file layer adds
// its own start-up on top. Safe to call more than once.
void InitImaging();

// Largest pixel block an image may have (Size is a 32-bit field).
constexpr int64_t MaxImageDataSize = INT32_MAX;

bool NewImageData(int32_t width, int32_t height, TImageFormat format, TImageData& image,
                  uint32_t fillColor = 0);
void FreeImageData(TImageData& image);
bool CopyImageData(const TImageData& image, TImageData& clone);
bool IsImageValid(const TImageData& image);
void FreeImageArray(TDynImageDataArray& images);
bool AreImagesValid(const TDynImageDataArray& images);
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

// Releases the image when it leaves scope unless Release() was called.
class ImageGuard {
 public:
  explicit ImageGuard(TImageData& image) : FImage(&image) {}
  ~ImageGuard() {
    if (FImage) FreeImageData(*FImage);
  }
  ImageGuard(const ImageGuard&) = delete;
  ImageGuard& operator=(const ImageGuard&) = delete;
  void Release() { FImage = nullptr; }

 private:
  TImageData* FImage;
};

// Owns a whole image array the same way.
class ImageArrayGuard {
 public:
  explicit ImageArrayGuard(TDynImageDataArray& images) : FImages(&images) {}
  ~ImageArrayGuard() {
    if (FImages) FreeImageArray(*FImages);
  }
  ImageArrayGuard(const ImageArrayGuard&) = delete;
  ImageArrayGuard& operator=(const ImageArrayGuard&) = delete;
  void Release() { FImages = nullptr; }

 private:
  TDynImageDataArray* FImages;
};

}  // namespace imaging
