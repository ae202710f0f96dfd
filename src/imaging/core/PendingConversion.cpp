// Temporary: lets the layer link until pixel access and conversion land.
// Removed together with their real implementations.
#include "imaging/core/Conversion.h"
#include "imaging/core/PixelSlots.h"

namespace imaging {

namespace detail {
void AssignPixelFunctions(TImageFormatInfo&) {}
}  // namespace detail

bool ConvertImageFormat(TImageData&, TImageFormat) {
  RaiseImageError("Pixel format conversion is not available in this build.");
}

int32_t ColorReductionMaskOptionValue = 255;
int32_t BinaryThresholdOptionValue = 128;

}  // namespace imaging
