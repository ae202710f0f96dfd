// BMP encoding: uncompressed rows, RLE8 for indexed images and bit-field
// headers for the 16-bit layouts; headers are written twice, the second
// time with the sizes known.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/codecs/bmp/BmpFileFormat.h"
#include "imaging/codecs/bmp/BmpHeaders.h"
#include "imaging/core/Conversion.h"

namespace imaging {

namespace {

using namespace bmp;

// Writes the whole buffer or raises an image error when the target takes fewer bytes. A zero or
// negative count writes nothing, so an empty palette or buffer needs no special case.
void WriteAll(TTarget& target, const void* data, int64_t count) {
  if (count <= 0) return;
  if (target.Write(data, static_cast<int32_t>(count)) != count)
    RaiseImageError("Cannot write %d bytes of bitmap data.", {count});
}

// Collects RLE codes and writes them in blocks.
class TRleSink {
 public:
  // Codes go out in blocks of this size; a block is about one call's worth.
  static constexpr size_t BlockSize = 8192;
  // Reserving a full block up front means Put never reallocates. The buffer goes out each time it
  // reaches BlockSize, and once more on Flush.
  explicit TRleSink(TTarget& target) : FTarget(target) { FBuffer.reserve(BlockSize); }
  void Put(uint8_t b) {
    FBuffer.push_back(b);
    if (FBuffer.size() == BlockSize) Flush();
  }
  // Must follow the last Put, or up to BlockSize - 1 codes stay unwritten. EncodeRle8 calls it
  // after the end-of-image code.
  void Flush() {
    WriteAll(FTarget, FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    FBuffer.clear();
  }

 private:
  TTarget& FTarget;
  std::vector<uint8_t> FBuffer;
};

// RLE8: runs of equal pixels up to 255 as (count, value); three or more
// pixels that each differ from their successor as an absolute run
// (0, count, pixels, pad to 16 bits); each row ends with (0, 0), the image
// with (0, 1). Rows go bottom row first.
void EncodeRle8(const TImageData& image, TRleSink& sink) {
  const int32_t width = image.Width;
  for (int32_t y = image.Height - 1; y >= 0; --y) {
    // Rows are taken width bytes apart, one index byte per pixel, starting from the bottom row.
    const uint8_t* row = image.Bits() + static_cast<int64_t>(y) * width;
    int32_t x = 0;
    while (x < width) {
      const uint8_t p = row[x];
      // i counts the pixels equal to p from x on, capped at 255 and at the row end. For example,
      // row 5 5 5 7 at x = 0 gives i = 3, written as (3, 5).
      int32_t i = 1;
      while (i < 255 && x + i < width && row[x + i] == p) ++i;
      // j counts pixels that differ from their successor, and is only sought when no repeat starts
      // at x; the row's last pixel counts as differing. For row 1 2 3 3 at x = 0, j stops at 2
      // because row[2] == row[3].
      int32_t j = 0;
      if (i == 1) {
        while (x + j < width && j < 255 && (x + j + 1 >= width || row[x + j] != row[x + j + 1]))
          ++j;
      }
      // Absolute runs need at least three pixels, because a zero byte followed by 0, 1 or 2 is an
      // escape (end of line, end of bitmap, delta). Shorter stretches go out as runs of one: 1 2 3
      // 3 becomes (1,1) (1,2) (2,3).
      if (j >= 3) {
        sink.Put(0);
        sink.Put(static_cast<uint8_t>(j));
        for (int32_t k = 0; k < j; ++k) sink.Put(row[x + k]);
        // An odd count gets one pad byte, so the next code starts on a 16-bit boundary: j = 5
        // writes 2 + 5 + 1 = 8 bytes.
        if (j & 1) sink.Put(0);
        x += j;
      } else {
        sink.Put(static_cast<uint8_t>(i));
        sink.Put(p);
        x += i;
      }
    }
    sink.Put(0);
    sink.Put(0);
  }
  sink.Put(0);
  sink.Put(1);
  sink.Flush();
}

struct TMasks {
  uint32_t R, G, B, A;
};

// Masks for the BI_BITFIELDS header. fmtX1R5G5B5 has no entry because WriteImages writes it as
// BI_RGB.
TMasks MasksOf(TImageFormat format) {
  switch (format) {
    case fmtR5G6B5:
      return {0xF800, 0x07E0, 0x001F, 0};
    case fmtA1R5G5B5:
      return {0x7C00, 0x03E0, 0x001F, 0x8000};
    case fmtA4R4G4B4:
      return {0x0F00, 0x00F0, 0x000F, 0xF000};
    case fmtX4R4G4B4:
      return {0x0F00, 0x00F0, 0x000F, 0};
    default:
      return {0, 0, 0, 0};
  }
}

}  // namespace

bool TBitmapFileFormat::WriteImages(TTarget& target, const TWriteList& images,
                                    const TWriteOptions& options, const TMetadata& facts) {
  const TImageData& image = *images.front();
  const TImageFormatInfo info = FormatInfoOf(image.Format);
  // start lets the headers be rewritten in place, and lets Offset and Size be measured from where
  // this bitmap begins rather than from the stream's start.
  const int64_t start = target.Tell();

  TBitmapFileHeader fh;
  fh.Type = 'B' | ('M' << 8);
  TBitmapInfoHeader h;
  // 16-bit formats with alpha get the longer header record, which holds the alpha mask field; all
  // others get the Win3 size.
  const bool alpha16 = info.HasAlphaChannel && info.BytesPerPixel == 2;
  h.Size = alpha16 ? InfoHeaderRecordSize : Win3HeaderSize;
  h.Width = image.Width;
  h.Height = image.Height;
  h.Planes = 1;
  // BitCount follows the pixel size: 1, 2, 3 or 4 bytes give 8, 16, 24 or 32.
  h.BitCount = static_cast<uint16_t>(info.BytesPerPixel * 8);
  h.XPelsPerMeter = DefaultPixelsPerMetre;
  h.YPelsPerMeter = DefaultPixelsPerMetre;
  // A resolution asked for in the save metadata replaces the default one.
  double xPerMetre = 0, yPerMetre = 0;
  // The metadata resolution is used only when both axes are at least 1 and fit in int32 before
  // rounding.
  if (facts.GetPhysicalPixelSize(ruDpm, xPerMetre, yPerMetre, true, 0) && xPerMetre >= 1 &&
      yPerMetre >= 1 && xPerMetre <= INT32_MAX && yPerMetre <= INT32_MAX) {
    h.XPelsPerMeter = static_cast<int32_t>(std::lround(xPerMetre));
    h.YPelsPerMeter = static_cast<int32_t>(std::lround(yPerMetre));
  }
  // RLE8 is used only for one-byte pixels with the option on. 16-bit pixels get bit fields, except
  // X1R5G5B5 without alpha, which is written as BI_RGB.
  if (info.BytesPerPixel == 1 && options.Get(BmpRleOption, FUseRLE) != 0)
    h.Compression = BI_RLE8;
  else if (info.BytesPerPixel == 2 && (info.HasAlphaChannel || image.Format != fmtX1R5G5B5))
    h.Compression = BI_BITFIELDS;
  else
    h.Compression = BI_RGB;
  if (h.Compression == BI_BITFIELDS) {
    const TMasks m = MasksOf(image.Format);
    h.RedMask = m.R;
    h.GreenMask = m.G;
    h.BlueMask = m.B;
    h.AlphaMask = m.A;
  }

  uint8_t fileBytes[FileHeaderSize] = {};
  uint8_t infoBytes[InfoHeaderRecordSize] = {};
  // Both headers are serialized again on every call, so the second call picks up Offset, Size and
  // SizeImage set after the first.
  auto writeHeaders = [&] {
    fh.Store(fileBytes);
    h.Store(infoBytes);
    WriteAll(target, fileBytes, FileHeaderSize);
    WriteAll(target, infoBytes, h.Size);
  };
  // The first pass writes placeholder sizes; the position it leaves behind is part of what Offset
  // measures.
  writeHeaders();
  // A Win3 header has no mask fields, so the three masks stored just past Win3HeaderSize in
  // infoBytes are written after it.
  if (h.Compression == BI_BITFIELDS && h.Size == Win3HeaderSize)
    WriteAll(target, infoBytes + Win3HeaderSize, 12);  // the three colour masks
  // Each palette entry is written as four bytes in the order B, G, R, A.
  if (image.Palette() && info.PaletteEntries > 0) {
    std::vector<uint8_t> pal(static_cast<size_t>(info.PaletteEntries) * 4);
    for (int32_t i = 0; i < info.PaletteEntries; ++i) {
      pal[i * 4] = image.Palette()[i].B;
      pal[i * 4 + 1] = image.Palette()[i].G;
      pal[i * 4 + 2] = image.Palette()[i].R;
      pal[i * 4 + 3] = image.Palette()[i].A;
    }
    WriteAll(target, pal.data(), static_cast<int64_t>(pal.size()));
  }
  // Offset covers everything written so far: the file header, the info header, any masks and the
  // palette.
  fh.Offset = static_cast<uint32_t>(target.Tell() - start);

  if (h.Compression == BI_RLE8) {
    TRleSink sink(target);
    EncodeRle8(image, sink);
  } else {
    const int64_t imageRow = static_cast<int64_t>(image.Width) * info.BytesPerPixel;
    // The row buffer is zeroed once, and only its first imageRow bytes are overwritten, so the
    // padding up to FileRowBytes stays zero in every row.
    std::vector<uint8_t> row(static_cast<size_t>(FileRowBytes(image.Width, h.BitCount)), 0);
    // Rows go bottom row first, matching the positive Height in the header.
    for (int32_t y = image.Height - 1; y >= 0; --y) {
      std::copy_n(image.Bits() + y * imageRow, imageRow, row.data());
      WriteAll(target, row.data(), static_cast<int64_t>(row.size()));
    }
  }

  // Once the data is written, the headers are rewritten at start with the final sizes. The stream
  // then returns to end, so later writes append after the bitmap.
  const int64_t end = target.Tell();
  target.Seek(start, smFromBeginning);
  fh.Size = static_cast<uint32_t>(end - start);
  h.SizeImage = static_cast<uint32_t>(end - start - fh.Offset);
  writeHeaders();
  target.Seek(end, smFromBeginning);
  return true;
}

void TBitmapFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) {
  TImageFormat target = fmtR8G8B8;
  if (info.IsFloatingPoint)
    target = info.HasAlphaChannel ? fmtA8R8G8B8 : fmtR8G8B8;
  else if (info.HasGrayChannel || info.IsIndexed)
    target = info.HasAlphaChannel ? fmtA8R8G8B8 : fmtIndex8;
  else if (info.HasAlphaChannel)
    target = fmtA8R8G8B8;
  else if (info.UsePixelFormat)
    target = fmtX1R5G5B5;
  ConvertImageFormat(image, target);
}

}  // namespace imaging
