// The skewed test page, drawn in grey and converted to the asked format.
#include "support/SkewedPage.h"

#include <algorithm>
#include <cmath>

#include "imaging/core/Conversion.h"

namespace testing_support {

// The arctangent in radians scaled by 180 over pi: slope 1 gives 45 degrees, slope 0.05 about
// 2.86.
double SlopeDegrees(double slope) {
  return std::atan(slope) * 180 / 3.14159265358979323846;
}

bool MakeSkewedPage(imaging::TImageData& image, const TSkewedPage& page) {
  image.Reset();
  if (!imaging::NewImageData(page.Width, page.Height, imaging::fmtGray8, image, 0xFFFFFFFF))
    return false;
  for (int32_t bar = 0; bar < page.Bars; ++bar)
    for (int32_t x = page.Margin; x < page.Width - page.Margin; ++x) {
      // With WordWidth 23, columns 92 to 114 and 207 to 229 give (x / 23) % 5 == 4 and stay blank.
      if (page.WordWidth > 0 && (x / page.WordWidth) % 5 == 4) continue;
      const int32_t bottom =
          page.FirstBottom + bar * page.Spacing + static_cast<int32_t>(std::floor(x * page.Slope));
      // Clamping to row 0 and stopping before Height clips bars at the page edges; Thickness 7
      // with bottom 30 paints rows 24 to 30.
      for (int32_t y = std::max(bottom - page.Thickness + 1, 0); y <= bottom && y < page.Height;
           ++y)
        image.Bits()[static_cast<int64_t>(y) * page.Width + x] = page.Ink;
    }
  // Conversion runs only for a format other than grey, and its failure is the result.
  return page.Format == imaging::fmtGray8 || imaging::ConvertImageFormat(image, page.Format);
}

}  // namespace testing_support
