// DDS decoding: the header decides one pixel layout for every surface
// (block, Direct3D numbered, DX10 DXGI, palette or bit masks) and the shape
// of the texture; the whole pixel data the shape needs is checked against
// the bytes present before the first image is allocated.
#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <string>

#include "imaging/codecs/dds/DdsFileFormat.h"
#include "imaging/codecs/dds/DdsHeader.h"
#include "imaging/core/PixelAccess.h"

namespace imaging {
namespace {

// The name of a DXGI format number a refusal quotes: the block-compressed
// families and the common plain ones.
const char* DxgiFormatName(int64_t dxgi) {
  struct TName {
    int64_t First, Last;
    const char* Name;
  };
  static const TName Names[] = {
      {1, 4, "R32G32B32A32"}, {5, 8, "R32G32B32"}, {9, 14, "R16G16B16A16"}, {27, 32, "R8G8B8A8"},
      {33, 38, "R16G16"},     {39, 44, "R32"},     {48, 52, "R8G8"},        {53, 59, "R16"},
      {60, 65, "R8"},         {70, 72, "BC1"},     {73, 75, "BC2"},         {76, 78, "BC3"},
      {79, 81, "BC4"},        {82, 84, "BC5"},     {85, 85, "B5G6R5"},      {86, 86, "B5G5R5A1"},
      {87, 93, "B8G8R8A8"},   {94, 96, "BC6H"},    {97, 99, "BC7"},         {100, 132, "video"},
  };
  // Ranges are inclusive and tried in table order; 71, for example, gives "BC1". Numbers outside
  // every range give "unknown".
  for (const TName& n : Names)
    if (dxgi >= n.First && dxgi <= n.Last) return n.Name;
  return "unknown";
}

using namespace dds;

// How the stored pixels become an image.
struct TSourceLayout {
  TImageFormat Format = fmtUnknown;  // format of the loaded images
  bool Unpack = false;               // bit masks of our own channels, read via Masks
  bool Palette = false;              // 8-bit indices with a 256-entry palette before the data
  TDDSPixelFormat Masks;             // for Unpack: flags, bit count and masks
};

// The count is narrowed to int32 for Read. A short read raises an error quoting what and how much
// was present, with a negative result shown as 0.
void ReadExactly(TSource& source, void* buffer, int64_t count, const char* what) {
  const int32_t n = source.Read(buffer, int32_t(count));
  if (n != count)
    RaiseImageError("Unexpected end of file in the %s (%d of %d bytes present).",
                    {std::string(what), int64_t(std::max(n, 0)), count});
}

// Printable ASCII bytes are kept, low byte first, and every other byte becomes '?'. The decimal
// value follows in parentheses.
std::string FourCCText(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = char(code >> (8 * i));
    text += c >= 32 && c < 127 ? c : '?';
  }
  return text + " (" + std::to_string(code) + ")";
}

TDDSPixelFormat MaskFormat(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b,
                           uint32_t a) {
  TDDSPixelFormat pf;
  pf.Flags = flags;
  pf.BitCount = bits;
  pf.RMask = r, pf.GMask = g, pf.BMask = b, pf.AMask = a;
  return pf;
}

// A channel is wide when it has more than 8 set bits; a 10-bit mask of 0x3FF is wide, so it
// unpacks to 16-bit channels.
bool IsWide(uint32_t mask) {
  return std::popcount(mask) > 8;
}

// Bit-mask layouts that none of our formats holds as it is are unpacked to
// 8- or 16-bit channels (16 when any channel is wider than 8 bits).
TSourceLayout UnpackLayout(const TDDSPixelFormat& pf) {
  // Only whole-byte pixels of 1 to 4 bytes are allowed, because UnpackSurface assembles BitCount /
  // 8 bytes per pixel.
  if (pf.BitCount != 8 && pf.BitCount != 16 && pf.BitCount != 24 && pf.BitCount != 32)
    RaiseImageError("Unsupported DDS bit count %d.", {int64_t(pf.BitCount)});
  TDDSPixelFormat masks = pf;
  // The alpha mask is ignored unless an alpha flag is set, so a stray AMask never adds an alpha
  // channel.
  if (!(pf.Flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA))) masks.AMask = 0;
  // limit has every bit at or above BitCount set; at 32 bits no mask can exceed it, so it is 0.
  // For 16 bits, a mask of 0x10000 hits limit and is refused, since those bits are never read.
  const uint64_t limit = pf.BitCount == 32 ? 0 : ~0ull << pf.BitCount;
  for (uint32_t m : {masks.RMask, masks.GMask, masks.BMask, masks.AMask})
    if (m & limit)
      RaiseImageError("DDS channel mask %x does not fit in %d bits.",
                      {int64_t(m), int64_t(pf.BitCount)});
  TSourceLayout layout;
  layout.Unpack = true;
  layout.Masks = masks;
  // For luminance, RMask holds the gray channel.
  if (pf.Flags & DDPF_LUMINANCE) {
    if (!masks.RMask) RaiseImageError("DDS luminance format has no luminance mask.");
    const bool wide = IsWide(masks.RMask) || IsWide(masks.AMask);
    layout.Format =
        masks.AMask ? (wide ? fmtA16Gray16 : fmtA8Gray8) : (wide ? fmtGray16 : fmtGray8);
  } else if (pf.Flags & DDPF_RGB) {
    if (!(masks.RMask | masks.GMask | masks.BMask))
      RaiseImageError("DDS colour format has no channel masks.");
    const bool wide =
        IsWide(masks.RMask) || IsWide(masks.GMask) || IsWide(masks.BMask) || IsWide(masks.AMask);
    // RGB always unpacks to a format with alpha; a missing alpha mask is filled as opaque in
    // UnpackSurface.
    layout.Format = wide ? fmtA16B16G16R16 : fmtA8R8G8B8;
  } else {
    // Alpha only: black with the stored coverage.
    if (!masks.AMask) RaiseImageError("DDS alpha format has no alpha mask.");
    // With the colour masks zeroed, their TChannel Max is 0, so Extract gives gray 0.
    layout.Masks.RMask = layout.Masks.GMask = layout.Masks.BMask = 0;
    layout.Format = IsWide(masks.AMask) ? fmtA16Gray16 : fmtA8Gray8;
  }
  return layout;
}

// Numbers are mapped either straight to one of our formats or to a mask layout unpacked like a
// legacy file. The families follow DxgiFormatName's ranges, and any other number is refused with
// that family name.
TSourceLayout DxgiLayout(uint32_t dxgi) {
  TSourceLayout layout;
  auto direct = [&](TImageFormat f) {
    layout.Format = f;
    return layout;
  };
  switch (dxgi) {
    case 70:
    case 71:
    case 72:
      return direct(fmtDXT1);
    case 73:
    case 74:
    case 75:
      return direct(fmtDXT3);
    case 76:
    case 77:
    case 78:
      return direct(fmtDXT5);
    case 79:
    case 80:
      return direct(fmtATI1N);
    case 82:
    case 83:
      return direct(fmtATI2N);
    case 87:
    case 90:
    case 91:
      return direct(fmtA8R8G8B8);
    case 88:
    case 92:
    case 93:
      return direct(fmtX8R8G8B8);
    case 85:
      return direct(fmtR5G6B5);
    case 86:
      return direct(fmtA1R5G5B5);
    case 115:
      return direct(fmtA4R4G4B4);
    case 60:
    case 61:
      return direct(fmtGray8);
    case 53:
    case 56:
      return direct(fmtGray16);
    case 9:
    case 11:
      return direct(fmtA16B16G16R16);
    case 10:
      return direct(fmtA16B16G16R16F);
    case 1:
    case 2:
      return direct(fmtA32B32G32R32F);
    case 6:
      return direct(fmtB32G32R32F);
    case 39:
    case 41:
      return direct(fmtR32F);
    case 54:
      return direct(fmtR16F);
    case 27:
    case 28:
    case 29:
      // These store red in the low byte, while our A8R8G8B8 has blue there (see MaskLayouts), so
      // they are unpacked.
      return UnpackLayout(
          MaskFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u));
    case 34:
    case 35:
      // Two 16-bit channels in red and green with blue zero; they are wide, so they load as
      // A16B16G16R16 with opaque alpha.
      return UnpackLayout(MaskFormat(DDPF_RGB, 32, 0xFFFF, 0xFFFF0000u, 0, 0));
    case 23:
    case 24:
      return UnpackLayout(
          MaskFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u));
    default:
      RaiseImageError("Unsupported DXGI format %s (%d) in DDS file.",
                      {std::string(DxgiFormatName(dxgi)), int64_t(dxgi)});
  }
}

// Tried in this order: the FourCC aliases, the FourCC table, the 8-bit palette, refusal of
// unsupported kinds, the 8-bit gray shortcut, an exact mask-table match, and finally unpacking.
TSourceLayout LegacyLayout(const TDDSPixelFormat& pf) {
  TSourceLayout layout;
  if (pf.Flags & DDPF_FOURCC) {
    switch (pf.FourCC) {
      // Premultiplied alpha is kept as stored.
      case FourCC('D', 'X', 'T', '2'):
        layout.Format = fmtDXT3;
        return layout;
      case FourCC('D', 'X', 'T', '4'):
        layout.Format = fmtDXT5;
        return layout;
      case FourCC('B', 'C', '4', 'U'):
        layout.Format = fmtATI1N;
        return layout;
      case FourCC('B', 'C', '5', 'U'):
        layout.Format = fmtATI2N;
        return layout;
      default:
        break;
    }
    for (int32_t i = 0; i < FourCCLayoutCount; ++i)
      if (FourCCLayouts[i].Code == pf.FourCC) {
        layout.Format = FourCCLayouts[i].Format;
        return layout;
      }
    RaiseImageError("Unsupported DDS FourCC code %s.", {FourCCText(pf.FourCC)});
  }
  if (pf.Flags & DDPF_PALETTEINDEXED8) {
    // The flag fixes one index byte per pixel; some writers put junk into
    // the bit count, which is not needed.
    layout.Format = fmtIndex8;
    layout.Palette = true;
    return layout;
  }
  // YUV, bump-map and 4-bit palette formats are refused, and at least one of the RGB, luminance or
  // alpha flags is required.
  if (pf.Flags & (DDPF_YUV | DDPF_BUMPDUDV | DDPF_PALETTEINDEXED4) ||
      !(pf.Flags & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA)))
    RaiseImageError("Unsupported DDS pixel format (flags %x, %d bits).",
                    {int64_t(pf.Flags), int64_t(pf.BitCount)});
  const bool hasAlpha = pf.Flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA);
  // Plain 8-bit luminance has one possible layout; writers that leave junk
  // in its masks still mean that one.
  if ((pf.Flags & (DDPF_LUMINANCE | DDPF_RGB | DDPF_ALPHAPIXELS)) == DDPF_LUMINANCE &&
      pf.BitCount == 8) {
    layout.Format = fmtGray8;
    return layout;
  }
  // Every table entry has the RGB or luminance flag, so alpha-only files (kind 0) never match one
  // and go on to UnpackLayout.
  const uint32_t kind = pf.Flags & (DDPF_RGB | DDPF_LUMINANCE);
  for (int32_t i = 0; i < MaskLayoutCount; ++i) {
    const TMaskLayout& m = MaskLayouts[i];
    if ((m.Flags & (DDPF_RGB | DDPF_LUMINANCE)) != kind || m.BitCount != pf.BitCount ||
        m.R != pf.RMask || m.G != pf.GMask || m.B != pf.BMask)
      continue;
    // An entry with alpha needs the alpha flag and the same mask. An entry without alpha needs no
    // alpha flag or a zero AMask: 32-bit RGB with the alpha flag but AMask 0 matches X8R8G8B8.
    if (m.A ? (hasAlpha && pf.AMask == m.A) : (!hasAlpha || pf.AMask == 0)) {
      layout.Format = m.Format;
      return layout;
    }
  }
  return UnpackLayout(pf);
}

// One channel of a masked pixel scaled to 0..top, rounding.
struct TChannel {
  uint32_t Mask;
  int Shift;
  uint64_t Max;
  // Shift is the position of the lowest mask bit, and Max is the mask moved down to bit 0, the
  // largest stored value.
  explicit TChannel(uint32_t mask)
      : Mask(mask), Shift(mask ? std::countr_zero(mask) : 0), Max(mask ? mask >> Shift : 0) {}
  uint32_t Extract(uint32_t v, uint32_t top) const {
    if (!Max) return 0;
    // Rounded scaling of the stored value to 0..top. A 5-bit channel (Max 31) holding 16, with top
    // 255, gives (16 * 255 + 15) / 31 = 132.
    return uint32_t((((v & Mask) >> Shift) * top + Max / 2) / Max);
  }
};

void UnpackSurface(const std::vector<uint8_t>& raw, const TSourceLayout& layout,
                   TImageData& image) {
  const TDDSPixelFormat& m = layout.Masks;
  const TChannel r(m.RMask), g(m.GMask), b(m.BMask), a(m.AMask);
  // Each pixel is assembled little-endian from stride bytes. raw must hold Width * Height * stride
  // bytes, which is what StoredSize gives the caller.
  const int32_t stride = int32_t(m.BitCount / 8);
  const int64_t count = int64_t(image.Width) * image.Height;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* s = &raw[size_t(i * stride)];
    uint32_t v = 0;
    for (int32_t k = 0; k < stride; ++k) v |= uint32_t(s[k]) << (8 * k);
    // UnpackLayout yields only these formats and A16B16G16R16, which the default branch handles.
    switch (layout.Format) {
      case fmtGray8:
        image.Bits()[i] = uint8_t(r.Extract(v, 255));
        break;
      case fmtGray16:
        StoreWord(image.Bits() + i * 2, uint16_t(r.Extract(v, 65535)));
        break;
      case fmtA8Gray8:
        image.Bits()[i * 2] = uint8_t(r.Extract(v, 255));
        // Without an alpha mask, the alpha channel is opaque.
        image.Bits()[i * 2 + 1] = uint8_t(m.AMask ? a.Extract(v, 255) : 255);
        break;
      case fmtA16Gray16:
        StoreWord(image.Bits() + i * 4, uint16_t(r.Extract(v, 65535)));
        StoreWord(image.Bits() + i * 4 + 2, uint16_t(m.AMask ? a.Extract(v, 65535) : 65535));
        break;
      case fmtA8R8G8B8: {
        uint8_t* p = image.Bits() + i * 4;
        p[0] = uint8_t(b.Extract(v, 255));
        p[1] = uint8_t(g.Extract(v, 255));
        p[2] = uint8_t(r.Extract(v, 255));
        p[3] = uint8_t(m.AMask ? a.Extract(v, 255) : 255);
        break;
      }
      default: {  // fmtA16B16G16R16: R, G, B, A words
        uint8_t* p = image.Bits() + i * 8;
        StoreWord(p, uint16_t(r.Extract(v, 65535)));
        StoreWord(p + 2, uint16_t(g.Extract(v, 65535)));
        StoreWord(p + 4, uint16_t(b.Extract(v, 65535)));
        StoreWord(p + 6, uint16_t(m.AMask ? a.Extract(v, 65535) : 65535));
        break;
      }
    }
  }
}

// a x b x c, saturated: a forged header's sizes must not wrap to a size
// the bytes present could hold.
int64_t SaturatedProduct(int64_t a, int64_t b, int64_t c) {
  int64_t ab = 0, abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc))
    return std::numeric_limits<int64_t>::max();
  return abc;
}

// Bytes one stored surface takes.
int64_t StoredSize(const TSourceLayout& layout, int64_t width, int64_t height) {
  if (layout.Unpack) return SaturatedProduct(width, height, layout.Masks.BitCount / 8);
  const TImageFormatInfo* info = GetFormatInfo(layout.Format);
  // Block formats are stored in 4 x 4 blocks rounded up, so 10 x 6 pixels take 3 x 2 blocks, each
  // the size GetPixelsSize reports.
  if (info->IsSpecial)
    return SaturatedProduct((width + 3) / 4, (height + 3) / 4,
                            info->GetPixelsSize(layout.Format, 4, 4));
  return SaturatedProduct(width, height, info->BytesPerPixel);
}

}  // namespace

bool TDDSFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                                TMetadata&) {
  // The size is taken before any read, so the bytes left are always inputSize - Tell().
  const int64_t inputSize = source.Size();
  uint8_t bytes[4 + HeaderSize];
  ReadExactly(source, bytes, sizeof bytes, "DDS header");
  TDDSHeader header;
  header.Read(bytes + 4);
  if (bytes[0] != 'D' || bytes[1] != 'D' || bytes[2] != 'S' || bytes[3] != ' ' ||
      header.Size != HeaderSize)
    RaiseImageError("Invalid DDS header (size field %d).", {int64_t(header.Size)});
  // Both dimensions must be nonzero and fit in int32, because the plan stores them as int32.
  if (header.Width == 0 || header.Height == 0 || header.Width > INT32_MAX ||
      header.Height > INT32_MAX)
    RaiseImageError("Invalid DDS image size %d x %d.",
                    {int64_t(header.Width), int64_t(header.Height)});

  TSurfacePlan plan;
  plan.Width = int32_t(header.Width);
  plan.Height = int32_t(header.Height);
  const TDDSPixelFormat& pf = header.PixelFormat;
  TSourceLayout layout;
  // A legacy cube has one face per face bit set, so the cube flag with no face bits gives 0 faces,
  // which is refused below. A volume needs both the caps flag and the depth flag.
  bool cube = (header.Caps2 & DDSCAPS2_CUBEMAP) != 0;
  bool volume = (header.Caps2 & DDSCAPS2_VOLUME) && (header.Flags & DDSD_DEPTH);
  int64_t faces = cube ? std::popcount(header.Caps2 & AllCubeFaces) : 1;
  // The DX10 extension follows the header and replaces the cube and volume answers with its own.
  // faces is ArraySize (0 counts as 1) times 6 for a cube, so a cube array of 2 gives 12.
  if ((pf.Flags & DDPF_FOURCC) && pf.FourCC == FourCC('D', 'X', '1', '0')) {
    uint8_t ext[DX10HeaderSize];
    ReadExactly(source, ext, DX10HeaderSize, "DDS DX10 header");
    TDX10Header dx10;
    dx10.Read(ext);
    layout = DxgiLayout(dx10.DxgiFormat);
    cube = (dx10.MiscFlag & DX10_MISC_TEXTURECUBE) != 0;
    volume = dx10.Dimension == DX10_DIMENSION_TEXTURE3D;
    faces = int64_t(std::max(dx10.ArraySize, 1u)) * (cube ? 6 : 1);
  } else {
    layout = LegacyLayout(pf);
  }
  if (cube && faces == 0) RaiseImageError("DDS cube map without any face.");
  if (volume && cube) RaiseImageError("DDS file claims to be both a cube map and a volume.");
  if (volume && (header.Depth == 0 || header.Depth > INT32_MAX))
    RaiseImageError("Invalid DDS volume depth %d.", {int64_t(header.Depth)});
  plan.Volume = volume;
  plan.Depth = volume ? int32_t(header.Depth) : 1;
  // The mip count is used when either flag asks for it, with 0 treated as 1. More levels than
  // halving allows are refused: 4 x 4 allows 3.
  const bool hasMipMaps = (header.Flags & DDSD_MIPMAPCOUNT) || (header.Caps & DDSCAPS_MIPMAP);
  const int64_t mipMaps = hasMipMaps ? std::max<int64_t>(header.MipMapCount, 1) : 1;
  if (mipMaps > FullChainLength(plan.Width, plan.Height, plan.Depth))
    RaiseImageError("DDS file claims %d mipmap levels for a %d x %d image.",
                    {mipMaps, int64_t(plan.Width), int64_t(plan.Height)});
  plan.MipMaps = int32_t(mipMaps);

  std::vector<TColor32Rec> palette;
  // The palette's 256 entries of 4 bytes come right after the headers, before the pixel data.
  if (layout.Palette) {
    uint8_t entries[1024];
    ReadExactly(source, entries, sizeof entries, "DDS palette");
    palette.resize(256);
    // The fourth byte of an entry is its alpha; writers that leave it all
    // zero mean an opaque palette, not an invisible image.
    bool alpha = false;
    // If every fourth byte is zero, all entries get alpha 255.
    for (int i = 0; i < 256; ++i) alpha |= entries[i * 4 + 3] != 0;
    for (int i = 0; i < 256; ++i) {
      palette[i].R = entries[i * 4];
      palette[i].G = entries[i * 4 + 1];
      palette[i].B = entries[i * 4 + 2];
      palette[i].A = alpha ? entries[i * 4 + 3] : 255;
    }
  }

  // The data the whole texture needs must be present before anything is
  // made (sums in double are exact far beyond any real file size).
  double perFace = 0;
  // For each level, the stored size is multiplied by that level's slice count, which halves per
  // level only for volumes.
  for (int32_t level = 0; level < plan.MipMaps; ++level) {
    const int64_t slices = volume ? std::max(1, plan.Depth >> level) : 1;
    perFace += double(StoredSize(layout, std::max(1, plan.Width >> level),
                                 std::max(1, plan.Height >> level))) *
               double(slices);
  }
  // With onlyFirstLevel, only the top surface is needed, which matches the limit of 1 given to
  // ListSurfaces below.
  const double needed = onlyFirstLevel ? double(StoredSize(layout, plan.Width, plan.Height))
                                       : perFace * double(faces);
  const int64_t present = inputSize - source.Tell();
  // Checked before any image is allocated; saturated sizes from forged headers exceed present and
  // are refused here.
  if (needed > double(present))
    RaiseImageError("DDS pixel data is truncated: %.0n bytes needed, %d present.",
                    {needed, present});
  if (faces > INT32_MAX) RaiseImageError("DDS file claims %d faces.", {faces});
  plan.Faces = int32_t(faces);

  // Loads may run on several threads at once; these reports of the last
  // load are written atomically so that concurrent loads do not race.
  auto report = [](int32_t& field, int32_t value) {
    std::atomic_ref<int32_t>(field).store(value, std::memory_order_relaxed);
  };
  report(FLoadedCubeMap, cube ? OptionTrue : OptionFalse);
  report(FLoadedVolume, volume ? OptionTrue : OptionFalse);
  report(FLoadedMipMapCount, plan.MipMaps);
  // Depth reports the face count for a cube, the slice count for a volume, and 1 otherwise, since
  // plan.Depth stays 1.
  report(FLoadedDepth, cube ? int32_t(faces) : plan.Depth);

  const std::vector<TSurface> surfaces = ListSurfaces(plan, onlyFirstLevel ? 1 : INT64_MAX);
  // Surfaces are gathered in a local array and appended to images only after every one has been
  // read, so a failure part-way adds nothing to images.
  TDynImageDataArray loaded;
  loaded.reserve(surfaces.size());
  std::vector<uint8_t> raw;
  for (const TSurface& s : surfaces) {
    loaded.emplace_back();
    TImageData& image = loaded.back();
    if (!NewImageData(s.Width, s.Height, layout.Format, image))
      RaiseImageError("Cannot make a %d x %d image for the DDS data.",
                      {int64_t(s.Width), int64_t(s.Height)});
    if (layout.Unpack) {
      // raw is reused across surfaces and resized to each surface's stored size.
      raw.resize(size_t(StoredSize(layout, s.Width, s.Height)));
      ReadExactly(source, raw.data(), int64_t(raw.size()), "DDS pixel data");
      UnpackSurface(raw, layout, image);
    } else {
      // Formats held byte for byte are read straight into the image, image.Size bytes per surface.
      ReadExactly(source, image.Bits(), image.Size, "DDS pixel data");
      // Each image gets its own copy of the palette.
      if (layout.Palette) std::copy(palette.begin(), palette.end(), image.Palette());
    }
  }
  images.insert(images.end(), std::make_move_iterator(loaded.begin()),
                std::make_move_iterator(loaded.end()));
  return true;
}

}  // namespace imaging
