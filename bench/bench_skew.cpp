// Otsu's threshold and the skew detector on a synthetic 300-dpi text page:
// prints the detected angle, the votes and the median time per call.
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "engine/SkewDetection.h"

int main() {
  constexpr int32_t Width = 2480, Height = 3508;
  constexpr double TrueAngle = 3.2;
  const std::vector<uint8_t> page = bench::MakeTextPage(Width, Height, TrueAngle);

  imaging::TImageData image;
  // The page is not copied in here: the Otsu run's prepare step copies it before each call, so the
  // detection runs below read those pixels and must come after the Otsu measurement.
  if (!imaging::NewImageData(Width, Height, imaging::fmtGray8, image)) return 1;
  int32_t threshold = 0;
  const double otsuMs = bench::MedianMs(
      7, [&] { threshold = deskew::ComputeOtsuThreshold(image); },
      [&] { std::memcpy(image.Bits(), page.data(), page.size()); });
  std::printf("page %d x %d, lines descending by %.2f degrees\n", Width, Height, TrueAngle);
  std::printf("Otsu: threshold %d, median %.2f ms\n", threshold, otsuMs);

  for (int32_t maxAngle : {10, 89}) {
    deskew::TSkewDetails details;
    double angle = 0;
    // The 89-degree search takes longer per call, so it gets fewer runs.
    const int runs = maxAngle == 10 ? 7 : 3;
    const double ms = bench::MedianMs(runs, [&] {
      angle = deskew::DetectSkewAngleDetailed(maxAngle, threshold, Width, Height, image.Bits(),
                                              details);
    });
    // The vote count is worked out here, not read from details: voting pixels × 20 × maxAngle, so
    // 200 votes per voting pixel at 10 and 1780 at 89.
    std::printf("detect MaxAngle %2d: angle %.4f, %lld voting pixels, %lld votes, median %.1f ms\n",
                maxAngle, angle, static_cast<long long>(details.VotingPixels),
                static_cast<long long>(details.VotingPixels) * 20 * maxAngle, ms);
  }
  return 0;
}
