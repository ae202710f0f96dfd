// The Targa codec's identity, signature test and writer. Files are written
// with the origin at the lower left (the one every reader knows), a
// version-2 footer, and run-length packets that never cross a row.
#include "imaging/codecs/tga/TgaFileFormat.h"

#include <cstring>
#include <vector>

#include "imaging/codecs/InputBytes.h"
#include "imaging/codecs/tga/TgaHeader.h"
#include "imaging/core/Conversion.h"

namespace imaging {

namespace {

using namespace tga;

// Longest packet: seven bits of count, plus one.
constexpr int32_t MaxPacket = 128;

// Appends one row as run-length packets: two or more equal pixels as a run,
// everything else as literal blocks.
void EncodeRow(const uint8_t* row, int32_t width, int32_t bpp, std::vector<uint8_t>& out) {
  // Compares pixels a and b byte for byte over bpp bytes, with offsets computed in 64 bits.
  auto same = [&](int32_t a, int32_t b) {
    return std::memcmp(row + int64_t{a} * bpp, row + int64_t{b} * bpp, bpp) == 0;
  };
  int32_t x = 0;
  while (x < width) {
    // Counts how many pixels from x on equal pixel x, stopping at 128 or at the row's end. For a
    // row A A A B at x = 0, run becomes 3.
    int32_t run = 1;
    while (run < MaxPacket && x + run < width && same(x, x + run)) ++run;
    if (run >= 2) {
      // A run header has the top bit set and the count minus one in the low seven bits, so a run
      // of 3 gives 0x82 and a run of 128 gives 0xFF.
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      // A run carries only one copy of the repeated pixel.
      out.insert(out.end(), row + int64_t{x} * bpp, row + int64_t{x + 1} * bpp);
      x += run;
      continue;
    }
    // A literal block grows until the next two pixels are equal, since that pair can start a run.
    // For A B C C, n stops at 2, giving a literal A B and then a run of C C. The last pixel of a
    // row always joins the literal block.
    int32_t n = 1;
    while (n < MaxPacket && x + n < width && !(x + n + 1 < width && same(x + n, x + n + 1))) ++n;
    // A literal header has the top bit clear. It is followed by all n pixels unchanged.
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), row + int64_t{x} * bpp, row + int64_t{x + n} * bpp);
    x += n;
  }
}

}  // namespace

// RLE is on by default. The field is bound to TargaRLEOption, and WriteImages uses it as the
// fallback when a write's options do not set it.
void TTargaFileFormat::InitFormat() {
  FName = "Truevision Targa Image";
  FFeatures = {ffLoad, ffSave};
  FSupportedFormats.reset();
  for (TImageFormat f :
       {fmtIndex8, fmtGray8, fmtA8Gray8, fmtX1R5G5B5, fmtA1R5G5B5, fmtR8G8B8, fmtA8R8G8B8})
    FSupportedFormats.set(f);
  FUseRLE = OptionTrue;
  SetMasks("*.tga");
  BindOption(TargaRLEOption, &FUseRLE);
}

void TTargaFileFormat::CheckOptionsValidity() {
  // Any value other than the two flags falls back to RLE on.
  if (FUseRLE != OptionTrue && FUseRLE != OptionFalse) FUseRLE = OptionTrue;
}

bool TTargaFileFormat::TestFormat(TSource& source) {
  // A source shorter than the 18-byte header cannot be Targa.
  const std::vector<uint8_t> head = codec_bytes::Peek(source, HeaderSize);
  if (head.size() != static_cast<size_t>(HeaderSize)) return false;
  THeader h;
  h.Parse(head.data());
  // Targa has no magic number, so the plausibility of the header fields is the whole test.
  return IsPlausible(h);
}

// The target format is picked by channels: grey with alpha becomes fmtA8Gray8, grey alone
// fmtGray8, other alpha fmtA8R8G8B8, and everything else fmtR8G8B8.
void TTargaFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) {
  TImageFormat target = fmtR8G8B8;
  if (info.HasGrayChannel)
    target = info.HasAlphaChannel ? fmtA8Gray8 : fmtGray8;
  else if (info.HasAlphaChannel)
    target = fmtA8R8G8B8;
  ConvertImageFormat(image, target);
}

bool TTargaFileFormat::WriteImages(TTarget& target, const TWriteList& images,
                                   const TWriteOptions& options, const TMetadata&) {
  // Only the first image of the list is written.
  const TImageData& image = *images.front();
  // Width and height are 16-bit header fields.
  if (image.Width > 65535 || image.Height > 65535)
    RaiseImageError("Image of %d x %d pixels is larger than Targa allows (65535 x 65535).",
                    {int64_t{image.Width}, int64_t{image.Height}});

  const TImageFormatInfo info = FormatInfoOf(image.Format);
  // A per-write option overrides FUseRLE. Anything but OptionFalse means run-length coding.
  const bool rle = options.Get(TargaRLEOption, FUseRLE) != OptionFalse;
  THeader h;
  h.Width = static_cast<uint16_t>(image.Width);
  h.Height = static_cast<uint16_t>(image.Height);
  // For example, the 2-byte fmtA1R5G5B5 gives 16. fmtX1R5G5B5 is lowered to 15 below.
  h.PixelDepth = static_cast<uint8_t>(info.BytesPerPixel * 8);
  std::vector<uint8_t> out(HeaderSize);
  if (info.IsIndexed) {
    // 32-bit map entries only when the palette has any transparency.
    bool translucent = false;
    // One entry with alpha below 255 is enough to store the whole map with 32-bit entries and 8
    // alpha bits. Otherwise the map is 24-bit with no alpha bits.
    for (int32_t i = 0; i < 256; ++i) translucent = translucent || image.Palette()[i].A != 255;
    h.ImageType = itColorMapped;
    h.ColorMapType = 1;
    h.ColorMapLength = 256;
    h.ColorMapEntrySize = translucent ? 32 : 24;
    h.Descriptor = translucent ? 8 : 0;
    for (int32_t i = 0; i < 256; ++i) {
      const TColor32Rec c = image.Palette()[i];
      // Map entries are stored blue, green, red. They are appended after the 18 header bytes,
      // because IdLength stays 0 and no image id comes between them.
      out.insert(out.end(), {c.B, c.G, c.R});
      if (translucent) out.push_back(c.A);
    }
  } else if (info.HasGrayChannel) {
    h.ImageType = itGray;
    h.Descriptor = info.HasAlphaChannel ? 8 : 0;
  } else {
    h.ImageType = itTrueColor;
    if (image.Format == fmtX1R5G5B5) h.PixelDepth = 15;
    // The descriptor's low bits count alpha bits: 1 for fmtA1R5G5B5, 8 for other alpha formats, 0
    // otherwise.
    h.Descriptor = image.Format == fmtA1R5G5B5 ? 1 : (info.HasAlphaChannel ? 8 : 0);
  }
  // Each run-length type is its base type plus 8, so true colour 2 becomes 10.
  if (rle) h.ImageType = static_cast<uint8_t>(h.ImageType + 8);
  // out was created with HeaderSize zero bytes, so the header fills those first bytes ahead of any
  // colour map.
  h.Store(out.data());

  // The header and colour map go out in one write. After that, out is reused as the buffer for
  // each encoded row.
  codec_bytes::WriteAll(target, out);
  const int32_t bpp = info.BytesPerPixel;
  const int64_t rowBytes = int64_t{image.Width} * bpp;
  // Rows are written from last to first, which matches the lower-left origin of a descriptor with
  // bit 5 clear. Each row is encoded on its own, so no packet crosses a row.
  for (int32_t y = image.Height - 1; y >= 0; --y) {
    const uint8_t* row = image.Bits() + y * rowBytes;
    if (rle) {
      out.clear();
      EncodeRow(row, image.Width, bpp, out);
      codec_bytes::WriteAll(target, out);
    } else {
      // Raw rows are written in the image's own byte layout.
      codec_bytes::WriteAll(target, row, rowBytes);
    }
  }
  // Version-2 footer without extension or developer areas.
  uint8_t footer[FooterSize] = {};
  // The first 8 footer bytes stay zero, meaning no extension area and no developer area. sizeof
  // includes the terminating zero, so the signature fills the last 18 bytes.
  std::memcpy(footer + 8, FooterSignature, sizeof FooterSignature);
  codec_bytes::WriteAll(target, footer, FooterSize);
  return true;
}

void RegisterTargaFileFormat() {
  RegisterFileFormatClass<TTargaFileFormat>();
}

}  // namespace imaging
