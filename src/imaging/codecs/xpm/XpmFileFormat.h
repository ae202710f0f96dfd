// The X Window pixmap (XPM3) codec: reads colour tables with "c" (or, when
// absent, "g", "g4" or "m") keys in hex or by X11 colour name, "None" as
// transparent, any number of characters per pixel; writes indexed or
// true-colour images with as few characters per pixel as the colours need.
#pragma once

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

class TXPMFileFormat : public TImageFileFormat {
 public:
  using TImageFileFormat::TImageFileFormat;

  void InitFormat() override;
  bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                  TMetadata& facts) override;
  bool WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions& options,
                   const TMetadata& facts) override;
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) override;
  bool TestFormat(TSource& source) override;
};

}  // namespace imaging
