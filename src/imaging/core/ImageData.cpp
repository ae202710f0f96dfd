// Creating, copying, testing, filling and freeing images, and the palette
// helpers. Pixel blocks come from malloc so that codecs and conversion can
// hand them around as plain pointers.
#include "imaging/core/ImageData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "imaging/core/Conversion.h"
#include "imaging/core/PixelMemory.h"

namespace imaging {

namespace {

// Every pixel block, and every palette made by Clone, comes from here, so all of them are released
// with std::free in Reset.
uint8_t* AllocateBytes(int64_t size) {
  return detail::AllocatePixels(size, false);
}

// Writes a pixel of bpp bytes count times from dst on, doubling the copied
// run each step (a memory-pattern fill for any pixel size).
void FillPattern(uint8_t* dst, const uint8_t* pixel, int32_t bpp, int64_t count) {
  // Each copy doubles the written run, and a copy is never longer than what is already written, so
  // source and destination never overlap. With bpp 3 and count 7, the runs go 1, 2, 4, then 7 (the
  // last copy takes min(4, 3) = 3 pixels).
  if (count <= 0) return;
  std::memcpy(dst, pixel, bpp);
  int64_t done = 1;
  while (done < count) {
    const int64_t n = std::min(done, count - done);
    std::memcpy(dst + done * bpp, dst, static_cast<size_t>(n * bpp));
    done += n;
  }
}

}  // namespace

// Returns 0 for a format without an entry. Block formats are padded by their size function even
// when the sides given are not multiples of four.
int64_t PixelDataSize(TImageFormat format, int32_t width, int32_t height) {
  const TImageFormatInfo* info = GetFormatInfo(format);
  if (!info || !info->GetPixelsSize) return 0;
  return info->GetPixelsSize(info->Format, width, height);
}

// info is cleared first, so on false the caller holds a default record rather than stale data.
bool LookupFormatInfo(TImageFormat format, TImageFormatInfo& info) {
  info = TImageFormatInfo{};
  const TImageFormatInfo* found = GetFormatInfo(format);
  if (!found) return false;
  info = *found;
  return true;
}

std::string PixelFormatName(TImageFormat format) {
  const TImageFormatInfo* info = GetFormatInfo(format);
  if (!info) return "Unknown and unsupported format";
  // strnlen keeps the read inside the Name field.
  return std::string(info->Name, strnlen(info->Name, sizeof(info->Name)));
}

bool IsImageValid(const TImageData& image) {
  const TImageFormatInfo* info = GetFormatInfo(image.Format);
  if (!info || !info->GetPixelsSize) return false;
  if (image.Width <= 0 || image.Height <= 0) return false;
  // Size must equal exactly what the format needs for the stored sides; a 10 x 3 Binary image must
  // have Size 6.
  return info->GetPixelsSize(image.Format, image.Width, image.Height) == image.Size;
}

// Both pointers are nulled after freeing, so a second Reset frees nothing.
void TImageData::Reset() noexcept {
  std::free(FBits);
  std::free(FPalette);
  FBits = nullptr;
  FPalette = nullptr;
  Width = Height = Size = 0;
  Format = fmtUnknown;
}

// other is left empty, so only this object frees the blocks afterwards.
void TImageData::Take(TImageData& other) noexcept {
  Width = std::exchange(other.Width, 0);
  Height = std::exchange(other.Height, 0);
  Format = std::exchange(other.Format, fmtUnknown);
  Size = std::exchange(other.Size, 0);
  FBits = std::exchange(other.FBits, nullptr);
  FPalette = std::exchange(other.FPalette, nullptr);
}

namespace detail {
// The returned image owns bits and palette, so the caller must not free them after this call.
TImageData AdoptBlocks(int32_t width, int32_t height, TImageFormat format, int32_t size,
                       uint8_t* bits, PPalette32 palette) {
  TImageData image;
  image.Width = width;
  image.Height = height;
  image.Format = format;
  image.Size = size;
  image.FBits = bits;
  image.FPalette = palette;
  return image;
}
}  // namespace detail

// The assertions throw EAssertionFailed before anything is touched. After Reset, a failure or a
// throw leaves image empty. CheckDimensions may enlarge the sides (block formats) before the size
// is computed.
bool NewImageData(int32_t width, int32_t height, TImageFormat format, TImageData& image,
                  uint32_t fillColor) {
  ImagingAssert(width >= 1 && height >= 1, "image dimensions must be at least 1 x 1");
  ImagingAssert(GetFormatInfo(format) != nullptr, "pixel format must be known");
  image.Reset();
  const TImageFormat actual = format == fmtDefault ? DefaultImageFormat : format;
  const TImageFormatInfo* info = GetFormatInfo(actual);
  if (!info) return false;
  try {
    int32_t w = width, h = height;
    info->CheckDimensions(actual, w, h);
    const int64_t size = info->GetPixelsSize(actual, w, h);
    if (size <= 0) return false;
    // Raised inside the try, so the catch below adds the requested parameters to this message too.
    if (size > MaxImageDataSize)
      RaiseImageError("Pixel data of %d bytes exceeds the limit of %d bytes.",
                      {size, MaxImageDataSize});
    uint8_t* bits = AllocateBytes(size);
    PPalette32 palette = nullptr;
    if (info->PaletteEntries > 0) {
      palette = reinterpret_cast<PPalette32>(std::calloc(info->PaletteEntries, 4));
      if (!palette) {
        std::free(bits);
        throw std::bad_alloc();
      }
    }
    TImageData made = detail::AdoptBlocks(w, h, actual, static_cast<int32_t>(size), bits, palette);
    // Bytes of a 1 x 1 image: 1 for Binary, 8 for a DXT1 block and so on.
    const int64_t bpp = info->GetPixelsSize(actual, 1, 1);
    // The fill colour carries R in its low byte, then G, then B. With 0x00FF8040, r = 0x40, g =
    // 0x80 and b = 0xFF; for a one-byte format the grey is 64*0.3 + 128*0.59 + 255*0.11 = 122.77,
    // rounded to 123.
    const uint8_t r = fillColor & 0xFF, g = (fillColor >> 8) & 0xFF, b = (fillColor >> 16) & 0xFF;
    // One byte per pixel covers Binary and the other one-byte formats, Binary included. The else
    // branch therefore only handles block formats, whose 1 x 1 size is at least 4 bytes.
    if (bpp == 1) {
      // Background grey uses these double weights, not the grey-conversion ones.
      const double grey = std::nearbyint(r * 0.3 + g * 0.59 + b * 0.11);
      std::memset(made.Bits(), static_cast<int>(grey), made.Size);
    } else if (info->IsSpecial) {
      std::memset(made.Bits(), 0, made.Size);
    }  // other formats are wholly written by the fill below
    if (bpp > 1) {
      // B, G, R, then opaque alpha for four-byte pixels (and for block
      // formats, which are filled in their 32-bit nearest format).
      uint8_t pixel[16] = {b, g, r, 255};
      // Formats wider than four bytes get the fill pixel encoded by their own SetPixel32. The
      // 16-byte buffer fits the widest, A32R32G32B32F.
      if (info->BytesPerPixel > 4) {
        std::memset(pixel + 3, 0, sizeof(pixel) - 3);
        if (info->SetPixel32) {
          TColor32Rec c;
          c.B = b, c.G = g, c.R = r, c.A = 255;
          info->SetPixel32(pixel, info, made.Palette(), c);
        }
      }
      FillImageRect(made, 0, 0, made.Width, made.Height, pixel);
    }
    // Only a fully built image reaches the caller's object; before this it holds the empty state
    // from Reset.
    image = std::move(made);
  } catch (...) {
    // The message names the requested format, not the one fmtDefault resolved to.
    AnnotateException("Error while creating image data with params: Width=%d Height=%d Format=%s.",
                      {int64_t{width}, int64_t{height}, PixelFormatName(format)});
  }
  return IsImageValid(image);
}

bool CopyImageData(const TImageData& image, TImageData& clone) {
  if (!IsImageValid(image)) return false;
  // Copying an image onto itself changes nothing and reports success. An invalid source leaves
  // clone untouched.
  if (&clone == &image) return true;
  // The old pixels go first: two copies are never held at once, and the
  // allocator can hand the same block back.
  clone.Reset();
  clone = image.Clone();
  return true;
}

// An invalid image clones to an empty one. A missing source palette is cloned as zeros. If the
// pixel allocation throws, the new palette is freed before the rethrow, so nothing leaks, and the
// outer catch annotates the error with this image's description.
TImageData TImageData::Clone() const {
  if (!IsImageValid(*this)) return {};
  try {
    const TImageFormatInfo* info = GetFormatInfo(Format);
    PPalette32 palette = nullptr;
    if (info->PaletteEntries > 0) {
      palette = reinterpret_cast<PPalette32>(AllocateBytes(info->PaletteEntries * 4));
      if (FPalette)
        std::memcpy(palette, FPalette, info->PaletteEntries * 4);
      else
        std::memset(palette, 0, info->PaletteEntries * 4);
    }
    uint8_t* bits = nullptr;
    try {
      bits = AllocateBytes(Size);
    } catch (...) {
      std::free(palette);
      throw;
    }
    std::memcpy(bits, FBits, Size);
    return detail::AdoptBlocks(Width, Height, Format, Size, bits, palette);
  } catch (...) {
    AnnotateException("Error while cloning image. %s", {DescribeImage(*this)});
  }
  return {};
}

bool AreImagesValid(TImageSpan images) {
  // An empty span counts as invalid; otherwise the check stops at the first invalid image.
  if (images.empty()) return false;
  for (const TImageData& image : images)
    if (!IsImageValid(image)) return false;
  return true;
}

std::string DescribeImage(const TImageData& image) {
  if (!IsImageValid(image))
    return FormatMessage("Access violation encountered when getting info on image at address %p.",
                         {static_cast<const void*>(&image)});
  // Sizes up to 8192 bytes are shown in bytes. Larger ones are shown in whole KiB, rounded down,
  // so 10000 bytes show as 9 KiB; "%.0n" groups thousands, giving "2,048 KiB" for 2097152 bytes.
  const bool small = image.Size <= 8192;
  const int64_t figure = small ? image.Size : image.Size / 1024;
  return FormatMessage(
      "Image @%p info: Width = %dpx, Height = %dpx, Format = %s, Size = %.0n %s, Bits @%p, "
      "Palette @%p.",
      {static_cast<const void*>(&image), int64_t{image.Width}, int64_t{image.Height},
       PixelFormatName(image.Format), figure, std::string(small ? "B" : "KiB"),
       static_cast<const void*>(image.Bits()), static_cast<const void*>(image.Palette())});
}

bool FillImageRect(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height,
                   const void* fillPixel) {
  if (!IsImageValid(image)) return false;
  // Clip in 64 bits so that huge rectangles cannot overflow.
  int64_t left = x, top = y, right = int64_t{x} + width, bottom = int64_t{y} + height;
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, image.Width);
  bottom = std::min<int64_t>(bottom, image.Height);
  if (right - left <= 0 || bottom - top <= 0) return true;
  const TImageFormat original = image.Format;
  const bool block = GetFormatInfo(original)->IsSpecial;
  try {
    // A block image is filled in fmtDefault pixels and then converted back, so fillPixel must hold
    // one pixel of that format, not of the block format.
    if (block) ConvertImageFormat(image, fmtDefault);
    const int32_t bpp = GetFormatInfo(image.Format)->BytesPerPixel;
    const uint8_t* pixel = static_cast<const uint8_t*>(fillPixel);
    // Spanning the full width makes the rows one contiguous run starting at row top, so a single
    // pattern fill covers them all.
    if (left == 0 && right == image.Width) {
      // Whole rows are one contiguous run.
      FillPattern(image.Bits() + top * image.Width * bpp, pixel, bpp, (bottom - top) * image.Width);
    } else {
      for (int64_t row = top; row < bottom; ++row) {
        uint8_t* dst = image.Bits() + (row * image.Width + left) * bpp;
        FillPattern(dst, pixel, bpp, right - left);
      }
    }
    if (block) ConvertImageFormat(image, original);
  } catch (...) {
    // Any failure, including the format round trip, is re-raised with the clipped rectangle and
    // the inner exception's message appended.
    RaiseImageError("Error while filling rectangle X:%d Y:%d W:%d H:%d in image %s",
                    {left, top, right - left, bottom - top, DescribeImage(image)});
  }
  return true;
}

// Entry i gets the opaque grey level i; a count of zero or less writes nothing.
void MakeGrayPalette(PPalette32 palette, int32_t entries) {
  ImagingAssert(palette != nullptr, "palette must not be null");
  for (int32_t i = 0; i < entries; ++i) {
    palette[i].B = palette[i].G = palette[i].R = static_cast<uint8_t>(i);
    palette[i].A = 255;
  }
}

void MakeBitLayoutPalette(PPalette32 palette, int32_t entries, uint8_t rBits, uint8_t gBits,
                          uint8_t bBits, uint8_t alpha) {
  ImagingAssert(palette != nullptr, "palette must not be null");
  if (entries <= 0) return;
  // Every entry is cleared first, so entries beyond the layout's value count stay transparent
  // black.
  std::memset(palette, 0, static_cast<size_t>(entries) * 4);
  const int totalBits = rBits + gBits + bBits;
  // Capped so that totalBits of 31 or more never shifts past 64 bits. R3G3B2 has 8 bits, giving
  // 256 layouts.
  const int64_t layoutCount = totalBits >= 31 ? INT32_MAX : (int64_t{1} << totalBits);
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(layoutCount, entries));
  const uint32_t rMax = (1u << rBits) - 1, gMax = (1u << gBits) - 1, bMax = (1u << bBits) - 1;
  // The shifts sit one bit below the field positions, so neighbouring
  // fields share a bit; images without a colour table rely on this layout.
  const int rShift = std::max(0, gBits + bBits - 1), gShift = std::max(0, bBits - 1);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t u = static_cast<uint32_t>(i);
    palette[i].A = alpha;
    // Each field is scaled to 0..255 by value * 255 / max; a 3-bit value of 5 gives 5 * 255 / 7 =
    // 182.
    if (rBits > 0) palette[i].R = static_cast<uint8_t>(((u >> rShift) & rMax) * 255 / rMax);
    if (gBits > 0) palette[i].G = static_cast<uint8_t>(((u >> gShift) & gMax) * 255 / gMax);
    if (bBits > 0) palette[i].B = static_cast<uint8_t>((u & bMax) * 255 / bMax);
  }
}

// An exact 32-bit match wins at once. Otherwise the entry with the smallest summed channel
// difference is chosen, and a candidate is dropped as soon as its partial sum passes best. A tie
// keeps the earlier index. No entries give -1. For example, with colour (10,10,10,255),
// (12,12,12,255) at distance 6 beats (0,0,0,255) at 30.
int32_t NearestPaletteIndex(const TColor32Rec* palette, int32_t entries, TColor32Rec color) {
  ImagingAssert(palette != nullptr, "palette must not be null");
  for (int32_t i = 0; i < entries; ++i)
    if (palette[i].Color == color.Color) return i;
  // 1020 is four channels times 255. Because a match must be strictly below best, a candidate at
  // that greatest distance is never taken.
  int32_t best = 1020, result = -1;
  for (int32_t i = 0; i < entries; ++i) {
    const TColor32Rec& e = palette[i];
    int32_t d = std::abs(e.R - color.R);
    if (d > best) continue;
    d += std::abs(e.G - color.G);
    if (d > best) continue;
    d += std::abs(e.B - color.B);
    if (d > best) continue;
    d += std::abs(e.A - color.A);
    if (d < best) {
      best = d;
      result = i;
    }
  }
  return result;
}

}  // namespace imaging
