// How sure the skew detector is of its angle, from the votes it cast.
#pragma once

#include "engine/SkewDetection.h"

namespace deskew {

// Below this a page is better left unturned. Blank pages with scanner
// noise (grain, specks, uneven light) and noise-only pages score about 0.1
// at most, text, table and text-with-picture pages at any searched angle
// 0.8 and more, real scans of text pages from about 0.2 (dense newspaper
// columns, a report page with charts, a curled camera shot) upwards.
constexpr double RecommendedMinConfidence = 0.15;

// A number from 0 (the votes show no line at any angle) towards 1 (they
// line up at one angle far better than at the typical one), from
// DetectSkewAngleDetailed's figures; 0 for a page without voters.
double SkewConfidence(const TSkewDetails& details);

}  // namespace deskew
