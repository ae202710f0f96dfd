// Conversion of whole images between pixel formats, and the small pixel
// services the codecs share.
#pragma once

#include <cstdint>

#include "imaging/core/ImageData.h"

namespace imaging {

// Converts the whole image in place; false for an invalid image. On a failure
// inside, the image keeps its old pixels and the error is re-raised annotated.
bool ConvertImageFormat(TImageData& image, TImageFormat destFormat);

// Exchanges two channels (0 = B, 1 = G, 2 = R, 3 = A) of every pixel.
bool SwapImageChannels(TImageData& image, int32_t channel1, int32_t channel2);

// Unpacks 1-, 2- or 4-bit samples (most significant first) to one byte each;
// with scale the largest sample becomes 255.
void ExpandBitPixels(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcRowBytes, bool scale, int32_t bitDepth);

bool AnyTopBitSet16(int32_t count, const uint16_t* values);
bool AnyAlphaSet32(int32_t count, const uint32_t* values);

// Converts one pixel through single-precision B, G, R, A.
void ConvertPixelValue(const void* src, void* dst, TImageFormat srcFormat, TImageFormat dstFormat,
                       const TColor32Rec* srcPalette, const TColor32Rec* dstPalette);

// Core option variables read by conversion; the option table binds them.
extern int32_t ColorReductionMaskOptionValue;  // default 255
extern int32_t BinaryThresholdOptionValue;     // default 128

}  // namespace imaging
