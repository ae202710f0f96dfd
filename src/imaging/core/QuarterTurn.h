// Turning a page by a multiple of 90 degrees, and turning it over top to
// bottom: every pixel moves to its new place unchanged, nothing is
// resampled.
#pragma once

#include <cstdint>

#include "imaging/core/ImageData.h"

namespace imaging {

// Turns the image clockwise by quarterTurns * 90 degrees (taken modulo 4;
// 0 leaves it alone). A quarter or three-quarter turn swaps width and
// height. Packed formats and fmtBinary keep their format and palette; a
// block-compressed format (DXT, BTC, ATI) is decoded to its nearest plain
// format first, since its blocks cannot be moved across the turn. False,
// image untouched, for an invalid image; errors inside raise EImagingError.
bool TurnQuarter(TImageData& image, int32_t quarterTurns);

// Mirrors the image top to bottom: the last row comes first, each row as it
// was. Formats as for TurnQuarter; the bits after a 1-bit row's last pixel
// come out clear, as a turn leaves them. False, image untouched, for an
// invalid image.
bool FlipTopToBottom(TImageData& image);

}  // namespace imaging
