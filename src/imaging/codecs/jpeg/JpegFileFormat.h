// The JPEG codec: JFIF and other baseline, progressive and arithmetic JPEG
// streams through libjpeg (version 6 interface), one image per file.
#pragma once

#include <cstdint>

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

class TJpegFileFormat : public TImageFileFormat {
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

  int32_t Quality() const { return FQuality; }
  void SetQuality(int32_t quality) { FQuality = quality; }
  bool Progressive() const { return FProgressive != 0; }
  void SetProgressive(bool progressive) { FProgressive = progressive ? OptionTrue : OptionFalse; }

 protected:
  int32_t FQuality = 90;               // JpegQualityOption, 1..100
  int32_t FProgressive = OptionFalse;  // JpegProgressiveOption
};

}  // namespace imaging
