// Turns a decoded page the way its Orientation tag says, so that rows come
// top to bottom and columns left to right as the page is meant to be seen.
#include <cstring>

#include "imaging/codecs/tiff/TiffPages.h"

namespace imaging::tiff {

void ApplyOrientation(TImageData& image, int32_t orientation) {
  if (orientation <= 1 || orientation > 8) return;
  const int64_t w = image.Width, h = image.Height;
  // 5 to 8 store columns as rows.
  const bool transpose = orientation >= 5;
  const int32_t outW = static_cast<int32_t>(transpose ? h : w);
  const int32_t outH = static_cast<int32_t>(transpose ? w : h);
  TImageData out;
  if (!NewImageData(outW, outH, image.Format, out))
    RaiseImageError("Cannot create an image of %d x %d pixels.", {int64_t{outW}, int64_t{outH}});
  if (image.Palette() && out.Palette()) std::memcpy(out.Palette(), image.Palette(), 256 * 4);
  const bool binary = image.Format == fmtBinary;
  const int64_t bpp = binary ? 0 : GetFormatInfo(image.Format)->BytesPerPixel;
  const int64_t srcRow = binary ? (w + 7) / 8 : w * bpp;
  const int64_t dstRow = binary ? (int64_t{outW} + 7) / 8 : outW * bpp;
  for (int64_t y = 0; y < outH; ++y) {
    uint8_t* dst = out.Bits() + y * dstRow;
    for (int64_t x = 0; x < outW; ++x) {
      // Stored row r and column c of the pixel seen at (x, y).
      int64_t r = 0, c = 0;
      switch (orientation) {
        case 2:
          r = y, c = w - 1 - x;
          break;
        case 3:
          r = h - 1 - y, c = w - 1 - x;
          break;
        case 4:
          r = h - 1 - y, c = x;
          break;
        case 5:
          r = x, c = y;
          break;
        case 6:
          r = h - 1 - x, c = y;
          break;
        case 7:
          r = h - 1 - x, c = w - 1 - y;
          break;
        default:
          r = x, c = w - 1 - y;
          break;  // 8
      }
      const uint8_t* src = image.Bits() + r * srcRow;
      if (binary) {
        if ((src[c >> 3] >> (7 - (c & 7))) & 1)
          dst[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
      } else {
        std::memcpy(dst + x * bpp, src + c * bpp, static_cast<size_t>(bpp));
      }
    }
  }
  image = std::move(out);
}

}  // namespace imaging::tiff
