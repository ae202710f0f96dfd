// The colour of a page's paper, for corners that should not show.
#pragma once

#include <cstdint>

#include "imaging/core/ImageData.h"

namespace deskew {

// The paper's colour as $00BBGGRR: the most common light colour in a band
// along the page's border (its margins), averaged over the pixels close to
// it; white for a 1-bit page, whose only light colour is white. Without any
// light pixel in the band, its most common colour. White for an invalid
// page.
uint32_t PaperColor(const imaging::TImageData& page);

}  // namespace deskew
