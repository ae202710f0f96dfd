// The frame's palette, transparency and background applied to a freshly
// decoded image: palette alpha for indexed images, or a colour key that
// turns the image into its alpha-carrying sibling format.
#include <algorithm>
#include <cstring>

#include "imaging/codecs/png/PngPixelCoding.h"
#include "imaging/core/Conversion.h"

namespace imaging {
namespace {

// tRNS and bKGD of grey and truecolour images hold up to three 16-bit
// big-endian values; returned in the image layer's order (blue first).
struct TKeyColor {
  uint16_t Values[3] = {0, 0, 0};
};

// The copy is limited to the declared size, to the vector's length and to eight bytes, so missing
// bytes read as zero. For colour images the three values are reversed into blue, green, red order.
TKeyColor DecodeKey(const std::vector<uint8_t>& raw, int32_t size, const TIHDR& ihdr, bool colour) {
  uint8_t bytes[8] = {};
  std::memcpy(bytes, raw.data(),
              size_t(std::clamp(size, 0, int32_t(std::min<size_t>(8, raw.size())))));
  TKeyColor key;
  uint16_t v0 = ReadBE16(bytes), v1 = ReadBE16(bytes + 2), v2 = ReadBE16(bytes + 4);
  if (colour) {
    key.Values[0] = v2;
    key.Values[1] = v1;
    key.Values[2] = v0;
  } else {
    key.Values[0] = v0;
    // The grey key is scaled so that the largest sample maps to 255. A 2-bit key of 3 becomes 3*85
    // = 255, and a 4-bit key of 15 becomes 15*17 = 255.
    if (ihdr.ColorType == 0 || ihdr.ColorType == 4) {
      // Small grey depths are widened so the largest sample becomes 255.
      if (ihdr.BitDepth == 1)
        key.Values[0] = uint16_t(v0 * 255);
      else if (ihdr.BitDepth == 2)
        key.Values[0] = uint16_t(v0 * 85);
      else if (ihdr.BitDepth == 4)
        key.Values[0] = uint16_t(v0 * 17);
    }
  }
  return key;
}

// Only the four alpha-free grey and RGB formats have an alpha sibling. Every other format returns
// fmtUnknown, and ApplyPngFrameSettings then leaves the image unchanged.
TImageFormat KeyTargetFormat(TImageFormat format) {
  switch (format) {
    case fmtGray8:
      return fmtA8Gray8;
    case fmtGray16:
      return fmtA16Gray16;
    case fmtR8G8B8:
      return fmtA8R8G8B8;
    case fmtR16G16B16:
      return fmtA16R16G16B16;
    default:
      return fmtUnknown;
  }
}

// The same result as a general conversion to the sibling format (every pixel
// fully opaque), done directly: it is the hot path of keyed images.
void AddOpaqueAlpha(TImageData& image, TImageFormat target) {
  // Both format infos are taken as non-null. The copy assumes the target format's extra bytes
  // follow the source's colour bytes. For example, 3-byte RGB gets a fourth byte of 0xFF.
  const TImageFormatInfo* src = GetFormatInfo(image.Format);
  const TImageFormatInfo* dst = GetFormatInfo(target);
  TImageData result;
  if (!NewImageData(image.Width, image.Height, target, result))
    RaiseImageError("Cannot add alpha to image %s.", {DescribeImage(image)});
  const size_t pixels = size_t(image.Width) * size_t(image.Height);
  const size_t sb = size_t(src->BytesPerPixel), db = size_t(dst->BytesPerPixel);
  const size_t alphaBytes = db - sb;
  const uint8_t* s = image.Bits();
  uint8_t* d = result.Bits();
  for (size_t i = 0; i < pixels; ++i, s += sb, d += db) {
    std::memcpy(d, s, sb);
    std::memset(d + sb, 0xFF, alphaBytes);
  }
  image = std::move(result);
}

// Pixels equal to the key with full alpha are replaced by the background colour with alpha 0,
// since newPixel starts zeroed. The 8-bit cases keep only the low byte of each value, and 16-bit
// values are written in native byte order.
void ApplyColorKey(TImageData& image, TImageFormat target, const TKeyColor& key,
                   const TKeyColor& back) {
  AddOpaqueAlpha(image, target);
  uint8_t oldPixel[8] = {}, newPixel[8] = {};
  auto put16 = [](uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); };
  switch (target) {
    case fmtA8Gray8:
      oldPixel[0] = uint8_t(key.Values[0]);
      oldPixel[1] = 0xFF;
      newPixel[0] = uint8_t(back.Values[0]);
      break;
    case fmtA16Gray16:
      put16(oldPixel, key.Values[0]);
      put16(oldPixel + 2, 0xFFFF);
      put16(newPixel, back.Values[0]);
      break;
    case fmtA8R8G8B8:
      for (int i = 0; i < 3; ++i) {
        oldPixel[i] = uint8_t(key.Values[i]);
        newPixel[i] = uint8_t(back.Values[i]);
      }
      oldPixel[3] = 0xFF;
      break;
    default:  // fmtA16R16G16B16
      for (int i = 0; i < 3; ++i) {
        put16(oldPixel + 2 * i, key.Values[i]);
        put16(newPixel + 2 * i, back.Values[i]);
      }
      put16(oldPixel + 6, 0xFFFF);
      break;
  }
  png::ReplaceColor(image, 0, 0, image.Width, image.Height, oldPixel, newPixel);
}

}  // namespace

// A key is decoded only for images that are neither indexed nor already carrying alpha. A
// background is decoded whenever bKGD data is present.
void ApplyPngFrameSettings(const TFrameInfo& frame, TImageData& image) {
  const TImageFormatInfo* info = GetFormatInfo(image.Format);
  if (!info) return;
  const TIHDR& ihdr = frame.IHDR;
  const bool colour = ihdr.ColorType == 2 || ihdr.ColorType == 6;
  const bool hasTrns = frame.TransparencySize > 0;

  bool hasKey = false, hasBack = false;
  TKeyColor key, back;
  if (hasTrns && !info->IsIndexed && !info->HasAlphaChannel) {
    key = DecodeKey(frame.Transparency, frame.TransparencySize, ihdr, colour);
    hasKey = true;
  }
  if (frame.BackgroundSize > 0) {
    back = DecodeKey(frame.Background, frame.BackgroundSize, ihdr, colour);
    hasBack = true;
  }

  if (info->IsIndexed && image.Palette()) {
    const int32_t entries = info->PaletteEntries;
    // Every palette entry starts as opaque white. Then the PLTE colours are copied, limited by the
    // frame's entry count, the palette's capacity and the whole triples present. Then tRNS bytes
    // set the alpha of the first entries; for example, two tRNS bytes change only entries 0 and 1.
    std::memset(image.Palette(), 0xFF, size_t(entries) * sizeof(TColor32Rec));
    const int32_t plte =
        std::min({frame.PaletteEntries, entries, int32_t(frame.Palette.size() / 3)});
    for (int32_t i = 0; i < plte; ++i) {
      image.Palette()[i].R = frame.Palette[size_t(i) * 3];
      image.Palette()[i].G = frame.Palette[size_t(i) * 3 + 1];
      image.Palette()[i].B = frame.Palette[size_t(i) * 3 + 2];
      image.Palette()[i].A = 0xFF;
    }
    const int32_t alphas =
        std::min({frame.TransparencySize, entries, int32_t(frame.Transparency.size())});
    for (int32_t i = 0; i < alphas; ++i) image.Palette()[i].A = frame.Transparency[size_t(i)];
  }

  if (hasKey) {
    TImageFormat target = KeyTargetFormat(image.Format);
    if (target == fmtUnknown) return;  // a 1-bit image has no room for alpha
    // Without a background, keyed pixels keep their colour and only become transparent.
    if (!hasBack) back = key;
    ApplyColorKey(image, target, key, back);
  }
}

namespace png {

// Returns false only for an invalid image. The rectangle is clipped to the image using 64-bit sums
// so that x + width cannot overflow. An empty result returns true without touching any pixel.
bool ReplaceColor(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height,
                  const void* oldPixel, const void* newPixel) {
  if (!IsImageValid(image)) return false;
  int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  int32_t x1 = int32_t(std::min<int64_t>(int64_t(x) + width, image.Width));
  int32_t y1 = int32_t(std::min<int64_t>(int64_t(y) + height, image.Height));
  if (x1 <= x0 || y1 <= y0) return true;
  try {
    const TImageFormatInfo* info = GetFormatInfo(image.Format);
    const TImageFormat original = image.Format;
    const bool special = info->IsSpecial;
    // Special formats are converted to fmtDefault for the byte-wise comparison and converted back
    // afterwards.
    if (special) {
      ConvertImageFormat(image, fmtDefault);
      info = GetFormatInfo(image.Format);
    }
    const size_t bpp = size_t(info->BytesPerPixel);
    const size_t stride = size_t(image.Width) * bpp;
    for (int32_t row = y0; row < y1; ++row) {
      uint8_t* p = image.Bits() + size_t(row) * stride + size_t(x0) * bpp;
      for (int32_t col = x0; col < x1; ++col, p += bpp)
        if (std::memcmp(p, oldPixel, bpp) == 0) std::memcpy(p, newPixel, bpp);
    }
    if (special) ConvertImageFormat(image, original);
  } catch (...) {
    RaiseImageError(
        "Error while replacing colors in rectangle X:%d Y:%d W:%d H:%d of image %s",
        {int64_t(x0), int64_t(y0), int64_t(x1 - x0), int64_t(y1 - y0), DescribeImage(image)});
  }
  return true;
}

}  // namespace png
}  // namespace imaging
