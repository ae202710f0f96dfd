// Internal: decoders and encoders of the block formats (DXT1/3/5, ATI1N,
// ATI2N, BTC, Binary) between a block image and its nearest plain format.
#pragma once

#include "imaging/core/ImageData.h"

namespace imaging::detail {

// Decodes src (a block format) into out, an image of src's nearest format
// with src's Width and Height, created by the caller.
void DecodeBlocks(const TImageData& src, TImageData& out);

// Encodes src (in dst's nearest format, same Width and Height as dst) into
// dst, a block image created by the caller.
void EncodeBlocks(const TImageData& src, TImageData& dst);

}  // namespace imaging::detail
