// Quarter turns and the top-to-bottom flip by moving whole pixels (bits for
// fmtBinary).
#include "imaging/core/QuarterTurn.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "imaging/core/Conversion.h"

namespace imaging {

bool TurnQuarter(TImageData& image, int32_t quarterTurns) {
  // Folds any count, negative ones too, into 0..3: for example, -1 gives ((-1 % 4) + 4) % 4 = 3,
  // which is a three-quarter clockwise turn.
  const int32_t turns = ((quarterTurns % 4) + 4) % 4;
  if (!IsImageValid(image)) return false;
  if (turns == 0) return true;
  const TImageFormatInfo* info = GetFormatInfo(image.Format);
  // Block formats other than fmtBinary are decoded first so that every pixel can be moved whole.
  // fmtBinary stays as it is and is moved bit by bit below.
  if (info->IsSpecial && image.Format != fmtBinary)
    ConvertImageFormat(image, info->SpecialNearestFormat);

  const int64_t w = image.Width, h = image.Height;
  // Only a half turn keeps the extents: a 640 x 480 image turned once becomes 480 x 640.
  const int32_t outW = static_cast<int32_t>(turns == 2 ? w : h);
  const int32_t outH = static_cast<int32_t>(turns == 2 ? h : w);
  TImageData out;
  if (!NewImageData(outW, outH, image.Format, out))
    RaiseImageError("Cannot create an image of %d x %d pixels.", {int64_t{outW}, int64_t{outH}});
  // The output is a separate image, so the palette is copied across, using the entry count from
  // the format's description.
  const int32_t entries = GetFormatInfo(image.Format)->PaletteEntries;
  if (image.Palette() && out.Palette() && entries > 0)
    std::memcpy(out.Palette(), image.Palette(), sizeof(TColor32Rec) * static_cast<size_t>(entries));
  const bool binary = image.Format == fmtBinary;
  // bpp 0 marks fmtBinary, whose rows take (w + 7) / 8 bytes; for example, 10 pixels take 2 bytes.
  const int64_t bpp = binary ? 0 : GetFormatInfo(image.Format)->BytesPerPixel;
  const int64_t srcRow = binary ? (w + 7) / 8 : w * bpp;
  const int64_t dstRow = binary ? (int64_t{outW} + 7) / 8 : outW * bpp;
  // Binary output bits are only ever set by OR below, so the buffer must start zeroed; a clear
  // source pixel simply leaves its bit at 0.
  if (binary) std::memset(out.Bits(), 0, static_cast<size_t>(dstRow * outH));
  // Source row r and column c of the output pixel (x, y), clockwise.
  const auto source = [&](int64_t x, int64_t y, int64_t& r, int64_t& c) {
    // For turns == 1, output pixel (0, 0) reads source row h - 1, column 0, so the bottom-left
    // source pixel becomes the top-left one.
    if (turns == 1)
      r = h - 1 - x, c = y;
    else if (turns == 2)
      r = h - 1 - y, c = w - 1 - x;
    else
      r = x, c = w - 1 - y;
  };
  // A pixel size known at compile time lets the copy be a plain move; the
  // output is walked in tiles so that the source rows a tile reads stay in
  // cache while its columns are gathered.
  constexpr int64_t Tile = 64;
  const auto turnPixels = [&](auto pixelBytes) {
    constexpr size_t Bytes = decltype(pixelBytes)::value;
    for (int64_t ty = 0; ty < outH; ty += Tile)
      for (int64_t tx = 0; tx < outW; tx += Tile)
        for (int64_t y = ty; y < std::min<int64_t>(outH, ty + Tile); ++y) {
          uint8_t* dst = out.Bits() + y * dstRow;
          for (int64_t x = tx; x < std::min<int64_t>(outW, tx + Tile); ++x) {
            int64_t r = 0, c = 0;
            source(x, y, r, c);
            const uint8_t* src = image.Bits() + r * srcRow;
            if constexpr (Bytes == 0) {
              // Bit c of a row is bit 7 - c % 8 of byte c / 8, most significant bit first; the
              // output uses the same order.
              if ((src[c >> 3] >> (7 - (c & 7))) & 1)
                dst[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
            } else {
              std::memcpy(dst + x * static_cast<int64_t>(Bytes),
                          src + c * static_cast<int64_t>(Bytes), Bytes);
            }
          }
        }
  };
  // Each case instantiates turnPixels with a compile-time pixel size, so each memcpy gets a
  // constant length.
  switch (bpp) {
    case 0:
      turnPixels(std::integral_constant<size_t, 0>());
      break;
    case 1:
      turnPixels(std::integral_constant<size_t, 1>());
      break;
    case 2:
      turnPixels(std::integral_constant<size_t, 2>());
      break;
    case 3:
      turnPixels(std::integral_constant<size_t, 3>());
      break;
    case 4:
      turnPixels(std::integral_constant<size_t, 4>());
      break;
    case 6:
      turnPixels(std::integral_constant<size_t, 6>());
      break;
    case 8:
      turnPixels(std::integral_constant<size_t, 8>());
      break;
    case 12:
      turnPixels(std::integral_constant<size_t, 12>());
      break;
    default:
      turnPixels(std::integral_constant<size_t, 16>());
      break;
  }
  // The turned image replaces the source only after every pixel is copied, because the source has
  // to stay readable throughout.
  image = std::move(out);
  return true;
}

bool FlipTopToBottom(TImageData& image) {
  if (!IsImageValid(image)) return false;
  const TImageFormatInfo* info = GetFormatInfo(image.Format);
  if (info->IsSpecial && image.Format != fmtBinary)
    ConvertImageFormat(image, info->SpecialNearestFormat);
  const bool binary = image.Format == fmtBinary;
  const int64_t rowBytes = binary ? (int64_t{image.Width} + 7) / 8
                                  : image.Width * GetFormatInfo(image.Format)->BytesPerPixel;
  // Swaps rows pairwise from both ends through one row of scratch space; with an odd height the
  // middle row stays in place.
  std::vector<uint8_t> spare(static_cast<size_t>(rowBytes));
  for (int64_t top = 0, bottom = image.Height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = image.Bits() + top * rowBytes;
    uint8_t* b = image.Bits() + bottom * rowBytes;
    std::memcpy(spare.data(), a, spare.size());
    std::memcpy(a, b, spare.size());
    std::memcpy(b, spare.data(), spare.size());
  }
  // A 1-bit row's last byte may hold bits past the width: cleared, so the
  // bytes are the same as after a turn.
  const int32_t used = image.Width % 8;
  if (binary && used != 0)
    for (int64_t y = 0; y < image.Height; ++y)
      image.Bits()[y * rowBytes + rowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> used);
  return true;
}

}  // namespace imaging
