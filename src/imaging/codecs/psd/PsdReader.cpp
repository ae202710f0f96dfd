// PSD decoding of the composite image. The sections before it (colour-mode
// data, image resources, layers and masks) are length-prefixed; each length
// is checked against the file before it is skipped or read. The composite
// is planar: every channel's rows in turn, raw or PackBits with a table of
// row lengths first. Channels are interleaved into the layer's pixel formats.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/codecs/InputBytes.h"
#include "imaging/codecs/psd/PsdFileFormat.h"
#include "imaging/codecs/psd/PsdPackBits.h"

namespace imaging {

namespace {

// Names of the numbers a refusal quotes, as the file's maker calls them.
const char* ColourModeName(int32_t mode) {
  switch (mode) {
    case 0:
      return "bitmap";
    case 1:
      return "greyscale";
    case 2:
      return "indexed";
    case 3:
      return "RGB";
    case 4:
      return "CMYK";
    case 7:
      return "multichannel";
    case 8:
      return "duotone";
    case 9:
      return "Lab";
    default:
      return "unknown";
  }
}

const char* CompressionName(int32_t method) {
  switch (method) {
    case 0:
      return "raw";
    case 1:
      return "RLE";
    case 2:
      return "ZIP";
    case 3:
      return "ZIP with prediction";
    default:
      return "unknown";
  }
}

using codec_bytes::TByteCursor;

enum TColorMode : uint16_t {
  cmBitmap = 0,
  cmGrayscale = 1,
  cmIndexed = 2,
  cmRGB = 3,
  cmCMYK = 4,
  cmMultichannel = 7,
  cmDuotone = 8,
  cmLab = 9,
};

// Resource of an indexed image naming its transparent entry.
constexpr uint16_t TransparencyIndexResource = 1047;
// Largest side: 30000 in PSD, 300000 in PSB (version 2).
constexpr uint32_t MaxSidePsd = 30000;
constexpr uint32_t MaxSidePsb = 300000;
constexpr int32_t MaxChannels = 56;

struct THeader {
  uint16_t Version = 0;
  uint16_t Channels = 0;
  uint32_t Height = 0, Width = 0;
  uint16_t Depth = 0;
  uint16_t Mode = 0;
};

THeader ReadHeader(TByteCursor& in) {
  const uint8_t* sig = in.Take(4, "file header");
  if (std::memcmp(sig, "8BPS", 4) != 0) RaiseImageError("Missing Photoshop signature.");
  THeader h;
  h.Version = in.U16BE("file header");
  in.Skip(6, "file header");
  h.Channels = in.U16BE("file header");
  h.Height = in.U32BE("file header");
  h.Width = in.U32BE("file header");
  h.Depth = in.U16BE("file header");
  h.Mode = in.U16BE("file header");
  if (h.Version != 1 && h.Version != 2)
    RaiseImageError("Unsupported file version %d.", {int64_t{h.Version}});
  const uint32_t maxSide = h.Version == 1 ? MaxSidePsd : MaxSidePsb;
  if (h.Width == 0 || h.Height == 0 || h.Width > maxSide || h.Height > maxSide)
    RaiseImageError("Invalid image size %d x %d.", {int64_t{h.Width}, int64_t{h.Height}});
  if (h.Channels == 0 || h.Channels > MaxChannels)
    RaiseImageError("Invalid channel count %d.", {int64_t{h.Channels}});
  return h;
}

// Colour channels of a mode, and whether the depth fits it.
int32_t ColorChannels(const THeader& h) {
  switch (h.Mode) {
    case cmBitmap:
      if (h.Depth != 1) break;
      return 1;
    case cmGrayscale:
    case cmDuotone:
      if (h.Depth != 8 && h.Depth != 16) break;
      return 1;
    case cmIndexed:
      if (h.Depth != 8) break;
      return 1;
    case cmRGB:
      if (h.Depth != 8 && h.Depth != 16) break;
      return 3;
    case cmCMYK:
      if (h.Depth != 8 && h.Depth != 16) break;
      return 4;
    default:
      RaiseImageError("Unsupported colour mode %s (%d).",
                      {std::string(ColourModeName(h.Mode)), int64_t{h.Mode}});
  }
  RaiseImageError("Unsupported depth of %d bits in colour mode %d.",
                  {int64_t{h.Depth}, int64_t{h.Mode}});
}

// A section that starts with its length; returns the cursor at its end.
int64_t SectionEnd(TByteCursor& in, bool longLength, const char* what) {
  const uint64_t length = longLength ? in.U64BE(what) : in.U32BE(what);
  if (length > static_cast<uint64_t>(in.Left()))
    RaiseImageError(
        "The %s of %d bytes runs past the end of the file.",
        {std::string(what), static_cast<int64_t>(std::min<uint64_t>(length, INT64_MAX))});
  return in.Position() + static_cast<int64_t>(length);
}

// The transparent entry named by the image resources, or -1.
int32_t TransparentIndex(TByteCursor in, int64_t end) {
  while (end - in.Position() >= 12) {
    if (std::memcmp(in.Take(4, "image resources"), "8BIM", 4) != 0) return -1;
    const uint16_t id = in.U16BE("image resources");
    const uint8_t nameLength = in.U8("image resources");
    in.Skip(nameLength + ((nameLength + 1) & 1), "image resources");  // padded to even
    const uint32_t size = in.U32BE("image resources");
    if (size > end - in.Position()) return -1;
    if (id == TransparencyIndexResource && size >= 2) return in.U16BE("image resources");
    in.Skip(size + (size & 1), "image resources");
  }
  return -1;
}

}  // namespace

bool TPSDFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool, TMetadata&) {
  const std::vector<uint8_t> data = codec_bytes::ReadRest(source);
  TByteCursor in(data);
  const THeader h = ReadHeader(in);
  const bool psb = h.Version == 2;
  const int32_t colors = ColorChannels(h);
  if (h.Channels < colors)
    RaiseImageError("Colour mode %d needs %d channels, the file has %d.",
                    {int64_t{h.Mode}, int64_t{colors}, int64_t{h.Channels}});
  // One more channel past the colours is the composite's alpha.
  const bool alpha = h.Channels > colors && h.Mode != cmBitmap && h.Mode != cmIndexed;

  int64_t end = SectionEnd(in, false, "colour mode data");
  std::vector<uint8_t> palette;
  if (h.Mode == cmIndexed) {
    if (end - in.Position() < 768)
      RaiseImageError("Colour table has %d bytes instead of 768.", {end - in.Position()});
    palette.assign(in.Here(), in.Here() + 768);
  }
  in.Seek(end, "image resources");
  end = SectionEnd(in, false, "image resources");
  const int32_t transparent = h.Mode == cmIndexed ? TransparentIndex(in, end) : -1;
  in.Seek(end, "layer and mask information");
  end = SectionEnd(in, psb, "layer and mask information");
  // Photoshop blends the composite of a layered document with white where it
  // is transparent; such colours are unblended below.
  const bool matted = alpha && end > in.Position();
  if (end - in.Position() >= (psb ? 8 : 4)) {
    // The layer part must fit inside its section.
    const uint64_t layers = psb ? in.U64BE("layer information") : in.U32BE("layer information");
    if (layers > static_cast<uint64_t>(end - in.Position()))
      RaiseImageError("Layer information of %d bytes is longer than its section.",
                      {static_cast<int64_t>(std::min<uint64_t>(layers, INT64_MAX))});
  }
  in.Seek(end, "image data");

  const uint16_t compression = in.U16BE("image data");
  if (compression > 1)
    RaiseImageError("Unsupported compression method %s (%d).",
                    {std::string(CompressionName(compression)), int64_t{compression}});
  const int32_t bytesPerSample = h.Depth == 16 ? 2 : 1;
  const int64_t rowBytes =
      h.Depth == 1 ? (int64_t{h.Width} + 7) / 8 : int64_t{h.Width} * bytesPerSample;
  const int32_t used = colors + (alpha ? 1 : 0);
  const int64_t rows = int64_t{h.Height} * used;

  // Row lengths (PackBits) or the raw planes must be present before the
  // image is allocated, so that a header alone cannot claim gigabytes.
  std::vector<int64_t> rowLengths;
  if (compression == 1) {
    const int32_t countSize = psb ? 4 : 2;
    in.Need(int64_t{h.Height} * h.Channels * countSize, "row length table");
    int64_t total = 0;
    for (int64_t r = 0; r < int64_t{h.Height} * h.Channels; ++r) {
      const int64_t n = psb ? in.U32BE("row length table") : in.U16BE("row length table");
      if (r < rows) rowLengths.push_back(n);
      if (r < rows) total += n;
    }
    if (total > in.Left())
      RaiseImageError("Compressed image data is truncated: %d bytes present, %d declared.",
                      {in.Left(), total});
  } else {
    in.Need(rowBytes * rows, "image data");
  }

  TImageFormat format = fmtGray8;
  if (h.Mode == cmIndexed)
    format = fmtIndex8;
  else if (colors == 1 && h.Mode != cmBitmap)
    format = h.Depth == 16 ? (alpha ? fmtA16Gray16 : fmtGray16) : (alpha ? fmtA8Gray8 : fmtGray8);
  else if (colors >= 3)
    format = h.Depth == 16 ? (alpha ? fmtA16R16G16B16 : fmtR16G16B16)
                           : (alpha ? fmtA8R8G8B8 : fmtR8G8B8);
  codec_bytes::CheckImageSize(format, h.Width, h.Height);

  images.clear();
  images.resize(1);
  TImageData& image = images[0];
  codec_bytes::NewImageOrRaise(static_cast<int32_t>(h.Width), static_cast<int32_t>(h.Height),
                               format, image);

  // All used planes decoded first; CMYK needs every plane of a pixel at once.
  std::vector<uint8_t> planes(static_cast<size_t>(rowBytes * rows));
  for (int64_t r = 0; r < rows; ++r) {
    uint8_t* dst = planes.data() + r * rowBytes;
    if (compression == 1) {
      const uint8_t* src = in.Take(rowLengths[r], "compressed image data");
      psd::UnpackBitsRow(src, rowLengths[r], dst, rowBytes);
    } else {
      std::memcpy(dst, in.Take(rowBytes, "image data"), static_cast<size_t>(rowBytes));
    }
  }

  const TImageFormatInfo* info = GetFormatInfo(format);
  const int64_t pixels = int64_t{h.Width} * h.Height;
  const int64_t planeBytes = rowBytes * h.Height;
  auto sample = [&](int32_t plane, int64_t i) -> uint32_t {
    const uint8_t* p = planes.data() + plane * planeBytes;
    if (bytesPerSample == 1) return p[i];
    return (p[i * 2] << 8) | p[i * 2 + 1];
  };
  // Our channel order is B, G, R, A; the file's is R, G, B (then alpha).
  static const int32_t RgbSlot[3] = {2, 1, 0};
  for (int64_t i = 0; i < pixels; ++i) {
    uint8_t* px = image.Bits() + i * info->BytesPerPixel;
    if (h.Mode == cmBitmap) {
      const int64_t y = i / h.Width, x = i % h.Width;
      // A set bit is black.
      px[0] = (planes[y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
      continue;
    }
    uint32_t v[5] = {};
    for (int32_t c = 0; c < used; ++c) v[c] = sample(c, i);
    if (matted && v[used - 1] != 0) {
      // stored = colour x alpha + white x (1 - alpha)
      const int64_t full = bytesPerSample == 1 ? 255 : 65535, a = v[used - 1];
      for (int32_t c = 0; c < used - 1; ++c) {
        const int64_t colour = ((int64_t{v[c]} - (full - a)) * full + a / 2) / a;
        v[c] = static_cast<uint32_t>(std::clamp<int64_t>(colour, 0, full));
      }
    }
    if (h.Mode == cmCMYK) {
      // Stored inverted (255 = no ink): colour = (1 - ink) x (1 - black).
      const uint32_t full = bytesPerSample == 1 ? 255 : 65535;
      for (int32_t c = 0; c < 3; ++c) v[c] = (v[c] * v[3] + full / 2) / full;
      v[3] = v[4];
    }
    if (bytesPerSample == 1) {
      if (colors == 1) {
        px[0] = static_cast<uint8_t>(v[0]);
        if (alpha) px[1] = static_cast<uint8_t>(v[1]);
      } else {
        for (int32_t c = 0; c < 3; ++c) px[RgbSlot[c]] = static_cast<uint8_t>(v[c]);
        if (alpha) px[3] = static_cast<uint8_t>(v[3]);
      }
    } else {
      uint16_t* q = reinterpret_cast<uint16_t*>(px);
      if (colors == 1) {
        q[0] = static_cast<uint16_t>(v[0]);
        if (alpha) q[1] = static_cast<uint16_t>(v[1]);
      } else {
        for (int32_t c = 0; c < 3; ++c) q[RgbSlot[c]] = static_cast<uint16_t>(v[c]);
        if (alpha) q[3] = static_cast<uint16_t>(v[3]);
      }
    }
  }
  if (h.Mode == cmIndexed) {
    for (int32_t i = 0; i < 256; ++i) {
      image.Palette()[i].R = palette[i];
      image.Palette()[i].G = palette[256 + i];
      image.Palette()[i].B = palette[512 + i];
      image.Palette()[i].A = i == transparent ? 0 : 255;
    }
  }
  return true;
}

}  // namespace imaging
