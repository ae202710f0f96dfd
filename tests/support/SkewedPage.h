// The skewed test page: white, with dark text-like bars whose lower edges
// fall to the right by a known slope, so a deskew has a known answer.
#pragma once

#include <cstdint>

#include "imaging/core/ImageData.h"

namespace testing_support {

// How the bars lie on the page. The defaults make a small grey page of
// seven unbroken "lines"; WordWidth cuts them into words.
struct TSkewedPage {
  int32_t Width = 240, Height = 180;
  double Slope = 0;          // rows the bars fall per column to the right
  int32_t Bars = 7;          // number of bars
  int32_t FirstBottom = 30;  // lower edge of the first bar at column 0
  int32_t Spacing = 20;      // rows from one bar to the next
  int32_t Thickness = 7;     // rows of a bar, up to and including its lower edge
  int32_t Margin = 10;       // blank columns at both sides
  int32_t WordWidth = 0;     // when > 0, every fifth run of this many columns is a gap
  uint8_t Ink = 20;          // grey value of the bars
  imaging::TImageFormat Format = imaging::fmtGray8;
};

// A white 1-bit 320 x 240 page of eight lines of black words, as a scanner
// hands over a text page.
inline TSkewedPage BilevelTextPage(double slope) {
  TSkewedPage page;
  page.Width = 320;
  page.Height = 240;
  page.Slope = slope;
  page.Bars = 8;
  page.FirstBottom = 20;
  page.Spacing = 24;
  page.Thickness = 8;
  page.WordWidth = 23;
  page.Ink = 0;
  page.Format = imaging::fmtBinary;
  return page;
}

// The angle in degrees whose tangent is the slope: what a deskew should find.
double SlopeDegrees(double slope);

// Builds the page into image (freed first); false when the image layer
// refuses the size or the format.
bool MakeSkewedPage(imaging::TImageData& image, const TSkewedPage& page);

}  // namespace testing_support
