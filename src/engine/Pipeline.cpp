// DeskewImage: the settings and the two global images mapped onto one call
// of DeskewPage.
#include "engine/Pipeline.h"

#include <utility>

#include "engine/Settings.h"

namespace deskew {

imaging::TImageData InputImage;
imaging::TImageData OutputImage;

bool DeskewImage(const TProgressMessageEvent& onProgressMessage, uint32_t backgroundColor) {
  if (!imaging::IsImageValid(InputImage)) return false;

  TDeskewParams params;
  params.MaxAngle = MaxAngle;
  params.AutoThreshold = AutoThreshold;
  params.Threshold = Threshold;
  params.BackgroundColor = backgroundColor;

  // The loaded page becomes the output; InputImage receives the working copy.
  imaging::FreeImageData(OutputImage);
  imaging::TImageData page = std::exchange(InputImage, imaging::TImageData());
  TDeskewResult result = DeskewPageKeepingWorkingCopy(page, params, onProgressMessage, InputImage);
  OutputImage = result.Image;
  if (AutoThreshold) Threshold = result.Threshold;
  return result.Rotated;
}

}  // namespace deskew
