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
  bool ReadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool WriteImages(TImagingHandle handle, const TWriteList& images,
                   const TWriteOptions& options) override;
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) override;
  bool TestFormat(TImagingHandle handle) override;
  void CheckOptionsValidity() override;
  // Installs the I/O set that libjpeg's source and destination will call.
  virtual void SetJpegIO(const TIOFunctions& io);

  int32_t Quality() const { return FQuality; }
  void SetQuality(int32_t quality) { FQuality = quality; }
  bool Progressive() const { return FProgressive != 0; }
  void SetProgressive(bool progressive) { FProgressive = progressive ? OptionTrue : OptionFalse; }

 protected:
  int32_t FQuality = 90;               // JpegQualityOption, 1..100
  int32_t FProgressive = OptionFalse;  // JpegProgressiveOption
};

// The JPEG codec over an I/O set of its own (for containers that embed JPEG
// streams and feed them from memory).
class TCustomIOJpegFileFormat : public TJpegFileFormat {
 public:
  using TJpegFileFormat::TJpegFileFormat;
  void SetCustomIO(const TIOFunctions& io) { FCustomIO = io; }
  void SetJpegIO(const TIOFunctions& io) override;

 protected:
  TIOFunctions FCustomIO{};
};

}  // namespace imaging
