// End-to-end deskew of a synthetic 300-dpi page in memory, grey and RGB:
// prints the median time of each pipeline step and of the whole.
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "engine/Deskew.h"
#include "engine/SkewDetection.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/Rotation.h"

namespace {

// Width and Height are an A4 page at 300 dpi; TrueAngle is the slope MakeTextPage draws its lines
// at, printed beside the angle detection finds.
constexpr int32_t Width = 2480, Height = 3508;
constexpr double TrueAngle = 2.7;
constexpr int Runs = 5;

void Report(const char* step, double ms) {
  std::printf("  %-22s %8.1f ms\n", step, ms);
}

// The grey buffer is copied straight into a fmtGray8 image, so page.size() must be Width * Height
// bytes, one per pixel.
void RunFormat(const std::vector<uint8_t>& page, imaging::TImageFormat format) {
  using namespace imaging;
  TImageData loaded;
  NewImageData(Width, Height, fmtGray8, loaded);
  std::memcpy(loaded.Bits(), page.data(), page.size());
  // For another format the same grey page is converted once up front, so both runs measure the
  // same content.
  if (format != fmtGray8) ConvertImageFormat(loaded, format);
  std::printf("%s page %d x %d, lines descending by %.2f degrees\n",
              PixelFormatName(format).c_str(), Width, Height, TrueAngle);

  TImageData input, output;
  int32_t threshold = 0;
  double angle = 0;
  // Besides timing the copy, this leaves output holding a copy of the page.
  Report("copy", bench::MedianMs(Runs, [&] { CopyImageData(loaded, output); }));
  // The conversion changes input in place, so the second function refills input from loaded for
  // each run; with a grey page this converts grey to grey.
  Report("grey", bench::MedianMs(
                     Runs, [&] { ConvertImageFormat(input, fmtGray8); },
                     [&] { CopyImageData(loaded, input); }));
  // Otsu needs a grey image, so its preparation both copies and converts; the threshold found is
  // reused by the detect step.
  Report("Otsu", bench::MedianMs(
                     Runs, [&] { threshold = deskew::ComputeOtsuThreshold(input); },
                     [&] {
                       CopyImageData(loaded, input);
                       ConvertImageFormat(input, fmtGray8);
                     }));
  // Detection reads input's bytes as a grey Width x Height page, so it relies on input still being
  // the grey copy left by the Otsu step; angles are searched up to 10 degrees.
  Report("detect (MaxAngle 10)", bench::MedianMs(Runs, [&] {
           angle = deskew::DetectSkewAngle(10, threshold, Width, Height, input.Bits());
         }));
  // Rotation changes output in place and can change its size, so output is refilled from loaded
  // before each run; uncovered corners get white.
  Report("rotate", bench::MedianMs(
                       Runs, [&] { RotateByAngle(output, static_cast<float>(angle), 0xFFFFFF); },
                       [&] { CopyImageData(loaded, output); }));
  // The size printed is that of the last rotated copy.
  std::printf("  detected %.3f degrees, threshold %d, output %d x %d\n", angle, threshold,
              output.Width, output.Height);

  // The whole page through the engine's one call.
  deskew::TDeskewParams params;
  params.BackgroundColor = 0xFFFFFF;
  TImageData whole, result;
  Report("whole DeskewPage", bench::MedianMs(
                                 Runs,
                                 [&] {
                                   // Reset runs on the previous run's result before the new image
                                   // is assigned, so each run starts from an empty result.
                                   result.Reset();
                                   result = deskew::DeskewPage(whole, params).Image;
                                 },
                                 [&] { CopyImageData(loaded, whole); }));
}

}  // namespace

int main() {
  // The page is drawn once and shared by both format runs.
  const std::vector<uint8_t> page = bench::MakeTextPage(Width, Height, TrueAngle);
  // The engine reports failure by exception, which ends the program with status 1.
  try {
    RunFormat(page, imaging::fmtGray8);
    RunFormat(page, imaging::fmtR8G8B8);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "deskew failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
