// Skew detection: Otsu's binarisation threshold and the Hough-transform
// detector of the text-line angle on a grey 8-bit page.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/ImageData.h"

namespace deskew {

// One selected accumulator cell.
struct TLine {
  int32_t Count = 0;  // votes of the cell
  int32_t Index = 0;  // index of the cell in the accumulator
  double Alpha = 0;   // angle of the cell, degrees
  double D = 0;       // line distance of the cell
};
using TLineArray = std::vector<TLine>;

// Otsu's threshold of an fmtGray8 image; binarises the image in place
// (pixels below the result become 0, the others 255). Returns 0..255.
int32_t ComputeOtsuThreshold(imaging::TImageData& image);

// Otsu's threshold over the pixels whose skip byte is 0 (all when skip is
// null), the image untouched; 0 when no pixel counts. Each level's count
// stops at 2^24 as a float counter's does, unless exactCounts.
int32_t OtsuThreshold(const imaging::TImageData& image, const uint8_t* skip,
                      bool exactCounts = false);

// Pixels below threshold become 0, the others 255.
void Binarise(imaging::TImageData& image, int32_t threshold);

// Skew angle in degrees of width x height grey bytes (row after row, no
// padding): positive when text lines descend to the right. A pixel is dark
// when below threshold. maxAngle is clamped into 1..89; a page without any
// voting pixel gives 0.0. Only reads the pixels.
double DetectSkewAngle(int32_t maxAngle, int32_t threshold, int32_t width, int32_t height,
                       const uint8_t* bits);

// What the detector saw, for tests and benchmarks.
struct TSkewDetails {
  int64_t VotingPixels = 0;  // lower-edge pixels that voted
  TLineArray Lines;          // the 20 strongest cells, largest first
  // Per angle step (tenths of a degree from -maxAngle up): the sum of the squared counts
  // of its cells. Every step counts each voter once, so the sums differ only
  // in how the votes bunch up: most where the voters line up best.
  std::vector<int64_t> AngleEnergy;
};

// DetectSkewAngle that also hands back its voting figures. A pixel whose
// ignore byte, or that of the pixel below it, is not 0 casts no vote
// (FindFrame); null ignores nothing.
double DetectSkewAngleDetailed(int32_t maxAngle, int32_t threshold, int32_t width, int32_t height,
                               const uint8_t* bits, TSkewDetails& details,
                               const uint8_t* ignore = nullptr);

}  // namespace deskew
