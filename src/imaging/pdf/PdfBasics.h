// What the PDF reader (imaging/codecs/pdf) and the PDF writer (document)
// share: qpdf set up the one way, the names of the codings the writer
// stores and the reader decodes, and the point as a length.
#pragma once

#include <cstddef>
#include <string>

// By name only: qpdf's headers build only as C++17 under clang
// (cmake/PdfLibraries.cmake), and this header goes into C++20 sources too.
class QPDF;

namespace imaging::pdf {

// Image filters by their full names, and the short forms inline images use.
inline constexpr const char* FilterDct = "/DCTDecode";
inline constexpr const char* FilterDctShort = "/DCT";
inline constexpr const char* FilterCcitt = "/CCITTFaxDecode";
inline constexpr const char* FilterCcittShort = "/CCF";
inline constexpr const char* FilterFlate = "/FlateDecode";
inline constexpr const char* FilterJbig2 = "/JBIG2Decode";
inline constexpr const char* FilterJpx = "/JPXDecode";

// Colour spaces an image is stored in.
inline constexpr const char* SpaceGray = "/DeviceGray";
inline constexpr const char* SpaceRgb = "/DeviceRGB";
inline constexpr const char* SpaceCmyk = "/DeviceCMYK";
inline constexpr const char* SpaceIndexed = "/Indexed";

// A point is 1/72 inch, 25400/72 micrometres. Multiplied before divided,
// so that every caller rounds the same way.
constexpr double PointsToMicrometres(double points) {
  return points * 25400.0 / 72.0;
}
constexpr double MicrometresToPoints(double micrometres) {
  return micrometres * 72.0 / 25400.0;
}

// Loads the document of a whole PDF in memory (data must outlive pdf);
// description names it in qpdf's messages. qpdf's warnings are not printed:
// it mends what it can, and what it cannot mend it raises. qpdf's
// exceptions pass through.
void OpenPdf(QPDF& pdf, const std::string& description, const char* data, size_t size);
// An empty document to add pages to, warnings likewise unprinted.
void NewPdf(QPDF& pdf);

}  // namespace imaging::pdf
