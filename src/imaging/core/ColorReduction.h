// Reduction of the colours of a run of pixels to a palette by cutting boxes
// in colour space (no dithering). Conversion to fmtIndex8 uses all four
// actions at once; a caller may count several runs into one table first.
#pragma once

#include <cstdint>

#include "imaging/core/ImageData.h"

namespace imaging {

// Actions of QuantizeColors; they run in this order.
enum TReduceColorsAction : uint32_t {
  raClearTable = 1,    // empty the colour table
  raCountColors = 2,   // count the masked colours of the source pixels
  raBuildPalette = 4,  // cut boxes and fill the palette
  raMapPixels = 8,     // write each pixel's box index
  raAllActions = 15,
};

// Reduces numPixels pixels at src (format srcInfo, neither block nor indexed
// when counting or mapping) to at most maxColors (clamped to 2..4096)
// palette entries, writing indices of dstInfo.BytesPerPixel (1, 2 or 4)
// bytes to dst. The colour table and boxes are module-level: not re-entrant.
void QuantizeColors(int32_t numPixels, const void* src, void* dst, const TImageFormatInfo& srcInfo,
                    const TImageFormatInfo& dstInfo, int32_t maxColors, uint8_t channelMask,
                    TColor32Rec* palette, uint32_t actions);

}  // namespace imaging
