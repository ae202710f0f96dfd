// DDS encoding: the images of a save become the surfaces of one texture
// (a mipmap chain, a cube map or a volume, as the save options and the
// image count decide), all in the first image's pixel format.
#include <algorithm>

#include "imaging/codecs/dds/DdsFileFormat.h"
#include "imaging/codecs/dds/DdsHeader.h"
#include "imaging/core/Conversion.h"

namespace imaging {
namespace {

using namespace dds;

// Levels of a volume of `depth` slices that hold exactly `count` images, or 0.
int32_t VolumeLevelsFor(int64_t count, int32_t depth, int32_t maxLevels) {
  // Slices per level halve but stay at least one, so for depth 4 and count 7 the totals run 4, 6,
  // 7 and give 3 levels, while count 8 overshoots at the third level and gives 0.
  int64_t total = 0;
  for (int32_t level = 0; level < maxLevels; ++level) {
    total += std::max(1, depth >> level);
    if (total == count) return level + 1;
    if (total > count) return 0;
  }
  return 0;
}

// FourCC layouts are searched before mask layouts, so a format listed in both gets the FourCC
// form; a format in neither raises an error.
TDDSPixelFormat PixelFormatOf(TImageFormat format) {
  TDDSPixelFormat pf;
  for (int32_t i = 0; i < FourCCLayoutCount; ++i)
    if (FourCCLayouts[i].Format == format) {
      pf.Flags = DDPF_FOURCC;
      pf.FourCC = FourCCLayouts[i].Code;
      return pf;
    }
  for (int32_t i = 0; i < MaskLayoutCount; ++i)
    if (MaskLayouts[i].Format == format) {
      const TMaskLayout& m = MaskLayouts[i];
      pf.Flags = m.Flags;
      pf.BitCount = m.BitCount;
      pf.RMask = m.R, pf.GMask = m.G, pf.BMask = m.B, pf.AMask = m.A;
      return pf;
    }
  RaiseImageError("Pixel format %s cannot be stored in DDS.", {PixelFormatName(format)});
}

}  // namespace

bool TDDSFileFormat::WriteImages(TTarget& target, const TWriteList& images,
                                 const TWriteOptions& options, const TMetadata&) {
  const int64_t count = int64_t(images.size());
  const bool cube = options.Get(DDSSaveCubeMapOption, FSaveCubeMap) != 0;
  // The cube-map option wins, so volume is set only when cube is off.
  const bool volume = !cube && options.Get(DDSSaveVolumeOption, FSaveVolume) != 0;

  // Surfaces in the first image's format: the images themselves, or private
  // copies (held in converted) of those in another format.
  TWriteList surfaces;
  TDynImageDataArray converted;
  // Reserving the full count means emplace_back never reallocates, so the pointers to copies
  // already pushed into surfaces stay valid.
  converted.reserve(size_t(count));
  for (int32_t i = 0; i < int32_t(images.size()); ++i) {
    const TImageData& image = (*images[size_t(i)]);
    // The first image always goes in unconverted and fixes the format for all the others.
    if (surfaces.empty() || image.Format == surfaces.front()->Format) {
      surfaces.push_back(&image);
      continue;
    }
    converted.emplace_back();
    TImageData& copy = converted.back();
    if (!CopyImageData(image, copy) || !ConvertImageFormat(copy, surfaces.front()->Format))
      return false;
    surfaces.push_back(&copy);
  }

  TSurfacePlan plan;
  plan.Width = surfaces.front()->Width;
  plan.Height = surfaces.front()->Height;
  plan.Volume = volume;
  int64_t depth = std::max(0, options.Get(DDSSaveDepthOption, FSaveDepth));
  int64_t mipMaps = std::max(0, options.Get(DDSSaveMipMapCountOption, FSaveMipMapCount));
  // A cube asking for more than six faces falls back to deriving the face count.
  if (cube && depth > 6) depth = 0;
  if (cube) {
    // With 12 images and 2 mipmaps this gives 6 faces; with no mipmap count, 6 faces are assumed
    // and the level count follows as count / 6.
    if (depth == 0) depth = mipMaps > 0 ? count / mipMaps : 6;
    if (mipMaps == 0 && depth > 0) mipMaps = count / depth;
  } else if (volume) {
    // The smallest slice count whose chain of the requested levels (1 if none is given) sums
    // exactly to the image count is taken, so 7 images with 3 levels give depth 4.
    if (depth == 0) {
      // The top level has as many slices as make the count come out right.
      for (int64_t d = 1; d <= count && depth == 0; ++d)
        if (VolumeLevelsFor(count, int32_t(d), mipMaps > 0 ? int32_t(mipMaps) : 1) ==
            (mipMaps > 0 ? mipMaps : 1))
          depth = d;
    }
    // Without a mipmap count, the level count comes from the chain of this depth that reaches the
    // image count exactly, trying up to 32 levels.
    if (mipMaps == 0 && depth > 0) mipMaps = VolumeLevelsFor(count, int32_t(depth), 32);
  } else {
    depth = 1;
    // A plain texture treats every image as one mipmap level.
    if (mipMaps == 0) mipMaps = count;
  }
  plan.Depth = volume ? int32_t(std::max<int64_t>(depth, 1)) : 1;
  plan.Faces = cube ? int32_t(std::max<int64_t>(depth, 1)) : 1;
  plan.MipMaps = int32_t(std::max<int64_t>(mipMaps, 1));
  // The raw values are checked rather than the clamped plan fields, so a zero or negative result,
  // more than six faces, or more levels than the base size allows all raise an error.
  if (depth <= 0 || depth > INT32_MAX || mipMaps <= 0 || (cube && depth > 6) ||
      mipMaps > FullChainLength(plan.Width, plan.Height, plan.Depth))
    RaiseImageError("%d images do not make a DDS texture of %d levels and depth %d.",
                    {count, mipMaps, depth});
  // The surfaces the plan describes must match the images one to one, so leftover or missing
  // images are rejected.
  const std::vector<TSurface> expected = ListSurfaces(plan, count + 1);
  if (int64_t(expected.size()) != count)
    RaiseImageError("%d images do not make a DDS texture of %d levels and depth %d.",
                    {count, mipMaps, depth});
  const TImageFormatInfo* info = GetFormatInfo(surfaces.front()->Format);
  for (size_t i = 0; i < expected.size(); ++i) {
    int32_t w = expected[i].Width, h = expected[i].Height;
    info->CheckDimensions(info->Format, w, h);
    // Images are matched to planned surfaces by position, so the caller's order must follow the
    // plan's surface order.
    if (surfaces[i]->Width != w || surfaces[i]->Height != h)
      RaiseImageError("Image %d is %d x %d where the DDS texture needs %d x %d.",
                      {int64_t(i), int64_t(surfaces[i]->Width), int64_t(surfaces[i]->Height),
                       int64_t(w), int64_t(h)});
  }

  TDDSHeader header;
  header.Width = uint32_t(plan.Width);
  header.Height = uint32_t(plan.Height);
  header.PixelFormat = PixelFormatOf(info->Format);
  header.Flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  // Special formats store the byte size of the first surface, and the others store a row pitch;
  // for example, 256 pixels at 4 bytes each give 1024.
  if (info->IsSpecial) {
    header.Flags |= DDSD_LINEARSIZE;
    header.PitchOrLinearSize = uint32_t(surfaces.front()->Size);
  } else {
    header.Flags |= DDSD_PITCH;
    header.PitchOrLinearSize = uint32_t(int64_t(plan.Width) * info->BytesPerPixel);
  }
  header.Caps = DDSCAPS_TEXTURE;
  if (plan.MipMaps > 1) {
    header.Flags |= DDSD_MIPMAPCOUNT;
    header.MipMapCount = uint32_t(plan.MipMaps);
    header.Caps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
  }
  if (cube) {
    header.Caps |= DDSCAPS_COMPLEX;
    header.Caps2 = DDSCAPS2_CUBEMAP;
    for (int32_t face = 0; face < plan.Faces; ++face) header.Caps2 |= CubeFaceBit(face);
  }
  if (volume) {
    header.Flags |= DDSD_DEPTH;
    header.Depth = uint32_t(plan.Depth);
    header.Caps |= DDSCAPS_COMPLEX;
    header.Caps2 = DDSCAPS2_VOLUME;
  }

  // The four-byte magic goes in the same buffer as the header, so both are sent in a single write.
  uint8_t bytes[4 + HeaderSize];
  bytes[0] = 'D', bytes[1] = 'D', bytes[2] = 'S', bytes[3] = ' ';
  header.Write(bytes + 4);
  if (target.Write(bytes, sizeof bytes) != int32_t(sizeof bytes))
    RaiseImageError("Cannot write the DDS header.");
  // Pixel data follows in list order, which the dimension check has tied to the planned surface
  // order.
  for (const TImageData* s : surfaces)
    if (target.Write(s->Bits(), s->Size) != s->Size)
      RaiseImageError("Cannot write the DDS pixel data.");
  return true;
}

}  // namespace imaging
