// Internal: fills the four per-pixel function slots of a format description.
#pragma once

#include "imaging/core/ImageData.h"

namespace imaging::detail {

void AssignPixelFunctions(TImageFormatInfo& info);

}  // namespace imaging::detail
