// Rotation by resampling: the same canvas, placement and background as
// RotateByAngle's shears, with each pixel interpolated from its source
// neighbours instead of moved whole.
#pragma once

#include <cstdint>

#include "imaging/core/ImageData.h"

namespace imaging {

// True for the formats RotateSmoothly resamples: grey and colour with
// 8-bit channels (Gray8, A8Gray8, R8G8B8, A8R8G8B8, X8R8G8B8).
bool IsSmoothRotationFormat(TImageFormat format);

// Rotates counter-clockwise by angle degrees like RotateByAngle: the same
// quarter turns, output size, centre and background, so only pixel values
// differ. Every canvas pixel takes the bilinear mean of the four source
// pixels around its source point; neighbours outside the image count as the
// background. Formats IsSmoothRotationFormat refuses (1-bit, palette, deep
// or float channels) are handed to RotateByAngle unchanged. Same results
// and errors as RotateByAngle.
bool RotateSmoothly(TImageData& image, float angle, uint32_t backgroundColor);

}  // namespace imaging
