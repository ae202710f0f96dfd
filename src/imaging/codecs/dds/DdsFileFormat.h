// The DirectDraw Surface codec: plain, mipmapped, cube-map and volume
// textures in the uncompressed layouts and block formats the image layer
// has, loaded and saved as a list of surfaces in the file's own order.
#pragma once

#include <cstdint>

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

// What the last load found (written by every successful load).
constexpr int32_t DDSLoadedCubeMapOption = 14;      // the file was a cube map
constexpr int32_t DDSLoadedVolumeOption = 15;       // the file was a volume texture
constexpr int32_t DDSLoadedMipMapCountOption = 16;  // levels per face or volume
constexpr int32_t DDSLoadedDepthOption = 17;        // cube faces or top-level slices, else 1
// How the images of a save are arranged (read by every save).
constexpr int32_t DDSSaveCubeMapOption = 18;      // write a cube map
constexpr int32_t DDSSaveVolumeOption = 19;       // write a volume texture
constexpr int32_t DDSSaveMipMapCountOption = 20;  // levels per face or volume; 0 = from the images
constexpr int32_t DDSSaveDepthOption = 21;        // cube faces or slices; 0 = from the images

class TDDSFileFormat : public TImageFileFormat {
 public:
  using TImageFileFormat::TImageFileFormat;

  void InitFormat() override;
  bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                  TMetadata& facts) override;
  bool WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions& options,
                   const TMetadata& facts) override;
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) override;
  bool TestFormat(TSource& source) override;
  void CheckOptionsValidity() override;

  bool LoadedCubeMap() const { return FLoadedCubeMap != 0; }
  bool LoadedVolume() const { return FLoadedVolume != 0; }
  int32_t LoadedMipMapCount() const { return FLoadedMipMapCount; }
  int32_t LoadedDepth() const { return FLoadedDepth; }

 private:
  int32_t FLoadedCubeMap = OptionFalse;
  int32_t FLoadedVolume = OptionFalse;
  int32_t FLoadedMipMapCount = 0;
  int32_t FLoadedDepth = 0;
  int32_t FSaveCubeMap = OptionFalse;
  int32_t FSaveVolume = OptionFalse;
  int32_t FSaveMipMapCount = 0;
  int32_t FSaveDepth = 0;
};

}  // namespace imaging
