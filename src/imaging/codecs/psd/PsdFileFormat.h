// The Photoshop codec: reads the flattened composite image of PSD, PDD and
// PSB files (bitmap, grey, duotone as grey, indexed, RGB and CMYK; 8 and 16
// bits; raw or PackBits) and writes grey, indexed and RGB composites, with
// or without alpha, at 8 and 16 bits. Layers are skipped on load and not
// written.
#pragma once

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

constexpr int32_t PSDPackBitsOption = 70;

class TPSDFileFormat : public TImageFileFormat {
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

 private:
  // PackBits compression of the saved composite; on by default, as every
  // reader of the format knows it and flat pages shrink a lot.
  int32_t FPackBits = OptionTrue;  // bound to PSDPackBitsOption
};

}  // namespace imaging
