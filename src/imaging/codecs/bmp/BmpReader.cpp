// BMP decoding: headers (Windows of the known sizes, OS/2 core), palette,
// uncompressed rows of 1 to 32 bits, RLE8/RLE4 and bit fields. Every count
// taken from the file is checked against the data present before it sizes
// a buffer or an image, and decoders never write outside the image's rows.
#include <algorithm>
#include <vector>

#include "imaging/codecs/InputBounds.h"
#include "imaging/codecs/bmp/BmpFileFormat.h"
#include "imaging/codecs/bmp/BmpHeaders.h"

namespace imaging {

namespace {

using namespace bmp;

// Header sizes of the published BMP versions (OS/2 1.x and 2.x, Windows 3,
// the two Adobe extensions, versions 4 and 5). Any other size means the file
// is not a BMP we can trust.
constexpr double RleMaxPixelsPerByte = 255.0 * 255.0 / 4.0;

bool IsKnownHeaderSize(uint32_t size) {
  switch (size) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
      return true;
    default:
      return false;
  }
}

// Reads exactly count bytes or raises with what was being read.
void ReadExactly(TSource& source, void* buffer, int32_t count, const char* what) {
  const int32_t n = source.Read(buffer, count);
  if (n != count)
    RaiseImageError(
        "Unexpected end of file in the %s (%d of %d bytes present).",
        {std::string(what), static_cast<int64_t>(std::max(n, 0)), static_cast<int64_t>(count)});
}

int ShiftOf(uint32_t mask) {
  if (!mask) return 0;
  int s = 0;
  while (!((mask >> s) & 1u)) ++s;
  return s;
}

// One channel of a bit-field pixel scaled to 0..255, rounding.
struct TChannel {
  uint32_t Mask;
  int Shift;
  uint32_t Max;
  explicit TChannel(uint32_t mask)
      : Mask(mask), Shift(ShiftOf(mask)), Max(mask ? (mask >> ShiftOf(mask)) : 0) {}
  uint8_t Extract(uint32_t v) const {
    if (!Max) return 0;
    const uint64_t c = (v & Mask) >> Shift;
    return static_cast<uint8_t>((c * 255 + Max / 2) / Max);
  }
};

// Masks that the plain pixel formats already describe; other masks get their
// pixels unpacked into 8-bit channels, so that a bit-field file shows its
// real colours.
bool IsNativeLayout(int32_t bpp, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if (bpp == 32) return r == 0xFF0000 && g == 0xFF00 && b == 0xFF && (a == 0 || a == 0xFF000000u);
  if (bpp == 16)
    return (r == 0xF800 && g == 0x07E0 && b == 0x001F && a == 0) ||
           (r == 0x7C00 && g == 0x03E0 && b == 0x001F && (a == 0 || a == 0x8000)) ||
           (r == 0x0F00 && g == 0x00F0 && b == 0x000F && (a == 0 || a == 0xF000));
  return true;
}

TImageFormat FormatFor(const TBitmapInfoHeader& h) {
  switch (h.BitCount) {
    case 1:
    case 4:
    case 8:
      return fmtIndex8;
    case 16:
      if (h.RedMask == 0x0F00) return h.AlphaMask == 0 ? fmtX4R4G4B4 : fmtA4R4G4B4;
      if (h.RedMask == 0xF800) return fmtR5G6B5;
      return fmtA1R5G5B5;
    case 24:
      return fmtR8G8B8;
    case 32:
      return fmtA8R8G8B8;
    default:
      RaiseImageError("Unsupported bit count %d.", {static_cast<int64_t>(h.BitCount)});
  }
}

// Unpacks one row of 1- or 4-bit indices, most significant bits leftmost.
void ExpandRow(const uint8_t* src, uint8_t* dst, int32_t width, int32_t bpp) {
  if (bpp == 1) {
    for (int32_t x = 0; x < width; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
  } else {
    for (int32_t x = 0; x < width; ++x) dst[x] = (x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4;
  }
}

// Rewrites 16- or 32-bit bit-field pixels as A8R8G8B8 (alpha 255 without an
// alpha mask).
void UnpackBitFields(const std::vector<uint8_t>& raw, int32_t bpp, const TBitmapInfoHeader& h,
                     TImageData& image) {
  const TChannel r(h.RedMask), g(h.GreenMask), b(h.BlueMask), a(h.AlphaMask);
  const int64_t count = static_cast<int64_t>(image.Width) * image.Height;
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t v = bpp == 16 ? Get16(&raw[i * 2]) : Get32(&raw[i * 4]);
    uint8_t* p = image.Bits() + i * 4;
    p[0] = b.Extract(v);
    p[1] = g.Extract(v);
    p[2] = r.Extract(v);
    p[3] = h.AlphaMask ? a.Extract(v) : 255;
  }
}

// RLE8 and RLE4. The compressed block is decoded code by code; x and r may
// run past the image through deltas and long runs, so they are 64-bit and
// every write is checked against the row.
void DecodeRle(const std::vector<uint8_t>& data, bool rle4, bool topDown, TImageData& image) {
  const int64_t width = image.Width, height = image.Height;
  const int64_t n = static_cast<int64_t>(data.size());
  int64_t x = 0, r = 0, p = 0;
  auto put = [&](int64_t col, uint8_t value) {
    if (col >= width) return;
    const int64_t w = topDown ? r : height - 1 - r;
    image.Bits()[w * width + col] = value;
  };
  auto roomLeft = [&] { return std::max<int64_t>(0, width - x); };
  while (r < height && p + 1 < n) {
    const uint8_t count = data[p], value = data[p + 1];
    p += 2;
    if (count > 0) {
      const int64_t run = std::min<int64_t>(count, roomLeft());
      for (int64_t i = 0; i < run; ++i)
        put(x + i, rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      x += run;
    } else if (value == 0) {
      ++r;
      x = 0;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (p + 1 >= n) break;
      x += data[p];
      r += data[p + 1];
      p += 2;
    } else if (!rle4) {
      const int64_t take = std::min<int64_t>(value, n - p);
      for (int64_t i = 0; i < take; ++i) put(x + i, data[p + i]);
      x += std::min(take, roomLeft());
      p += value + (value & 1);
    } else {
      int64_t i = 0;
      for (; i < value && p + i / 2 < n; ++i) {
        const uint8_t byte = data[p + i / 2];
        put(x + i, (i & 1) ? byte & 0x0F : byte >> 4);
      }
      x += std::min(i, roomLeft());
      // Absolute runs end on a 16-bit boundary.
      const int64_t bytes = (value + 1) / 2;
      p += bytes + (bytes & 1);
    }
  }
}

}  // namespace

bool TBitmapFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool,
                                   TMetadata& facts) {
  images.clear();
  images.resize(1);
  TImageData& image = images[0];
  const int64_t start = source.Tell();
  const int64_t fileEnd = source.Size();

  uint8_t raw[FileHeaderSize];
  ReadExactly(source, raw, FileHeaderSize, "file header");
  TBitmapFileHeader fh;
  fh.Parse(raw);

  uint8_t infoBytes[InfoHeaderRecordSize] = {};
  ReadExactly(source, infoBytes, 4, "info header");
  const uint32_t headerSize = Get32(infoBytes);
  if (!IsKnownHeaderSize(headerSize))
    RaiseImageError("Unsupported info header size %d.", {static_cast<int64_t>(headerSize)});
  TBitmapInfoHeader h;
  const bool os2 = headerSize == Os2HeaderSize;
  if (os2) {
    uint8_t core[8];
    ReadExactly(source, core, 8, "info header");
    h.Size = headerSize;
    h.Width = Get16(core);
    h.Height = Get16(core + 2);  // unsigned: OS/2 files are always bottom-up
    h.Planes = Get16(core + 4);
    h.BitCount = Get16(core + 6);
  } else {
    const int32_t rest = static_cast<int32_t>(std::min<uint32_t>(headerSize - 4, 104));
    ReadExactly(source, infoBytes + 4, rest, "info header");
    h.Parse(infoBytes);
    if (h.SizeImage == 0 && fh.Size > fh.Offset) h.SizeImage = fh.Size - fh.Offset;
    // The page's resolution, in pixels per metre, for callers that keep it.
    if (h.XPelsPerMeter > 0 && h.YPelsPerMeter > 0)
      facts.SetPhysicalPixelSize(ruDpm, h.XPelsPerMeter, h.YPelsPerMeter);
  }
  if (h.Compression == BI_BITFIELDS && headerSize == Win3HeaderSize) {
    uint8_t masks[12];
    ReadExactly(source, masks, 12, "bit-field masks");
    h.RedMask = Get32(masks);
    h.GreenMask = Get32(masks + 4);
    h.BlueMask = Get32(masks + 8);
  }

  // Limits before anything is allocated.
  if (h.Width <= 0) RaiseImageError("Invalid image width %d.", {static_cast<int64_t>(h.Width)});
  if (h.Height == 0 || h.Height == INT32_MIN)
    RaiseImageError("Invalid image height %d.", {static_cast<int64_t>(h.Height)});
  const int32_t bpp = h.BitCount;
  const TImageFormat format = FormatFor(h);
  const bool topDown = h.Height < 0;
  const int32_t height = topDown ? -h.Height : h.Height;
  const bool rle8 = h.Compression == BI_RLE8, rle4 = h.Compression == BI_RLE4;
  const bool plain = h.Compression == BI_RGB || h.Compression == BI_BITFIELDS;
  if ((rle8 && bpp != 8) || (rle4 && bpp != 4))
    RaiseImageError("Compression %d does not fit %d bits per pixel.",
                    {static_cast<int64_t>(h.Compression), static_cast<int64_t>(bpp)});
  const bool unpack = h.Compression == BI_BITFIELDS && (bpp == 16 || bpp == 32) &&
                      !IsNativeLayout(bpp, h.RedMask, h.GreenMask, h.BlueMask, h.AlphaMask);
  const TImageFormat memFormat = unpack ? fmtA8R8G8B8 : format;
  const int64_t pixelBytes = PixelDataSize(memFormat, h.Width, height);
  if (pixelBytes <= 0 || pixelBytes > MaxImageDataSize)
    RaiseImageError("Image of %d x %d pixels is too large.",
                    {static_cast<int64_t>(h.Width), static_cast<int64_t>(height)});
  const int64_t dataStart = start + fh.Offset;
  const int64_t dataPresent = fileEnd - dataStart;
  if (dataPresent <= 0)
    RaiseImageError("Pixel data offset %d lies past the end of the file.",
                    {static_cast<int64_t>(fh.Offset)});
  const int64_t fileRow = FileRowBytes(h.Width, bpp);
  const int64_t usedRow = (static_cast<int64_t>(h.Width) * bpp + 7) / 8;
  if (plain && fileRow * (height - 1) + usedRow > dataPresent)
    RaiseImageError("Pixel data is truncated: %d bytes present, %d expected.",
                    {dataPresent, fileRow * (height - 1) + usedRow});
  // A code pair draws at most 255 pixels, and a delta of four bytes jumps at
  // most 255 columns and rows; counting a delta as 255 x 255 pixels keeps
  // every real file while a few bytes can no longer claim a huge page.
  if (rle8 || rle4)
    RequireDataForImage(h.Width, height, int64_t{h.Width} * height, dataPresent,
                        RleMaxPixelsPerByte, "RLE");
  // Other compressions are not decoded and leave the image as created, so
  // no byte of the file stands behind a large one.
  if (!plain && !rle8 && !rle4)
    RequireDataForImage(h.Width, height, int64_t{h.Width} * height, dataPresent, 0,
                        "compression " + std::to_string(h.Compression));
  const bool indexed = bpp <= 8;
  uint32_t paletteCount = 0;
  if (indexed) {
    paletteCount = os2 ? (1u << bpp) : (h.ClrUsed ? h.ClrUsed : (1u << bpp));
    if (paletteCount > 256)
      RaiseImageError("Palette has %d entries.", {static_cast<int64_t>(paletteCount)});
  }

  if (!NewImageData(h.Width, height, memFormat, image))
    RaiseImageError("Cannot create an image of %d x %d pixels.",
                    {static_cast<int64_t>(h.Width), static_cast<int64_t>(height)});

  if (indexed) {
    source.Seek(start + FileHeaderSize + headerSize, smFromBeginning);
    const int32_t entrySize = os2 ? 3 : 4;
    std::vector<uint8_t> pal(paletteCount * entrySize);
    const int32_t got = source.Read(pal.data(), static_cast<int32_t>(pal.size()));
    // A short palette keeps the entries it has; the rest stay black.
    for (int32_t i = 0; i < std::max(got, 0) / entrySize; ++i) {
      image.Palette()[i].B = pal[i * entrySize];
      image.Palette()[i].G = pal[i * entrySize + 1];
      image.Palette()[i].R = pal[i * entrySize + 2];
    }
    for (int32_t i = 0; i < 256; ++i) image.Palette()[i].A = 255;
  }

  source.Seek(dataStart, smFromBeginning);
  const int64_t imageRow = PixelDataSize(memFormat, h.Width, 1);
  if (plain) {
    std::vector<uint8_t> row(static_cast<size_t>(fileRow));
    std::vector<uint8_t> packed;
    if (unpack) packed.resize(static_cast<size_t>(usedRow * height));
    for (int32_t i = 0; i < height; ++i) {
      const int64_t want = std::min(fileRow, dataPresent - fileRow * i);
      const int32_t got = source.Read(row.data(), static_cast<int32_t>(want));
      if (got < usedRow) RaiseImageError("Pixel data is truncated in row %d.", {int64_t{i}});
      const int64_t y = topDown ? i : height - 1 - i;
      if (unpack)
        std::copy_n(row.data(), usedRow, packed.data() + y * usedRow);
      else if (bpp < 8)
        ExpandRow(row.data(), image.Bits() + y * imageRow, h.Width, bpp);
      else
        std::copy_n(row.data(), imageRow, image.Bits() + y * imageRow);
    }
    if (unpack) {
      UnpackBitFields(packed, bpp, h, image);
      if (h.AlphaMask == 0) image.Format = fmtX8R8G8B8;
    }
  } else if (rle8 || rle4) {
    const int64_t size = std::min<int64_t>({h.SizeImage, dataPresent, INT32_MAX});
    std::vector<uint8_t> data(static_cast<size_t>(size));
    const int32_t got = source.Read(data.data(), static_cast<int32_t>(size));
    data.resize(static_cast<size_t>(std::max(got, 0)));
    DecodeRle(data, rle4, topDown, image);
  }
  // Other compressions (embedded JPEG or PNG) leave the image as created.

  if (h.AlphaMask == 0 && !unpack) {
    const int64_t count = static_cast<int64_t>(image.Width) * image.Height;
    if (image.Format == fmtA1R5G5B5) {
      bool any = false;
      for (int64_t i = 0; i < count && !any; ++i) any = image.Bits()[i * 2 + 1] & 0x80;
      if (!any) image.Format = fmtX1R5G5B5;
    } else if (image.Format == fmtA8R8G8B8) {
      bool any = false;
      for (int64_t i = 0; i < count && !any; ++i) any = image.Bits()[i * 4 + 3] != 0;
      if (!any) image.Format = fmtX8R8G8B8;
    }
  }
  return true;
}

}  // namespace imaging
