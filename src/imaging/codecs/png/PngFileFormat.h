// The Portable Network Graphics codec (also animated PNG) and the base
// class it shares with the other network-graphics formats (MNG and JNG).
#pragma once

#include "imaging/codecs/png/NGChunks.h"
#include "imaging/files/ImageFileFormat.h"

namespace imaging {

class TNetworkGraphicsFileFormat : public TImageFileFormat {
 public:
  using TImageFileFormat::TImageFileFormat;

  void InitFormat() override;
  TImageFormats ListSupportedFormats() const override;
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) override;
  bool TestFormat(TSource& source) override;
  void CheckOptionsValidity() override;

  int32_t PreFilter() const { return FPreFilter; }
  int32_t CompressLevel() const { return FCompressLevel; }
  bool LossyCompression() const { return FLossyCompression != 0; }
  bool LossyAlpha() const { return FLossyAlpha != 0; }
  int32_t Quality() const { return FQuality; }
  bool Progressive() const { return FProgressive != 0; }
  int32_t ZLibStrategy() const { return FZLibStrategy; }
  const TNGSignature& Signature() const { return FSignature; }
  // The option ids this format's save options are bound to (-1: none), so
  // that a save's own TWriteOptions can override them.
  struct TOptionIds {
    int32_t PreFilter = -1, CompressLevel = -1, LossyAlpha = -1, Quality = -1, Progressive = -1,
            ZLibStrategy = -1;
  };
  const TOptionIds& OptionIds() const { return FOptionIds; }

 protected:
  TNGSignature FSignature{};
  TOptionIds FOptionIds;
  int32_t FPreFilter = 5;         // PNG filter choice 0..6
  int32_t FCompressLevel = 5;     // zlib level 0..9
  int32_t FLossyCompression = 0;  // JNG only
  int32_t FLossyAlpha = 0;        // JNG only
  int32_t FQuality = 90;          // JNG only
  int32_t FProgressive = 0;       // JNG only
  int32_t FZLibStrategy = 1;      // Z_FILTERED
};

class TPNGFileFormat : public TNetworkGraphicsFileFormat {
 public:
  using TNetworkGraphicsFileFormat::TNetworkGraphicsFileFormat;

  void InitFormat() override;
  bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                  TMetadata& facts) override;
  bool WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions& options,
                   const TMetadata& facts) override;

  bool LoadAnimated() const { return FLoadAnimated != 0; }

 private:
  int32_t FLoadAnimated = OptionTrue;  // bound to PngLoadAnimatedOption
};

void RegisterPngFileFormat();

}  // namespace imaging
