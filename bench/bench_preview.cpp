// The window's before and after view of one 300-dpi colour page
// (2480 x 3508, PNG and JPG): the worker's load and deskew
// (app::PreviewPage) and the conversion of both images to 32-bit ARGB that
// the view's QImages are made from. Prints the median of each and their sum.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "app/Preview.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/Registry.h"

namespace {

constexpr int32_t Width = 2480, Height = 3508;
constexpr int Runs = 5;

}  // namespace

int main() {
  using namespace imaging;
  InitImageFiles();
  const std::vector<uint8_t> grey = bench::MakeTextPage(Width, Height, 2.7);
  TImageData page;
  NewImageData(Width, Height, fmtGray8, page);
  std::memcpy(page.Bits(), grey.data(), grey.size());
  ConvertImageFormat(page, fmtR8G8B8);

  char folder[] = "/tmp/bench-preview-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::printf("before and after of a %d x %d colour page (median of %d)\n", Width, Height, Runs);
  for (const char* ext : {"png", "jpg"}) {
    const std::string file = std::string(folder) + "/page." + ext;
    if (!SaveImageFile(file, page)) return 1;
    deskew::TDeskewParams params;
    app::TPagePreview preview;
    const double work = bench::MedianMs(Runs, [&] { preview = app::PreviewPage(file, 0, params); });
    if (!preview.Error.empty()) {
      std::fprintf(stderr, "%s\n", preview.Error.c_str());
      return 1;
    }
    TImageData before, after;
    const double convert = bench::MedianMs(
        Runs,
        [&] {
          ConvertImageFormat(before, fmtA8R8G8B8);
          ConvertImageFormat(after, fmtA8R8G8B8);
        },
        [&] {
          CopyImageData(preview.Before, before);
          CopyImageData(preview.After, after);
        });
    std::printf(
        "  %s: load and deskew %7.1f ms, to ARGB %6.1f ms, together %7.1f ms"
        " (angle %.3f, output %d x %d)\n",
        ext, work, convert, work + convert, preview.Angle, preview.After.Width,
        preview.After.Height);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
