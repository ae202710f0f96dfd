// The portable-map family: PBM, PGM, PPM (plain and raw), PAM with its tuple
// types and PFM. One reader serves all five; the writers differ only in the
// header they emit. Files holding several concatenated images load as a
// multi-image; saving writes one image per file, as the formats are
// registered as single-image ones.
#pragma once

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

// Raw (binary) samples when true, plain (decimal text) when false.
constexpr int32_t PgmSaveBinaryOption = 50;
constexpr int32_t PpmSaveBinaryOption = 51;

// What a writer puts into the file.
enum class TPnmKind { Bitmap, Graymap, Pixmap, Arbitrary, Float };

class TPortableMapFileFormat : public TImageFileFormat {
 public:
  using TImageFileFormat::TImageFileFormat;

  bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                  TMetadata& facts) override;
  bool WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions& options,
                   const TMetadata& facts) override;
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) override;
  bool TestFormat(TSource& source) override;

 protected:
  // The magic numbers' second characters this format recognises, e.g. "25".
  const char* FMagics = "";
  TPnmKind FKind = TPnmKind::Bitmap;
  // Only PGM and PPM have a choice; the others always write raw data.
  int32_t FSaveBinary = OptionTrue;
};

class TPBMFileFormat : public TPortableMapFileFormat {
 public:
  using TPortableMapFileFormat::TPortableMapFileFormat;
  void InitFormat() override;
};

class TPGMFileFormat : public TPortableMapFileFormat {
 public:
  using TPortableMapFileFormat::TPortableMapFileFormat;
  void InitFormat() override;
  void CheckOptionsValidity() override;
};

class TPPMFileFormat : public TPortableMapFileFormat {
 public:
  using TPortableMapFileFormat::TPortableMapFileFormat;
  void InitFormat() override;
  void CheckOptionsValidity() override;
};

class TPAMFileFormat : public TPortableMapFileFormat {
 public:
  using TPortableMapFileFormat::TPortableMapFileFormat;
  void InitFormat() override;
};

class TPFMFileFormat : public TPortableMapFileFormat {
 public:
  using TPortableMapFileFormat::TPortableMapFileFormat;
  void InitFormat() override;
};

}  // namespace imaging
