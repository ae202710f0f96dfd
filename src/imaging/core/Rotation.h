// Rotation of an image by any angle over a background colour: exact quarter
// turns, then three whole-pixel shear passes on a growing canvas.
#pragma once

#include <cstdint>

#include "imaging/core/ImageData.h"

namespace imaging {

// Rotates counter-clockwise by angle degrees (as displayed, rows from the
// top). Uncovered canvas takes backgroundColor ($00BBGGRR). False, image
// untouched, for an invalid image; errors inside raise EImagingError
// "Error while rotating image %s by %.2n degrees".
bool RotateByAngle(TImageData& image, float angle, uint32_t backgroundColor);

}  // namespace imaging
