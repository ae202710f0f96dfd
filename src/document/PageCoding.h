// A page image as the data of a PDF image XObject.
#pragma once

#include <string>

#include "imaging/core/ImageData.h"
#include "imaging/files/Options.h"

namespace document {

struct TCodedImage {
  std::string Data;        // the stream's bytes, encoded
  std::string Filter;      // FilterDct, FilterCcitt or FilterFlate (PdfBasics.h)
  std::string ColorSpace;  // SpaceGray, SpaceRgb, or empty for Indexed
  std::string Palette;     // Indexed: 256 RGB entries
  int32_t BitsPerComponent = 8;
};

// DCT when jpeg and the image is grey or colour, CCITT Group 4 for 1-bit
// images, Flate for everything else (alpha is dropped: a page has none).
TCodedImage EncodePageImage(const imaging::TImageData& image, bool jpeg,
                            const imaging::TWriteOptions& options);

}  // namespace document
