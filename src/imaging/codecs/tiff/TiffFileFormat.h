// TIFF through libtiff: every page of a file loads as one image (strips or
// tiles, either planar configuration, classic or BigTIFF); pages are saved
// losslessly, 1-bit pages as CCITT Group 4, several images as one multi-page
// file.
#pragma once

#include "imaging/files/ImageFileFormat.h"

namespace imaging {

// Compression of grey, palette and colour pages: 0 none, 1 LZW, 2 Deflate.
// 1-bit pages are always written as CCITT Group 4.
constexpr int32_t TiffCompressionOption = 65;
// Deflate effort, 1 (fastest) to 9 (smallest).
constexpr int32_t TiffDeflateLevelOption = 66;

enum TTiffCompression : int32_t { tcNone = 0, tcLzw = 1, tcDeflate = 2 };
constexpr int32_t TiffDefaultDeflateLevel = 6;

// The coding of one write, from its options.
struct TTiffCoding {
  int32_t Compression = tcDeflate;
  int32_t DeflateLevel = TiffDefaultDeflateLevel;
};

class TTiffLibFileFormat : public TImageFileFormat {
 public:
  using TImageFileFormat::TImageFileFormat;

  void InitFormat() override;
  bool ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                  TMetadata& facts) override;
  bool WriteImages(TTarget& target, const TWriteList& images, const TWriteOptions& options,
                   const TMetadata& facts) override;
  std::unique_ptr<TPageWriter> CreatePageWriter(const std::string& fileName, int32_t pageCount,
                                                const TWriteOptions& options) override;
  void ConvertForSaving(TImageData& image, const TImageFormatInfo& info) override;
  bool TestFormat(TSource& source) override;
  std::unique_ptr<TPageReader> OpenPages(std::unique_ptr<TSource> source, bool allPages) override;
  void CheckOptionsValidity() override;

 private:
  TTiffCoding CodingOf(const TWriteOptions& options) const;
  int32_t FCompression = tcDeflate;                 // bound to TiffCompressionOption
  int32_t FDeflateLevel = TiffDefaultDeflateLevel;  // bound to TiffDeflateLevelOption
};

}  // namespace imaging
