// The Truevision Targa codec: reads colour-mapped, true-colour (15 to 32
// bits) and grey images, raw or run-length encoded, in any of the four
// origins; writes the same kinds, bottom-up, with run-length coding by option.
#pragma once

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

constexpr int32_t TargaRLEOption = 13;

class TTargaFileFormat : public TImageFileFormat {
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
  // Run-length coding on save; on by default, as every reader of the format
  // reads it and scanned pages shrink to a fraction.
  int32_t FUseRLE = OptionTrue;  // bound to TargaRLEOption
};

}  // namespace imaging
