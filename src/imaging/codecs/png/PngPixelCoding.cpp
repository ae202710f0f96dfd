// Decoding and encoding of the pixel rows of one PNG frame. The whole frame
// is inflated (or filtered) in memory in one buffer, then unfiltered row by
// row into the image's own pixel block.
#include "imaging/codecs/png/PngPixelCoding.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/codecs/InputBounds.h"
#include "imaging/codecs/png/ZLibBuffers.h"
#include "imaging/core/Conversion.h"

namespace imaging {
namespace {

using namespace png;

// Image data claiming far more rows than its compressed size could hold is
// refused before allocating.
constexpr int64_t MaxInflateRatio = DeflateMaxBytesPerByte;
constexpr int64_t InflateRatioSlack = 4096;

bool IsColourType(uint8_t colorType) {
  return colorType == 2 || colorType == 6;
}

int64_t PassWidth(const TAdam7Pass& pass, int64_t width) {
  if (pass.ColStart >= width) return 0;
  return (width + pass.ColIncrement - pass.ColStart - 1) / pass.ColIncrement;
}

int64_t PassHeight(const TAdam7Pass& pass, int64_t height) {
  if (pass.RowStart >= height) return 0;
  return (height + pass.RowIncrement - pass.RowStart - 1) / pass.RowIncrement;
}

// Bytes of filtered data (type byte included) the whole frame occupies.
int64_t InflatedSize(int64_t width, int64_t height, int64_t bpp, bool interlaced) {
  if (!interlaced) return ((width * bpp + 7) / 8 + 1) * height;
  int64_t total = 0;
  for (const TAdam7Pass& pass : Adam7Passes) {
    int64_t w = PassWidth(pass, width), h = PassHeight(pass, height);
    if (w > 0 && h > 0) total += ((w * bpp + 7) / 8 + 1) * h;
  }
  return total;
}

// Rows are inflated one at a time straight into a small buffer and
// unfiltered into the image, so the inflated frame is never held whole.
void UnfilterPlain(const TIHDR& ihdr, int32_t width, int32_t height, int32_t u, int64_t lineSize,
                   TInflater& inflater, uint8_t* out) {
  const bool colour = IsColourType(ihdr.ColorType);
  const bool wide = ihdr.BitDepth == 16;
  const size_t L = size_t(lineSize);
  std::vector<uint8_t> zeroRow(L, 0), stored(L + 1);
  const uint8_t* above = zeroRow.data();
  for (int32_t y = 0; y < height; ++y) {
    const size_t got = inflater.Read(stored.data(), L + 1);
    if (got == 0) break;  // rows without data stay zero
    // A row cut short by the end of the data reads as zero bytes.
    if (got < L + 1) std::memset(stored.data() + got, 0, L + 1 - got);
    uint8_t* row = out + size_t(y) * L;
    if (colour) SwapRedBlue(stored.data() + 1, width, u, wide);
    UnfilterRow(stored[0], u, stored.data() + 1, above, row, int32_t(L));
    above = row;
    if (got < L + 1) break;
  }
}

void UnfilterInterlaced(const TIHDR& ihdr, int32_t width, int32_t height, int32_t bpp, int32_t u,
                        int64_t lineSize, const std::vector<uint8_t>& data, uint8_t* out) {
  const bool colour = IsColourType(ihdr.ColorType);
  const bool wide = ihdr.BitDepth == 16;
  std::vector<uint8_t> bufA(size_t(lineSize) + 1), bufB(size_t(lineSize) + 1);
  size_t pos = 0;
  for (const TAdam7Pass& pass : Adam7Passes) {
    const int64_t wp = PassWidth(pass, width);
    if (wp == 0) continue;
    const size_t lp = size_t((wp * bpp + 7) / 8);
    std::fill(bufA.begin(), bufA.end(), 0);
    std::fill(bufB.begin(), bufB.end(), 0);
    uint8_t* cur = bufA.data();
    uint8_t* prev = bufB.data();
    for (int32_t r = pass.RowStart; r < height; r += pass.RowIncrement) {
      if (pos >= data.size()) return;  // rows without data stay zero
      size_t take = std::min(lp + 1, data.size() - pos);
      std::memcpy(cur, data.data() + pos, take);
      std::memset(cur + take, 0, lp + 1 - take);
      pos += lp + 1;
      uint8_t* stored = cur + 1;
      if (colour) SwapRedBlue(stored, int32_t(wp), u, wide);
      UnfilterRow(cur[0], u, stored, prev + 1, stored, int32_t(lp));
      uint8_t* dst = out + size_t(r) * size_t(lineSize);
      if (bpp < 8) {
        const int32_t mask = (1 << bpp) - 1;
        for (int64_t k = 0; k < wp; ++k) {
          int64_t srcBit = k * bpp;
          int value = (stored[srcBit >> 3] >> (8 - bpp - (srcBit & 7))) & mask;
          int64_t dstBit = (pass.ColStart + k * pass.ColIncrement) * bpp;
          dst[dstBit >> 3] |= uint8_t(value << (8 - bpp - (dstBit & 7)));
        }
      } else {
        for (int64_t k = 0; k < wp; ++k)
          std::memcpy(dst + (pass.ColStart + k * pass.ColIncrement) * u, stored + k * u, size_t(u));
      }
      std::swap(cur, prev);
    }
  }
}

void SwapSampleBytes(uint8_t* p, size_t size) {
  for (size_t i = 0; i + 1 < size; i += 2) std::swap(p[i], p[i + 1]);
}

// MNG intrapixel differencing stored red - green and blue - green.
void UndoIntrapixelDifferencing(TImageData& image, int32_t bytesPerPixel, bool wide) {
  const size_t pixels = size_t(image.Width) * size_t(image.Height);
  uint8_t* p = image.Bits();
  if (wide) {
    for (size_t i = 0; i < pixels; ++i, p += bytesPerPixel) {
      uint16_t* s = reinterpret_cast<uint16_t*>(p);  // B, G, R in native order
      uint16_t b, g, r;
      std::memcpy(&b, s, 2);
      std::memcpy(&g, s + 1, 2);
      std::memcpy(&r, s + 2, 2);
      b = uint16_t(b + g);
      r = uint16_t(r + g);
      std::memcpy(s, &b, 2);
      std::memcpy(s + 2, &r, 2);
    }
  } else {
    for (size_t i = 0; i < pixels; ++i, p += bytesPerPixel) {
      p[0] = uint8_t(p[0] + p[1]);
      p[2] = uint8_t(p[2] + p[1]);
    }
  }
}

}  // namespace

bool GetPngPixelLayout(const TIHDR& ihdr, const uint8_t* palette, int32_t paletteEntries,
                       TPngPixelLayout& layout) {
  const uint8_t d = ihdr.BitDepth;
  layout = {};
  switch (ihdr.ColorType) {
    case 0:
      if (d == 1)
        layout = {fmtBinary, 1};
      else if (d == 2 || d == 4 || d == 8)
        layout = {fmtGray8, d};
      else if (d == 16)
        layout = {fmtGray16, 16};
      break;
    case 2:
      if (d == 8)
        layout = {fmtR8G8B8, 24};
      else if (d == 16)
        layout = {fmtR16G16B16, 48};
      break;
    case 3:
      if (d == 1 && palette && paletteEntries == 2 && palette[0] == 0 && palette[1] == 0 &&
          palette[2] == 0 && palette[3] == 255 && palette[4] == 255 && palette[5] == 255)
        layout = {fmtBinary, 1};
      else if (d == 1 || d == 2 || d == 4 || d == 8)
        layout = {fmtIndex8, d};
      break;
    case 4:
      if (d == 8)
        layout = {fmtA8Gray8, 16};
      else if (d == 16)
        layout = {fmtA16Gray16, 32};
      break;
    case 6:
      if (d == 8)
        layout = {fmtA8R8G8B8, 32};
      else if (d == 16)
        layout = {fmtA16R16G16B16, 64};
      break;
    default:
      break;
  }
  return layout.Format != fmtUnknown;
}

void DecodePngPixels(int32_t width, int32_t height, const TIHDR& ihdr, const uint8_t* palette,
                     int32_t paletteEntries, const std::vector<uint8_t>& idat, TImageData& image) {
  TPngPixelLayout layout;
  if (!GetPngPixelLayout(ihdr, palette, paletteEntries, layout))
    RaiseImageError("Unsupported PNG colour type %d with bit depth %d.",
                    {int64_t(ihdr.ColorType), int64_t(ihdr.BitDepth)});
  if (width <= 0 || height <= 0)
    RaiseImageError("Invalid PNG frame size %dx%d.", {int64_t(width), int64_t(height)});

  const int32_t bpp = layout.BitsPerPixel;
  const int32_t u = (bpp + 7) / 8;
  const int64_t lineSize = (int64_t(width) * bpp + 7) / 8;
  const int64_t total = lineSize * height;
  const bool interlaced = ihdr.Interlacing == 1;
  const int64_t inflated = InflatedSize(width, height, bpp, interlaced);
  const int64_t imageSize = PixelDataSize(layout.Format, width, height);
  if (total > MaxImageDataSize || imageSize > MaxImageDataSize || inflated > MaxImageDataSize ||
      imageSize <= 0)
    RaiseImageError("PNG frame of %dx%d pixels is too large.", {int64_t(width), int64_t(height)});
  if (inflated > int64_t(idat.size()) * MaxInflateRatio + InflateRatioSlack)
    RaiseImageError("PNG image data of %d bytes cannot hold a frame of %dx%d pixels.",
                    {int64_t(idat.size()), int64_t(width), int64_t(height)});

  // Interlaced data is inflated whole (passes are small rows scattered over
  // the image); plain rows are inflated as they are unfiltered.
  std::vector<uint8_t> data;
  std::unique_ptr<TInflater> inflater;
  if (interlaced)
    DecompressBuffer(idat.data(), int32_t(idat.size()), 0, data, inflated);
  else
    inflater = std::make_unique<TInflater>(idat.data(), int32_t(idat.size()));

  if (!NewImageData(width, height, layout.Format, image))
    RaiseImageError("Invalid PNG frame size %dx%d.", {int64_t(width), int64_t(height)});
  // Rows the data does not reach stay zero (a new image's fill is opaque).
  std::memset(image.Bits(), 0, size_t(image.Size));

  // Rows decode straight into the image unless small samples must be
  // widened to one byte each afterwards.
  const bool expand = imageSize != total;
  std::vector<uint8_t> packed;
  uint8_t* out = image.Bits();
  if (expand) {
    packed.assign(size_t(total), 0);
    out = packed.data();
  }
  if (interlaced)
    UnfilterInterlaced(ihdr, width, height, bpp, u, lineSize, data, out);
  else
    UnfilterPlain(ihdr, width, height, u, lineSize, *inflater, out);
  if (inflater) inflater->Finish();
  data = {};

  if (expand)
    ExpandBitPixels(packed.data(), image.Bits(), width, height, int32_t(lineSize),
                    ihdr.ColorType == 0, bpp);
  if (ihdr.BitDepth == 16) SwapSampleBytes(image.Bits(), size_t(image.Size));
  if (ihdr.Filter == 64 && IsColourType(ihdr.ColorType))
    UndoIntrapixelDifferencing(image, u, ihdr.BitDepth == 16);
}

}  // namespace imaging
