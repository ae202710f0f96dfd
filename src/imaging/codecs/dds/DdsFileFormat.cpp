// The DDS codec class: identity, options, the signature test, the choice of
// a savable format and registration; decoding is in DdsReader.cpp, encoding
// in DdsWriter.cpp.
#include "imaging/codecs/dds/DdsFileFormat.h"

#include "imaging/codecs/dds/DdsHeader.h"
#include "imaging/core/Conversion.h"

namespace imaging {

// The supported set is the union of the formats named in the mask and FourCC layout tables.
void TDDSFileFormat::InitFormat() {
  FName = "DirectDraw Surface";
  FFeatures = {ffLoad, ffSave, ffMultiImage};
  FSupportedFormats.reset();
  for (int32_t i = 0; i < dds::MaskLayoutCount; ++i)
    FSupportedFormats.set(dds::MaskLayouts[i].Format);
  for (int32_t i = 0; i < dds::FourCCLayoutCount; ++i)
    FSupportedFormats.set(dds::FourCCLayouts[i].Format);
  SetMasks("*.dds");
  BindOption(DDSLoadedCubeMapOption, &FLoadedCubeMap);
  BindOption(DDSLoadedVolumeOption, &FLoadedVolume);
  BindOption(DDSLoadedMipMapCountOption, &FLoadedMipMapCount);
  BindOption(DDSLoadedDepthOption, &FLoadedDepth);
  BindOption(DDSSaveCubeMapOption, &FSaveCubeMap);
  BindOption(DDSSaveVolumeOption, &FSaveVolume);
  BindOption(DDSSaveMipMapCountOption, &FSaveMipMapCount);
  BindOption(DDSSaveDepthOption, &FSaveDepth);
}

// Reads 8 bytes and seeks back by the count read, so the source position is unchanged. The first
// four bytes must be "DDS "; the next four are the little-endian header size, which must equal
// HeaderSize with its three upper bytes zero.
bool TDDSFileFormat::TestFormat(TSource& source) {
  uint8_t head[8];
  const int32_t n = source.Read(head, sizeof head);
  source.Seek(-n, smFromCurrent);
  return n == 8 && head[0] == 'D' && head[1] == 'D' && head[2] == 'S' && head[3] == ' ' &&
         head[4] == dds::HeaderSize && head[5] == 0 && head[6] == 0 && head[7] == 0;
}

void TDDSFileFormat::CheckOptionsValidity() {
  // Negative save counts clamp to 0, meaning "take it from the images". For a cube map, a depth
  // above 6 also resets to 0.
  if (FSaveMipMapCount < 0) FSaveMipMapCount = 0;
  if (FSaveDepth < 0) FSaveDepth = 0;
  if (FSaveCubeMap && FSaveDepth > 6) FSaveDepth = 0;
}

// Gray images stay gray, and floats become R32F or A32B32G32R32F. Non-block formats wider than 4
// bytes become A16B16G16R16, binary becomes Gray8, and alpha or block formats become A8R8G8B8.
// Everything else becomes R8G8B8.
void TDDSFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) {
  TImageFormat target;
  if (info.HasGrayChannel)
    target = info.HasAlphaChannel ? fmtA8Gray8 : (info.BytesPerPixel > 1 ? fmtGray16 : fmtGray8);
  else if (info.IsFloatingPoint)
    target = info.ChannelCount == 1 ? fmtR32F : fmtA32B32G32R32F;
  else if (info.BytesPerPixel > 4 && !info.IsSpecial)
    target = fmtA16B16G16R16;
  else if (info.Format == fmtBinary)
    target = fmtGray8;
  else if (info.HasAlphaChannel || info.IsSpecial)
    target = fmtA8R8G8B8;
  else
    target = fmtR8G8B8;
  ConvertImageFormat(image, target);
}

void RegisterDDSFileFormat() {
  RegisterFileFormatClass<TDDSFileFormat>();
}

}  // namespace imaging
