// The PDF reader's two halves meet here without qpdf's headers: the format
// object (which needs the registry) and the page walk over qpdf (whose
// headers clang 14 cannot compile as C++20 with libstdc++ 12, so those
// sources build as C++17 under clang).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"
#include "imaging/files/PageReader.h"
#include "imaging/io/IO.h"

namespace imaging::pdf {

// One page as read: the scanned page's image, or a 1 x 1 stand-in with
// NotScanned saying why.
struct TPageResult {
  TImageData Image;
  std::string NotScanned;
  std::string Coding;
  double PixelWidthUm = 0, PixelHeightUm = 0;
};

// Appends the pages of the PDF in data (only the first when onlyFirst);
// the caller frees their images. Raises EImagingError with the cause.
void ReadPdfPages(const std::vector<uint8_t>& data, bool onlyFirst,
                  std::vector<TPageResult>& pages);

// The pages of the PDF in source (kept, and parsed once) for format, read
// one at a time: every page, or the first alone. Raises EImagingError with
// the cause when the structure cannot be read.
std::unique_ptr<TPageReader> OpenPdfPages(const TImageFileFormat& format,
                                          std::unique_ptr<TSource> source, bool allPages);

// data loaded through the registered format of ext, its first image into
// out, from a source and with facts of its own.
void LoadNested(const std::string& ext, const std::vector<uint8_t>& data, TImageData& out);

}  // namespace imaging::pdf
