// Targa decoding. The whole input is read once; the header, the image id and
// the colour map are taken from it with bounds checks, then the pixels,
// raw or as run-length packets (which may run on across rows), are decoded
// in file order and put into rows according to the stored origin.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/codecs/InputBytes.h"
#include "imaging/codecs/tga/TgaFileFormat.h"
#include "imaging/codecs/tga/TgaHeader.h"

namespace imaging {

namespace {

using namespace tga;
using codec_bytes::TByteCursor;

// 5-bit channel scaled to 8 bits, rounding (31 becomes 255).
uint8_t Widen5(uint32_t v) {
  return static_cast<uint8_t>((v * 255 + 15) / 31);
}

// Attribute types of the version-2 extension area: 3 is alpha, 4 alpha
// premultiplied into the colour; 0 to 2 say the attribute bits hold no alpha.
constexpr int32_t ExtensionAreaSize = 495;
constexpr int32_t AttributesTypeOffset = 494;
constexpr uint8_t MaxAttributesType = 4;

// The attributes type from the extension area, or -1 when the file has
// none. A footer that points at a broken extension area makes the file
// suspect as a whole, so it is refused rather than half trusted.
int32_t AttributesType(const std::vector<uint8_t>& data) {
  const int64_t size = static_cast<int64_t>(data.size());
  if (size < HeaderSize + FooterSize) return -1;
  const uint8_t* footer = data.data() + size - FooterSize;
  if (std::memcmp(footer + 8, FooterSignature, sizeof FooterSignature) != 0) return -1;
  const int64_t offset =
      footer[0] | (footer[1] << 8) | (footer[2] << 16) | (static_cast<int64_t>(footer[3]) << 24);
  if (offset == 0) return -1;
  if (offset < HeaderSize || offset + ExtensionAreaSize > size - FooterSize)
    RaiseImageError("Extension area at offset %d lies outside the file.", {offset});
  const uint8_t* area = data.data() + offset;
  const int32_t areaSize = area[0] | (area[1] << 8);
  if (areaSize != ExtensionAreaSize)
    RaiseImageError("Extension area has a size of %d bytes instead of %d.",
                    {int64_t{areaSize}, int64_t{ExtensionAreaSize}});
  const uint8_t type = area[AttributesTypeOffset];
  if (type > MaxAttributesType) RaiseImageError("Unknown attributes type %d.", {int64_t{type}});
  return type;
}

// One colour-map entry of 15, 16, 24 or 32 bits as a palette colour.
TColor32Rec MapEntry(const uint8_t* p, int32_t bits, bool alpha) {
  TColor32Rec c;
  if (bits <= 16) {
    const uint32_t v = p[0] | (p[1] << 8);
    c.B = Widen5(v & 31);
    c.G = Widen5((v >> 5) & 31);
    c.R = Widen5((v >> 10) & 31);
    c.A = (alpha && bits == 16) ? ((v & 0x8000) ? 255 : 0) : 255;
  } else {
    c.B = p[0];
    c.G = p[1];
    c.R = p[2];
    c.A = (bits == 32 && alpha) ? p[3] : 255;
  }
  return c;
}

TImageFormat PixelFormatFor(const THeader& h, bool alpha) {
  switch (h.BaseType()) {
    case itColorMapped:
      return fmtIndex8;
    case itGray:
      return h.PixelDepth == 8 ? fmtGray8 : fmtA8Gray8;
    default:
      switch (h.PixelDepth) {
        case 15:
          return fmtX1R5G5B5;
        case 16:
          return alpha ? fmtA1R5G5B5 : fmtX1R5G5B5;
        case 24:
          return fmtR8G8B8;
        default:
          return alpha ? fmtA8R8G8B8 : fmtX8R8G8B8;
      }
  }
}

// Decodes width x height pixels of bpp bytes from the cursor into dst, in
// file order. Run-length packets: a byte whose top bit marks a run of one
// pixel repeated, or a literal block, of (low seven bits + 1) pixels.
// Packets may run on into the next row but not past the last pixel.
void DecodePixels(TByteCursor& in, bool rle, int64_t pixels, int32_t bpp, uint8_t* dst) {
  const int64_t total = pixels * bpp;
  if (!rle) {
    std::memcpy(dst, in.Take(total, "pixel data"), static_cast<size_t>(total));
    return;
  }
  int64_t done = 0;
  while (done < pixels) {
    const uint8_t packet = in.U8("run-length data");
    const int64_t count = (packet & 0x7F) + 1;
    if (count > pixels - done)
      RaiseImageError("Run-length packet of %d pixels runs past the end of the image.", {count});
    uint8_t* out = dst + done * bpp;
    if (packet & 0x80) {
      const uint8_t* value = in.Take(bpp, "run-length data");
      for (int64_t i = 0; i < count; ++i) std::memcpy(out + i * bpp, value, bpp);
    } else {
      std::memcpy(out, in.Take(count * bpp, "run-length data"), static_cast<size_t>(count * bpp));
    }
    done += count;
  }
}

}  // namespace

bool TTargaFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool, TMetadata&) {
  const std::vector<uint8_t> data = codec_bytes::ReadRest(source);
  TByteCursor in(data);
  THeader h;
  h.Parse(in.Take(HeaderSize, "file header"));
  if (h.Width == 0 || h.Height == 0)
    RaiseImageError("Invalid image size %d x %d.", {int64_t{h.Width}, int64_t{h.Height}});
  if (!IsPlausible(h))
    RaiseImageError("Unsupported image type %d with %d bits per pixel and colour map type %d.",
                    {int64_t{h.ImageType}, int64_t{h.PixelDepth}, int64_t{h.ColorMapType}});
  in.Skip(h.IdLength, "image id");

  // The extension area's word on alpha wins over the descriptor's bits.
  const int32_t attributes = AttributesType(data);
  const bool alpha = attributes >= 0 ? attributes >= 3 : (h.Descriptor & AlphaBitsMask) != 0;
  const bool mapped = h.BaseType() == itColorMapped;
  std::vector<TColor32Rec> map;
  if (h.ColorMapType == 1) {
    const int32_t entryBytes = (h.ColorMapEntrySize + 7) / 8;
    const uint8_t* entries = in.Take(int64_t{h.ColorMapLength} * entryBytes, "colour map");
    // Only an 8-bit index uses the map; elsewhere it is skipped unread.
    if (mapped) {
      if (h.ColorMapFirst + h.ColorMapLength > 256)
        RaiseImageError("Colour map of %d entries from index %d does not fit 8-bit indices.",
                        {int64_t{h.ColorMapLength}, int64_t{h.ColorMapFirst}});
      // 16-bit entries follow the descriptor; 32-bit ones carry alpha unless
      // the extension area says they do not, or every entry is transparent
      // (padding, then).
      const bool entryAlpha = h.ColorMapEntrySize == 16 ? alpha : attributes < 0 || attributes >= 3;
      for (int32_t i = 0; i < h.ColorMapLength; ++i)
        map.push_back(MapEntry(entries + i * entryBytes, h.ColorMapEntrySize, entryAlpha));
      if (std::none_of(map.begin(), map.end(), [](TColor32Rec c) { return c.A != 0; }))
        for (TColor32Rec& c : map) c.A = 255;
    }
  }

  const TImageFormat format = PixelFormatFor(h, alpha);
  const int32_t bpp = (h.PixelDepth + 7) / 8;
  const int64_t pixels = int64_t{h.Width} * h.Height;
  codec_bytes::CheckImageSize(format, h.Width, h.Height);
  // The smallest encoding of that many pixels must be present before the
  // image is allocated: a header alone cannot claim gigabytes.
  const int64_t least = h.IsRle() ? (pixels + 127) / 128 * (1 + bpp) : pixels * bpp;
  if (least > in.Left())
    RaiseImageError("Pixel data is truncated: %d bytes present, at least %d needed.",
                    {in.Left(), least});

  images.clear();
  images.resize(1);
  TImageData& image = images[0];
  codec_bytes::NewImageOrRaise(h.Width, h.Height, format, image);
  std::vector<uint8_t> raw(static_cast<size_t>(pixels * bpp));
  DecodePixels(in, h.IsRle(), pixels, bpp, raw.data());

  if (mapped) {
    for (int64_t i = 0; i < pixels; ++i)
      if (raw[i] < h.ColorMapFirst || raw[i] >= h.ColorMapFirst + h.ColorMapLength)
        RaiseImageError("Pixel %d uses colour index %d outside the colour map (%d to %d).",
                        {i, int64_t{raw[i]}, int64_t{h.ColorMapFirst},
                         int64_t{h.ColorMapFirst} + h.ColorMapLength - 1});
    for (int32_t i = 0; i < 256; ++i) image.Palette()[i] = TColor32Rec{{0, 0, 0, 255}};
    for (size_t i = 0; i < map.size(); ++i) image.Palette()[h.ColorMapFirst + i] = map[i];
  }

  // File rows go bottom-up unless the descriptor says otherwise, and columns
  // right to left when it says so.
  // Pixels keep the file's byte layout: it is ours for every format used.
  const int64_t rowBytes = int64_t{h.Width} * bpp;
  const bool topDown = h.Descriptor & TopToBottom, mirrored = h.Descriptor & RightToLeft;
  for (int32_t r = 0; r < h.Height; ++r) {
    const uint8_t* src = raw.data() + r * rowBytes;
    const int64_t y = topDown ? r : h.Height - 1 - r;
    uint8_t* dst = image.Bits() + y * rowBytes;
    if (!mirrored) {
      std::memcpy(dst, src, static_cast<size_t>(rowBytes));
    } else {
      for (int32_t x = 0; x < h.Width; ++x)
        std::memcpy(dst + int64_t{x} * bpp, src + int64_t{h.Width - 1 - x} * bpp, bpp);
    }
  }
  return true;
}

}  // namespace imaging
