// Encoding of one frame's pixels: every row filtered against the unfiltered
// row above, reordered to red first and big-endian samples as PNG stores
// them, then deflated in one call.
#include <cstring>

#include "imaging/codecs/png/PngPixelCoding.h"
#include "imaging/codecs/png/ZLibBuffers.h"

namespace imaging {

// Depth is the pixel's bits split over its stored channels: A16R16G16B16 gives 64 / 4 = 16 (type
// 6), A8Gray8 gives 16 / 2 = 8 (type 4). An uneven split, such as 16 / 3 = 5, is refused by the
// closing layout check, whose answer is the result.
bool MakePngHeader(const TImageFormatInfo& info, int32_t width, int32_t height, TIHDR& ihdr) {
  // Clearing the header leaves interlace and the other unset fields at zero.
  ihdr = {};
  ihdr.Width = uint32_t(width);
  ihdr.Height = uint32_t(height);
  int32_t depth = info.BytesPerPixel * 8;
  if (info.Format == fmtBinary) {
    ihdr.ColorType = 0;
    depth = 1;
  } else if (info.HasGrayChannel) {
    ihdr.ColorType = info.HasAlphaChannel ? 4 : 0;
    if (info.HasAlphaChannel) depth /= 2;
  } else if (info.IsIndexed) {
    ihdr.ColorType = 3;
    depth = 8;
  } else if (info.HasAlphaChannel) {
    ihdr.ColorType = 6;
    depth /= 4;
  } else {
    ihdr.ColorType = 2;
    depth /= 3;
  }
  ihdr.BitDepth = uint8_t(depth);
  TPngPixelLayout layout;
  return GetPngPixelLayout(ihdr, nullptr, 0, layout);
}

// Rows are filtered in memory order and reordered afterwards. That equals reordering first: each
// filter works per byte position against the byte u back, and the reordering moves bytes within
// each pixel the same way for every pixel.
void EncodePngPixels(const TIHDR& ihdr, const uint8_t* bits, const TImageFormatInfo& info,
                     int32_t preFilter, int32_t compressLevel, int32_t strategy,
                     std::vector<uint8_t>& idat) {
  using namespace png;
  const bool colour = ihdr.ColorType == 2 || ihdr.ColorType == 6;
  const bool wide = ihdr.BitDepth == 16;
  const int32_t width = int32_t(ihdr.Width), height = int32_t(ihdr.Height);

  bool adaptive = false;
  uint8_t fixed = FilterNone;
  // Values 0 to 4 fix the filter. Adaptive applies only to 8- or 16-bit non-palette data and
  // otherwise leaves None. Any other value picks Paeth for colour and None for the rest.
  if (preFilter >= FilterNone && preFilter <= FilterPaeth) {
    fixed = uint8_t(preFilter);
  } else if (preFilter == PreFilterAdaptive) {
    adaptive = (ihdr.BitDepth == 8 || ihdr.BitDepth == 16) && ihdr.ColorType != 3;
  } else {
    fixed = colour ? FilterPaeth : FilterNone;
  }

  // A format reporting no whole byte per pixel filters against the previous byte.
  const int32_t u = info.BytesPerPixel > 0 ? info.BytesPerPixel : 1;
  const int64_t lineSize = PixelDataSize(info.Format, width, 1);
  // One filter-type byte precedes each row: width 100 in R8G8B8 gives 300 + 1 bytes per row.
  const int64_t outSize = (lineSize + 1) * height;
  if (lineSize <= 0 || outSize > MaxImageDataSize)
    RaiseImageError("Image of %dx%d pixels is too large for PNG.",
                    {int64_t(width), int64_t(height)});
  const size_t L = size_t(lineSize);

  std::vector<uint8_t> out(static_cast<size_t>(outSize));
  // The row above the first one counts as all zeros.
  std::vector<uint8_t> zeroRow(L, 0), scratch;
  const uint8_t* above = zeroRow.data();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = bits + size_t(y) * L;
    uint8_t* row = out.data() + size_t(y) * (L + 1);
    uint8_t type = fixed;
    if (adaptive)
      type = ChooseAdaptiveFilter(u, src, above, row + 1, int32_t(L), scratch);
    else
      FilterRow(type, u, src, above, row + 1, int32_t(L));
    if (colour && !info.IsRBSwapped) SwapRedBlue(row + 1, width, u, wide);
    if (wide)
      for (size_t i = 1; i + 1 <= L; i += 2) std::swap(row[i], row[i + 1]);
    // Written last because the adaptive choice is only known after filtering.
    row[0] = type;
    above = src;
  }

  std::vector<uint8_t> compressed;
  CompressBuffer(out.data(), int32_t(outSize), compressed, compressLevel, strategy);
  idat.insert(idat.end(), compressed.begin(), compressed.end());
}

}  // namespace imaging
