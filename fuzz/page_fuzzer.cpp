// The whole page path on small inputs: load from memory, deskew with a small
// largest angle, and save the result to memory in every output format.
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "engine/Deskew.h"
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

// A small largest angle keeps the vote cheap; the background is white.
deskew::TDeskewParams PageParams() {
  deskew::TDeskewParams params;
  params.MaxAngle = 3;
  params.BackgroundColor = 0x00FFFFFF;
  return params;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitImageFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TImageData page;
    if (!LoadImageFromMemory(data, int64_t(size), page)) return 0;
    const int64_t span = int64_t(page.Width) + page.Height;
    if (span * span > MaxCanvasPixels) return 0;
    deskew::TDeskewResult result = deskew::DeskewPage(page, PageParams());
    if (!result.Rotated) return 0;
    // Room for any of the four files of the page: twice its 32-bit pixels.
    const size_t pixels = size_t(result.Image.Width) * size_t(result.Image.Height);
    std::vector<uint8_t> out(pixels * 8 + 65536);
    for (const char* ext : OutputFormats) {
      int64_t written = int64_t(out.size());
      SaveImageToMemory(ext, out.data(), written, result.Image);
    }
  } catch (const EException&) {
  }
  return 0;
}
