// A finer skew angle on request: the Hough vote works in tenths of a
// degree; the projection profile of the same voters, searched finely
// around its answer, finds the angle at which the text lines are sharpest.
#pragma once

#include <cstdint>

namespace deskew {

// The angle near `found` (within RefineRange degrees) at which the lower
// edges of the dark regions of width x height grey bytes pile up into the
// sharpest rows (Postl's criterion: the sum of the squared profile), to
// about a hundredth of a degree. The voters are DetectSkewAngleDetailed's:
// dark below threshold with a light pixel below, none where ignore (may be
// null) is set for the pixel or the one below. Returns found when nothing
// votes.
double RefineSkewAngle(double found, int32_t threshold, int32_t width, int32_t height,
                       const uint8_t* bits, const uint8_t* ignore);

// Two degrees either side: the vote's mean of 20 cells strays that far on
// pages of several objects or with a strong straight edge.
inline constexpr double RefineRange = 2.0;

}  // namespace deskew
