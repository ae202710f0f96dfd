// Channel exchange of whole images and the small sample services the codecs
// share: unpacking 1/2/4-bit samples and scanning for top bits and alpha.
#include <utility>

#include "imaging/core/Conversion.h"
#include "imaging/core/PixelAccess.h"

namespace imaging {
namespace {

// Maps a channel number to its field of the 16-bit colour: 0 is B, 1 is G, 2 is R, and 3 (or any
// other value) is A.
uint16_t& Field(TColor16x4Rec& c, int32_t channel) {
  switch (channel) {
    case 0:
      return c.B;
    case 1:
      return c.G;
    case 2:
      return c.R;
    default:
      return c.A;
  }
}

// Exchanges two channels pixel by pixel in place. Each pixel is read into a neutral colour record
// by the reader for its kind, swapped there and written back, so one loop serves every layout of
// that kind.
void SwapPixelChannels(TImageData& image, const TImageFormatInfo& info, int32_t c1, int32_t c2) {
  const int64_t count = static_cast<int64_t>(image.Width) * image.Height;
  const int32_t bpp = info.BytesPerPixel;
  uint8_t* p = image.Bits();
  const TPixelKind kind = PixelKind(info);
  if (kind == TPixelKind::Float) {
    TColorFPRec f;
    for (int64_t i = 0; i < count; ++i, p += bpp) {
      ReadFloatPixel(p, info, f);
      std::swap(f.Channels[c1], f.Channels[c2]);
      WriteFloatPixel(p, info, f);
    }
  } else if (kind == TPixelKind::Gray) {
    // B, G and R of a grey pixel are one value, and a grey format without
    // alpha cannot store a separate alpha: only grey <-> alpha moves data.
    if (!info.HasAlphaChannel || (c1 != 3 && c2 != 3)) return;
    // The grey reader returns the grey value in gray.A and the alpha separately, so swapping these
    // two exchanges grey and alpha.
    TColor16x4Rec gray;
    uint16_t alpha;
    for (int64_t i = 0; i < count; ++i, p += bpp) {
      ReadGrayPixel(p, info, gray, alpha);
      std::swap(gray.A, alpha);
      WriteGrayPixel(p, info, gray, alpha);
    }
  } else {
    TColor16x4Rec c;
    for (int64_t i = 0; i < count; ++i, p += bpp) {
      ReadChannelPixel(p, info, c);
      std::swap(Field(c, c1), Field(c, c2));
      WriteChannelPixel(p, info, c);
    }
  }
}

}  // namespace

// Returns false, leaving the image untouched, for an invalid image or for two equal channels.
// Otherwise it swaps in place and returns true.
bool SwapImageChannels(TImageData& image, int32_t channel1, int32_t channel2) {
  ImagingAssert(channel1 >= 0 && channel1 <= 3 && channel2 >= 0 && channel2 <= 3,
                "channels are 0 (B) to 3 (A)");
  if (!IsImageValid(image) || channel1 == channel2) return false;
  const TImageFormatInfo& info = *GetFormatInfo(image.Format);

  // Byte exchange where both channels are bytes of the pixel; a channel 3
  // of fmtR8G8B8 lies outside its three bytes and takes the general route.
  const bool noAlphaChannel = channel1 != 3 && channel2 != 3;
  // In these two formats channel n is byte n of the pixel (B, G, R, then A). For example, channels
  // 2 and 0 swap bytes 0 and 2 of every pixel.
  if ((image.Format == fmtR8G8B8 || image.Format == fmtA8R8G8B8) && noAlphaChannel) {
    const int64_t count = static_cast<int64_t>(image.Width) * image.Height;
    const int32_t bpp = info.BytesPerPixel;
    uint8_t* p = image.Bits();
    for (int64_t i = 0; i < count; ++i, p += bpp) std::swap(p[channel1], p[channel2]);
    return true;
  }

  // Pixels of an indexed image are palette indices, so swapping the channels of each palette entry
  // recolours every pixel and leaves the pixel bytes as they are.
  if (info.IsIndexed) {
    try {
      for (int32_t i = 0; i < info.PaletteEntries; ++i)
        std::swap(image.Palette()[i].Channels[channel1], image.Palette()[i].Channels[channel2]);
    } catch (...) {
      RaiseImageError("Error while swapping channels of palette @%p with %d entries.",
                      {static_cast<const void*>(image.Palette()), int64_t{info.PaletteEntries}});
    }
    return true;
  }

  try {
    // Block formats cannot be edited per pixel. The image is decoded to fmtDefault, swapped there,
    // and encoded back into its own format.
    if (info.IsSpecial) {
      const TImageFormat original = image.Format;
      ConvertImageFormat(image, fmtDefault);
      SwapImageChannels(image, channel1, channel2);
      ConvertImageFormat(image, original);
    } else {
      SwapPixelChannels(image, info, channel1, channel2);
    }
  } catch (...) {
    RaiseImageError("Error while swapping channels of image. %s", {DescribeImage(image)});
  }
  return true;
}

// Unpacks samples stored most significant bit first, one byte per sample. Example: bitDepth 2 and
// x = 5 give bit 10, byte 1, shift 8 - 2 - 2 = 4. With scale on, sample 3 becomes 3 * 85 = 255.
void ExpandBitPixels(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcRowBytes, bool scale, int32_t bitDepth) {
  ImagingAssert(bitDepth == 1 || bitDepth == 2 || bitDepth == 4, "bit depth is 1, 2 or 4");
  const uint32_t sampleMask = (1u << bitDepth) - 1;
  const uint32_t factor = scale ? 255 / sampleMask : 1;  // 255, 85 or 17
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = src + static_cast<int64_t>(y) * srcRowBytes;
    for (int32_t x = 0; x < width; ++x) {
      const int64_t bit = static_cast<int64_t>(x) * bitDepth;
      const int32_t shift = 8 - bitDepth - static_cast<int32_t>(bit & 7);
      *dst++ = static_cast<uint8_t>(((row[bit >> 3] >> shift) & sampleMask) * factor);
    }
  }
}

// True when any of the count values has bit 15 set.
bool AnyTopBitSet16(int32_t count, const uint16_t* values) {
  for (int32_t i = 0; i < count; ++i)
    if (values[i] & 0x8000u) return true;
  return false;
}

// Any value above 0x00FFFFFF has a nonzero top byte, where alpha is stored.
bool AnyAlphaSet32(int32_t count, const uint32_t* values) {
  for (int32_t i = 0; i < count; ++i)
    if (values[i] > 0x00FFFFFFu) return true;
  return false;
}

}  // namespace imaging
