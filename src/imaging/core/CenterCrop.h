// Cutting a canvas back to a given size around its centre, as a rotated
// page that must keep the size it was scanned at.
#pragma once

#include <cstdint>

#include "imaging/core/ImageData.h"

namespace imaging {

// Keeps the width x height window whose centre is the image's centre: it
// starts at floor((Width - width) / 2) and floor((Height - height) / 2), so
// an odd difference leaves the extra pixel on the right or bottom side.
// Where the window reaches past the image it takes backgroundColor
// ($00BBGGRR, filled as a new image is); the pixels kept are copied
// unchanged, a rotation's background corners included, and the image keeps
// its format and palette. False, image untouched, for an invalid image or a
// size below 1 x 1; errors inside raise EImagingError.
bool CropAroundCenter(TImageData& image, int32_t width, int32_t height, uint32_t backgroundColor);

}  // namespace imaging
