// The whole page path on small inputs: load from memory, deskew with a small
// largest angle, and save the result to memory in every output format.
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "engine/Pipeline.h"
#include "engine/Settings.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Errors.h"
#include "imaging/files/ImageFileFormat.h"

using namespace imaging;

namespace {

// Larger pages only cost time per input; the decoders have targets of
// their own. The rotated canvas is what costs: a 41609 x 14 strip is small,
// but turned by 3 degrees it needs a canvas of 90 million pixels. Turned by
// a few degrees, a page's canvases stay within (W + H)^2, so that is capped.
constexpr int64_t MaxCanvasPixels = int64_t(4) << 20;
const char* const OutputFormats[] = {"png", "jpg", "bmp", "gif"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitImageFiles();
  deskew::ResetSettings();
  deskew::MaxAngle = 3;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ImageGuard inputGuard(deskew::InputImage);
    ImageGuard outputGuard(deskew::OutputImage);
    if (!LoadImageFromMemory(data, int64_t(size), deskew::InputImage)) return 0;
    const int64_t span = int64_t(deskew::InputImage.Width) + deskew::InputImage.Height;
    if (span * span > MaxCanvasPixels) return 0;
    if (!deskew::DeskewImage({}, 0x00FFFFFF)) return 0;
    // Room for any of the four files of the page: twice its 32-bit pixels.
    const size_t pixels = size_t(deskew::OutputImage.Width) * size_t(deskew::OutputImage.Height);
    std::vector<uint8_t> out(pixels * 8 + 65536);
    for (const char* ext : OutputFormats) {
      int64_t written = int64_t(out.size());
      SaveImageToMemory(ext, out.data(), written, deskew::OutputImage);
    }
  } catch (const EException&) {
  }
  return 0;
}
