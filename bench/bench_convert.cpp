// Whole-image conversion speed on an A4 page scanned at 300 dpi
// (2480 x 3508, fmtR8G8B8): to fmtGray8, to fmtA8R8G8B8, and to fmtIndex8
// (colour reduction). The page is synthetic but scanned-looking: noisy
// off-white paper, dark text strokes and a colour photograph, so it holds
// many thousands of distinct colours. Prints the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <unordered_set>
#include <vector>

#include "imaging/core/ColorReduction.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/ImageData.h"

using namespace imaging;

namespace {

constexpr int32_t PageWidth = 2480, PageHeight = 3508;  // A4 at 300 dpi
constexpr int Runs = 7;

uint8_t Clamp(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

void MakePage(TImageData& page) {
  NewImageData(PageWidth, PageHeight, fmtR8G8B8, page);
  std::mt19937 rng(2026);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int32_t y = 0; y < PageHeight; ++y) {
    uint8_t* row = page.Bits() + static_cast<int64_t>(y) * PageWidth * 3;
    const bool textLine = y > 300 && y < 2400 && (y % 60) < 30;
    for (int32_t x = 0; x < PageWidth; ++x) {
      int r = 244, g = 241, b = 233;  // paper
      if (textLine && x > 250 && x < 2230 && ((x / 7 + y / 5) % 5 == 0 || (x % 23) < 3)) {
        r = 35, g = 33, b = 40;  // ink strokes
      } else if (y >= 2550 && y < 3300 && x >= 400 && x < 2080) {
        r = (x - 400) * 255 / 1680;  // a colour photograph: two gradients
        g = (y - 2550) * 255 / 750;
        b = 255 - (r + g) / 2;
      }
      row[3 * x + 0] = Clamp(b + noise(rng));
      row[3 * x + 1] = Clamp(g + noise(rng));
      row[3 * x + 2] = Clamp(r + noise(rng));
    }
  }
}

size_t DistinctColours(const TImageData& page) {
  std::unordered_set<uint32_t> seen;
  for (int64_t i = 0; i < int64_t{PageWidth} * PageHeight; ++i) {
    const uint8_t* p = page.Bits() + i * 3;
    seen.insert(p[0] | (p[1] << 8) | (p[2] << 16));
  }
  return seen.size();
}

// CPU time of this thread: the machine is shared, so wall time also counts
// the waits for a core; both are printed.
double CpuMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <typename F>
double CpuMillisecondsOf(F&& f) {
  const double start = CpuMilliseconds();
  f();
  return CpuMilliseconds() - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void MeasureConversion(const TImageData& page, TImageFormat target, const char* label) {
  std::vector<double> wall, cpu;
  for (int run = 0; run < Runs; ++run) {
    TImageData copy{};
    CopyImageData(page, copy);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuMilliseconds();
    ConvertImageFormat(copy, target);
    cpu.push_back(CpuMilliseconds() - cpuStart);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    copy.Reset();
  }
  std::printf("R8G8B8 -> %-9s median %8.1f ms wall, %8.1f ms cpu\n", label, Median(wall),
              Median(cpu));
}

// The three steps of colour reduction, and the cost of merely allocating and
// touching a destination block (page faults dominate in some sandboxes).
void PrintDetails(const TImageData& page) {
  const int32_t n = PageWidth * PageHeight;
  std::vector<uint8_t> indices(n);
  std::vector<TColor32Rec> palette(256);
  const TImageFormatInfo& src = *GetFormatInfo(fmtR8G8B8);
  const TImageFormatInfo& dst = *GetFormatInfo(fmtIndex8);
  const double count = CpuMillisecondsOf([&] {
    QuantizeColors(n, page.Bits(), indices.data(), src, dst, 256, 255, palette.data(),
                   raClearTable | raCountColors);
  });
  const double build = CpuMillisecondsOf([&] {
    QuantizeColors(n, page.Bits(), indices.data(), src, dst, 256, 255, palette.data(),
                   raBuildPalette);
  });
  const double map = CpuMillisecondsOf([&] {
    QuantizeColors(n, page.Bits(), indices.data(), src, dst, 256, 255, palette.data(), raMapPixels);
  });
  std::printf("  reduction steps (cpu): count %.1f ms, build %.1f ms, map %.1f ms\n", count, build,
              map);
  for (int bytes : {1, 4}) {
    const double touch = CpuMillisecondsOf([&] {
      TImageData blank{};
      NewImageData(PageWidth, PageHeight, bytes == 1 ? fmtGray8 : fmtA8R8G8B8, blank);
      blank.Reset();
    });
    std::printf("  allocating and filling a %d-byte page (cpu): %.1f ms\n", bytes, touch);
  }
}

}  // namespace

int main() {
  InitImaging();
  TImageData page{};
  MakePage(page);
  std::printf("page %d x %d R8G8B8, %zu distinct colours, median of %d runs\n", PageWidth,
              PageHeight, DistinctColours(page), Runs);
  const struct {
    TImageFormat format;
    const char* label;
  } targets[] = {{fmtGray8, "Gray8"}, {fmtA8R8G8B8, "A8R8G8B8"}, {fmtIndex8, "Index8"}};
  for (const auto& t : targets) MeasureConversion(page, t.format, t.label);
  PrintDetails(page);
  page.Reset();
  return 0;
}
