// The Radiance HDR codec: reads RGBE pictures, flat, with the old repeat
// pixels or run-length scanlines, in rows from the top or the bottom and
// columns either way, to 32-bit float RGB; writes float RGB as run-length
// RGBE, rows from the top.
#pragma once

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

class THdrFileFormat : public TImageFileFormat {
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
