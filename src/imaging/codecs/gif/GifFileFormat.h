// The GIF codec (GIF87a and GIF89a): reads every frame with our own LZW
// decoder and composes animations into full-size 32-bit frames; writes
// GIF89a with one 256-entry local colour table per image.
#pragma once

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

class TGIFFileFormat : public TImageFileFormat {
 public:
  using TImageFileFormat::TImageFileFormat;

  void InitFormat() override;
  bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                  TMetadata& facts) override;
  bool WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions& options,
                   const TMetadata& facts) override;
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) override;
  bool TestFormat(TSource& source) override;

  bool LoadAnimated() const { return FLoadAnimated != 0; }

 private:
  int32_t FLoadAnimated = OptionTrue;  // bound to GifLoadAnimatedOption
};

void RegisterGifFileFormat();

}  // namespace imaging
