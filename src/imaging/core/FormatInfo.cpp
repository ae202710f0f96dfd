// The closed list of pixel formats and their descriptions. The table is
// built once at start-up; afterwards it is only read.
#include <cstring>
#include <limits>
#include <mutex>

#include "imaging/core/ImageData.h"
#include "imaging/core/PixelSlots.h"

namespace imaging {

// Indexed by the format's value. An entry is null for any format absent from Rows. BuildTable
// alone fills it, and the fmtDefault slot shares the A8R8G8B8 entry.
const TImageFormatInfo* FormatInfoTable[256] = {};

namespace {

// Widened to 64 bits before adding, so INT32_MAX does not overflow. Examples: 5 becomes 8, and 8
// stays 8.
int64_t RoundUp4(int32_t n) {
  return (static_cast<int64_t>(n) + 3) & ~int64_t{3};
}

// Width times height times BytesPerPixel; a 3 x 2 R8G8B8 image needs 18 bytes. An empty table slot
// gives 0, which IsImageValid rejects.
int64_t DirectPixelsSize(TImageFormat format, int32_t width, int32_t height) {
  const TImageFormatInfo* info = FormatInfoTable[format];
  if (!info) return 0;
  // Two 32-bit sides cannot overflow the area, but the bytes can: a size
  // past every limit saturates so callers still refuse it.
  const int64_t area = static_cast<int64_t>(width) * height;
  if (info->BytesPerPixel > 0 && area > std::numeric_limits<int64_t>::max() / info->BytesPerPixel)
    return std::numeric_limits<int64_t>::max();
  return area * info->BytesPerPixel;
}

void KeepDimensions(TImageFormat, int32_t&, int32_t&) {}

// Both sides are padded to whole 4 x 4 blocks. DXT1 and ATI1N spend 8 bytes per block (16 pixels /
// 2), DXT3, DXT5 and ATI2N 16, and BTC 4. Example: a 5 x 3 DXT1 image pads to 8 x 4 = 32, giving
// 16 bytes, which is two blocks. Any other format gives 0.
int64_t BlockPixelsSize(TImageFormat format, int32_t width, int32_t height) {
  const int64_t area = RoundUp4(width) * RoundUp4(height);
  switch (format) {
    case fmtDXT1:
    case fmtATI1N:
      return area / 2;
    case fmtDXT3:
    case fmtDXT5:
    case fmtATI2N:
      return area;
    case fmtBTC:
      return area / 4;
    default:
      return 0;
  }
}

// The padded sides are what NewImageData stores, so a requested 5 x 3 DXT1 image reports 8 x 4.
void BlockDimensions(TImageFormat, int32_t& width, int32_t& height) {
  width = static_cast<int32_t>(RoundUp4(width));
  height = static_cast<int32_t>(RoundUp4(height));
}

// One bit per pixel, with each row rounded up to whole bytes: 10 x 3 gives 2 bytes per row, so 6
// bytes.
int64_t BinaryPixelsSize(TImageFormat, int32_t width, int32_t height) {
  return static_cast<int64_t>(height) * ((static_cast<int64_t>(width) + 7) / 8);
}

// Combined per row of Rows; BuildTable turns each bit into one boolean field of TImageFormatInfo.
enum Flag : unsigned {
  Grey = 1,
  Alpha = 2,
  Float = 4,
  Packed = 8,
  Swapped = 16,
  Indexed = 32,
  Block = 64,
};

// bpp is 0 for block formats, whose size comes only from GetPixelsSize. palette is the entry
// count, swapPartner is the format with R and B exchanged, and nearest is the plain format a block
// format stands in for.
struct Row {
  TImageFormat format;
  const char* name;
  int32_t bpp, channels, palette;
  unsigned flags;
  TImageFormat swapPartner, nearest;
  uint8_t a, r, g, b;  // bit counts of packed formats
};

// clang-format off
const Row Rows[] = {
  {fmtIndex8, "Index8", 1, 1, 256, Alpha | Indexed, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtGray8, "Gray8", 1, 1, 0, Grey, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtA8Gray8, "A8Gray8", 2, 2, 0, Grey | Alpha, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtGray16, "Gray16", 2, 1, 0, Grey, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtGray32, "Gray32", 4, 1, 0, Grey, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtGray64, "Gray64", 8, 1, 0, Grey, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtA16Gray16, "A16Gray16", 4, 2, 0, Grey | Alpha, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtX5R1G1B1, "X5R1G1B1", 1, 3, 0, Packed, fmtUnknown, fmtUnknown, 0, 1, 1, 1},
  {fmtR3G3B2, "R3G3B2", 1, 3, 0, Packed, fmtUnknown, fmtUnknown, 0, 3, 3, 2},
  {fmtR5G6B5, "R5G6B5", 2, 3, 0, Packed, fmtUnknown, fmtUnknown, 0, 5, 6, 5},
  {fmtA1R5G5B5, "A1R5G5B5", 2, 4, 0, Alpha | Packed, fmtUnknown, fmtUnknown, 1, 5, 5, 5},
  {fmtA4R4G4B4, "A4R4G4B4", 2, 4, 0, Alpha | Packed, fmtUnknown, fmtUnknown, 4, 4, 4, 4},
  {fmtX1R5G5B5, "X1R5G5B5", 2, 3, 0, Packed, fmtUnknown, fmtUnknown, 0, 5, 5, 5},
  {fmtX4R4G4B4, "X4R4G4B4", 2, 3, 0, Packed, fmtUnknown, fmtUnknown, 0, 4, 4, 4},
  {fmtR8G8B8, "R8G8B8", 3, 3, 0, 0, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtA8R8G8B8, "A8R8G8B8", 4, 4, 0, Alpha, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtX8R8G8B8, "X8R8G8B8", 4, 3, 0, 0, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtR16G16B16, "R16G16B16", 6, 3, 0, 0, fmtB16G16R16, fmtUnknown, 0, 0, 0, 0},
  {fmtA16R16G16B16, "A16R16G16B16", 8, 4, 0, Alpha, fmtA16B16G16R16, fmtUnknown, 0, 0, 0, 0},
  {fmtB16G16R16, "B16G16R16", 6, 3, 0, Swapped, fmtR16G16B16, fmtUnknown, 0, 0, 0, 0},
  {fmtA16B16G16R16, "A16B16G16R16", 8, 4, 0, Alpha | Swapped, fmtA16R16G16B16, fmtUnknown, 0, 0, 0, 0},
  {fmtR32F, "R32F", 4, 1, 0, Float, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtA32R32G32B32F, "A32R32G32B32F", 16, 4, 0, Alpha | Float, fmtA32B32G32R32F, fmtUnknown, 0, 0, 0, 0},
  {fmtA32B32G32R32F, "A32B32G32R32F", 16, 4, 0, Alpha | Float | Swapped, fmtA32R32G32B32F, fmtUnknown, 0, 0, 0, 0},
  {fmtR16F, "R16F", 2, 1, 0, Float, fmtUnknown, fmtUnknown, 0, 0, 0, 0},
  {fmtA16R16G16B16F, "A16R16G16B16F", 8, 4, 0, Alpha | Float, fmtA16B16G16R16F, fmtUnknown, 0, 0, 0, 0},
  {fmtA16B16G16R16F, "A16B16G16R16F", 8, 4, 0, Alpha | Float | Swapped, fmtA16R16G16B16F, fmtUnknown, 0, 0, 0, 0},
  {fmtR32G32B32F, "R32G32B32F", 12, 3, 0, Float, fmtB32G32R32F, fmtUnknown, 0, 0, 0, 0},
  {fmtB32G32R32F, "B32G32R32F", 12, 3, 0, Float | Swapped, fmtR32G32B32F, fmtUnknown, 0, 0, 0, 0},
  {fmtDXT1, "DXT1", 0, 4, 0, Alpha | Block, fmtUnknown, fmtA8R8G8B8, 0, 0, 0, 0},
  {fmtDXT3, "DXT3", 0, 4, 0, Alpha | Block, fmtUnknown, fmtA8R8G8B8, 0, 0, 0, 0},
  {fmtDXT5, "DXT5", 0, 4, 0, Alpha | Block, fmtUnknown, fmtA8R8G8B8, 0, 0, 0, 0},
  {fmtBTC, "BTC", 0, 1, 0, Block, fmtUnknown, fmtGray8, 0, 0, 0, 0},
  {fmtATI1N, "ATI1N", 0, 1, 0, Block, fmtUnknown, fmtGray8, 0, 0, 0, 0},
  {fmtATI2N, "ATI2N", 0, 2, 0, Block, fmtUnknown, fmtA8R8G8B8, 0, 0, 0, 0},
  {fmtBinary, "Binary", 0, 1, 0, Block, fmtUnknown, fmtGray8, 0, 0, 0, 0},
};
// clang-format on

constexpr int RowCount = sizeof(Rows) / sizeof(Rows[0]);

// Parallel to Rows by index and of static storage, so the pointers in FormatInfoTable and
// PixelFormat stay valid for the whole run. A gLayouts slot is filled only for packed rows.
TImageFormatInfo gInfos[RowCount];
TPixelFormatInfo gLayouts[RowCount];

// The largest value of a field of that many bits, used to rescale it; 5 bits give 31. Zero bits
// give 1, so an absent field never divides by zero.
uint8_t Divisor(uint8_t bits) {
  return bits == 0 ? 1 : static_cast<uint8_t>((1u << bits) - 1);
}

// Fields are packed upward from bit 0 in the order B, G, R, A. For R5G6B5, B has mask 0x001F, G
// has 0x07E0 with shift 5, R has 0xF800 with shift 11, and A has mask 0 and divisor 1.
TPixelFormatInfo MakeLayout(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  TPixelFormatInfo p{};
  p.ABitCount = a;
  p.RBitCount = r;
  p.GBitCount = g;
  p.BBitCount = b;
  p.ABitMask = ((1u << a) - 1) << (r + g + b);
  p.RBitMask = ((1u << r) - 1) << (g + b);
  p.GBitMask = ((1u << g) - 1) << b;
  p.BBitMask = (1u << b) - 1;
  p.AShift = static_cast<uint8_t>(r + g + b);
  p.RShift = static_cast<uint8_t>(g + b);
  p.GShift = b;
  p.BShift = 0;
  p.ARecDiv = Divisor(a);
  p.RRecDiv = Divisor(r);
  p.GRecDiv = Divisor(g);
  p.BRecDiv = Divisor(b);
  return p;
}

// Each record is zeroed before filling and strncpy copies at most size-1 bytes, so Name always
// ends in a zero byte. Binary is also flagged Block, so it must be tested first to get bit-based
// sizing instead of 4 x 4 blocks. Only the remaining plain formats receive pixel functions from
// AssignPixelFunctions.
void BuildTable() {
  for (int i = 0; i < RowCount; ++i) {
    const Row& row = Rows[i];
    TImageFormatInfo& info = gInfos[i];
    info = TImageFormatInfo{};
    info.Format = row.format;
    std::strncpy(info.Name, row.name, sizeof(info.Name) - 1);
    info.BytesPerPixel = row.bpp;
    info.ChannelCount = row.channels;
    info.PaletteEntries = row.palette;
    info.HasGrayChannel = row.flags & Grey;
    info.HasAlphaChannel = row.flags & Alpha;
    info.IsFloatingPoint = row.flags & Float;
    info.UsePixelFormat = row.flags & Packed;
    info.IsRBSwapped = row.flags & Swapped;
    info.RBSwapFormat = row.swapPartner;
    info.IsIndexed = row.flags & Indexed;
    info.IsSpecial = row.flags & Block;
    info.SpecialNearestFormat = row.nearest;
    if (info.UsePixelFormat) {
      gLayouts[i] = MakeLayout(row.a, row.r, row.g, row.b);
      info.PixelFormat = &gLayouts[i];
    }
    if (row.format == fmtBinary) {
      info.GetPixelsSize = BinaryPixelsSize;
      info.CheckDimensions = KeepDimensions;
    } else if (info.IsSpecial) {
      info.GetPixelsSize = BlockPixelsSize;
      info.CheckDimensions = BlockDimensions;
    } else {
      info.GetPixelsSize = DirectPixelsSize;
      info.CheckDimensions = KeepDimensions;
      detail::AssignPixelFunctions(info);
    }
    FormatInfoTable[row.format] = &info;
  }
  // Set after the loop, once the A8R8G8B8 entry exists.
  FormatInfoTable[fmtDefault] = FormatInfoTable[fmtA8R8G8B8];
}

}  // namespace

// Lists the same formats as Rows, in the same order, without fmtDefault or fmtUnknown; a new
// format must be added to both.
const TImageFormat AllImageFormats[] = {
    fmtIndex8,        fmtGray8,         fmtA8Gray8,       fmtGray16,        fmtGray32,
    fmtGray64,        fmtA16Gray16,     fmtX5R1G1B1,      fmtR3G3B2,        fmtR5G6B5,
    fmtA1R5G5B5,      fmtA4R4G4B4,      fmtX1R5G5B5,      fmtX4R4G4B4,      fmtR8G8B8,
    fmtA8R8G8B8,      fmtX8R8G8B8,      fmtR16G16B16,     fmtA16R16G16B16,  fmtB16G16R16,
    fmtA16B16G16R16,  fmtR32F,          fmtA32R32G32B32F, fmtA32B32G32R32F, fmtR16F,
    fmtA16R16G16B16F, fmtA16B16G16R16F, fmtR32G32B32F,    fmtB32G32R32F,    fmtDXT1,
    fmtDXT3,          fmtDXT5,          fmtBTC,           fmtATI1N,         fmtATI2N,
    fmtBinary};
const int AllImageFormatCount = sizeof(AllImageFormats) / sizeof(AllImageFormats[0]);

// call_once makes concurrent first callers wait until the table is complete; after that the call
// does nothing.
void InitFormatInfos() {
  static std::once_flag once;
  std::call_once(once, BuildTable);
}

void InitImaging() {
  InitFormatInfos();
}

// fmtDefault is replaced by DefaultImageFormat before the lookup. The result is null for formats
// that have no row.
const TImageFormatInfo* GetFormatInfo(TImageFormat format) {
  InitFormatInfos();
  if (format == fmtDefault) format = DefaultImageFormat;
  return FormatInfoTable[format];
}

}  // namespace imaging
