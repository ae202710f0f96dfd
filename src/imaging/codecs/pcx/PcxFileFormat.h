// The ZSoft Paintbrush (PCX) codec, load only: 1, 2, 4 and 8 bits per pixel
// in 1 to 4 planes, colour from the header's 16-entry palette, the trailing
// 256-entry palette, or the planes themselves (8 bits in 3 or 4 planes).
#pragma once

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

class TPCXFileFormat : public TImageFileFormat {
 public:
  using TImageFileFormat::TImageFileFormat;

  void InitFormat() override;
  bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                  TMetadata& facts) override;
  bool TestFormat(TSource& source) override;
};

}  // namespace imaging
