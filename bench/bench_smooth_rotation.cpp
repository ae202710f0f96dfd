// Smooth rotation beside the shear rotation on a 300-dpi A4 page
// (2480 x 3508), grey and colour: median times and their ratio.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "imaging/core/Rotation.h"
#include "imaging/core/SmoothRotation.h"

namespace {

constexpr int32_t Width = 2480, Height = 3508;
constexpr int Runs = 9;

// The text page in the given format: grey copied, colour as warm paper.
bool MakePage(imaging::TImageData& image, imaging::TImageFormat format,
              const std::vector<uint8_t>& grey) {
  if (!imaging::NewImageData(Width, Height, format, image)) return false;
  const int32_t bytes = imaging::GetFormatInfo(format)->BytesPerPixel;
  for (size_t k = 0; k < grey.size(); ++k) {
    uint8_t* px = image.Bits() + k * bytes;
    if (bytes == 1) {
      px[0] = grey[k];
      continue;
    }
    px[0] = static_cast<uint8_t>(grey[k] * 7 / 8);
    px[1] = static_cast<uint8_t>(grey[k] * 15 / 16);
    px[2] = grey[k];
    if (bytes == 4) px[3] = 255;
  }
  return true;
}

// Least processor time of the work in milliseconds: on a shared machine
// the wall time mostly measures the neighbours, and the fastest run is the
// one they disturbed least.
double BestCpuMs(const std::function<void()>& work, const std::function<void()>& prepare) {
  std::vector<double> times;
  for (int k = 0; k < Runs; ++k) {
    prepare();
    timespec start{}, stop{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &stop);
    times.push_back((stop.tv_sec - start.tv_sec) * 1e3 + (stop.tv_nsec - start.tv_nsec) / 1e6);
  }
  return *std::min_element(times.begin(), times.end());
}

}  // namespace

int main() {
  imaging::InitImaging();
  const std::vector<uint8_t> grey = bench::MakeTextPage(Width, Height, 0.0);
  struct Case {
    const char* name;
    imaging::TImageFormat format;
  };
  const Case cases[] = {{"grey Gray8", imaging::fmtGray8},
                        {"colour R8G8B8", imaging::fmtR8G8B8},
                        {"colour A8R8G8B8", imaging::fmtA8R8G8B8}};
  std::printf("page %d x %d, median of %d runs, smooth/shear in brackets\n", Width, Height, Runs);
  for (const Case& c : cases) {
    imaging::TImageData page, work;
    if (!MakePage(page, c.format, grey)) return 1;
    for (float angle : {3.2f, -0.7f}) {
      auto prepare = [&] { imaging::CopyImageData(page, work); };
      auto shearWork = [&] { imaging::RotateByAngle(work, angle, 0x00FFFFFF); };
      auto smoothWork = [&] { imaging::RotateSmoothly(work, angle, 0x00FFFFFF); };
      const double shear = bench::MedianMs(Runs, shearWork, prepare);
      const double smooth = bench::MedianMs(Runs, smoothWork, prepare);
      const double shearCpu = BestCpuMs(shearWork, prepare);
      const double smoothCpu = BestCpuMs(smoothWork, prepare);
      std::printf(
          "%-16s %5.1f deg: median wall shear %6.1f smooth %6.1f ms (%.2f); best cpu shear "
          "%6.1f smooth %6.1f ms (%.2f)\n",
          c.name, static_cast<double>(angle), shear, smooth, smooth / shear, shearCpu, smoothCpu,
          smoothCpu / shearCpu);
    }
  }
  return 0;
}
