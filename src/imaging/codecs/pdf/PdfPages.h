// The parts of the PDF reader: finding a page's one full-page image, and
// decoding an image XObject's data into an image.
#pragma once

// QPDFObjectHandle.hh names JSON in a vector without its definition, which
// clang's library checks refuse.
#include <qpdf/JSON.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"

namespace imaging::pdf {

// Decoded content streams of a page beyond this many bytes are not read:
// a scanned page's content is a few drawing operators.
constexpr int64_t MaxContentBytes = int64_t{16} << 20;

// Where a page's one image lies: its XObject, whether its rows show upside
// down (a mirroring drawing matrix), the counter-clockwise turn the drawing
// gives it, and the size it is drawn at, in points.
struct TPageImage {
  QPDFObjectHandle Image;
  bool FlipY = false;
  double TurnDegrees = 0;
  double WidthPt = 0, HeightPt = 0;
};

// The page's full-page image in Found, or in Reason why the page is no
// scanned page ("text", "several images", "no image" ...).
struct TPageScan {
  bool Found = false;
  TPageImage Placement;
  std::string Reason;
};

// Looks at the page's content: one image XObject drawn over the whole page
// box (crop box, else media box), nothing painted besides it; invisible
// text (an OCR layer) is allowed.
// box: the page box as llx, lly, urx, ury.
TPageScan FindPageImage(QPDFPageObjectHelper& page, const double box[4]);

// The image XObject's pixels, in one of fmtBinary, fmtGray8, fmtIndex8 or
// fmtR8G8B8, rows as stored. coding receives the name of its last filter
// without "Decode" ("DCT", "CCITTFax", "Flate", ... or "none"). Raises when
// the data cannot be or is not worth decoding (bounds as the image codecs).
// outsideLock runs work, which touches no qpdf object, with the lock of the
// document released (a kept document is read by several workers: the JPEG
// decoding of a page need not wait for the others); empty: run it as is.
using TOutsideLock = std::function<void(const std::function<void()>& work)>;
void DecodeImage(QPDFObjectHandle image, TImageData& out, std::string& coding,
                 const TOutsideLock& outsideLock = {});

// The specialised decoders: raw filter data into an image.
void DecodeCcitt(const std::vector<uint8_t>& data, QPDFObjectHandle parms, int32_t width,
                 int32_t height, TImageData& out);
void DecodeJbig2(const std::vector<uint8_t>& data, QPDFObjectHandle parms, int32_t width,
                 int32_t height, TImageData& out);
void DecodeJpx(const std::vector<uint8_t>& data, int32_t width, int32_t height, TImageData& out);
// DCT through the JPEG codec: fmtGray8, fmtR8G8B8, or CMYK in fmtA8R8G8B8.
void DecodeDct(const std::vector<uint8_t>& data, TImageData& out);

}  // namespace imaging::pdf
