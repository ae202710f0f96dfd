// A page of Latin-like text for the orientation tests: letters with more
// ascenders than descenders, so that it has a way up.
#pragma once

#include <cstdint>

#include "imaging/core/ImageData.h"

namespace testing_support {

// Builds an upright fmtGray8 page of width x height (freed first): level
// lines of "n"-like letters, ink 30 on 235, a 10-row x-height band, about a
// third of the letters with an ascender of 7 rows (b d f h k l t, capitals)
// and one in ten with a descender of 6 (g j p q y). False when the image
// layer refuses the size.
bool MakeLatinTextPage(imaging::TImageData& page, uint32_t seed, int32_t width = 480,
                       int32_t height = 640);

}  // namespace testing_support
