// The declared-size-against-data check shared by the decoders.
#include "imaging/codecs/InputBounds.h"

#include "imaging/core/Errors.h"

namespace imaging {

// Passes small images outright; above that, the decoded unit count must fit what dataBytes can
// yield, with negative dataBytes counted as zero. With maxUnitsPerByte 0, any image above the free
// count raises.
void RequireDataForImage(int64_t width, int64_t height, int64_t decodedUnits, int64_t dataBytes,
                         double maxUnitsPerByte, const std::string& coding) {
  if (width * height <= FreePixelCount) return;
  if (double(decodedUnits) <= double(dataBytes < 0 ? 0 : dataBytes) * maxUnitsPerByte) return;
  RaiseImageError(
      "Image of %d x %d pixels cannot come from %d bytes of %s data; the file is damaged or "
      "forged.",
      {width, height, dataBytes, coding});
}

void RequireDataForFrames(int64_t width, int64_t height, int64_t frames, int64_t dataBytes,
                          double maxPixelsPerByte, const std::string& coding) {
  // Computed in double; a frame count below 1 counts as one canvas. Example: 100 frames of 1000 x
  // 1000 give 1e8 pixels, which at 512 pixels per byte needs at least 195,313 bytes.
  const double composed = double(width) * double(height) * double(frames < 1 ? 1 : frames);
  if (composed <= double(FreePixelCount)) return;
  if (composed <= double(dataBytes < 0 ? 0 : dataBytes) * maxPixelsPerByte) return;
  RaiseImageError(
      "Animation of %d frames of %d x %d pixels cannot come from %d bytes of %s data; the file "
      "is damaged or forged.",
      {frames, width, height, dataBytes, coding});
}

}  // namespace imaging
