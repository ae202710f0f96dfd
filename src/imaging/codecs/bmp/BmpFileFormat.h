// The Windows bitmap (BMP/DIB) codec: reads Windows and OS/2 headers,
// 1-32 bits per pixel, RLE4/RLE8 and bit fields; writes uncompressed, RLE8
// and bit-field files.
#pragma once

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

class TBitmapFileFormat : public TImageFileFormat {
 public:
  using TImageFileFormat::TImageFileFormat;

  void InitFormat() override;
  bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                  TMetadata& facts) override;
  bool WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions& options,
                   const TMetadata& facts) override;
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) override;
  bool TestFormat(TSource& source) override;

  bool UseRLE() const { return FUseRLE != 0; }

 private:
  int32_t FUseRLE = OptionTrue;  // bound to BmpRleOption
};

}  // namespace imaging
