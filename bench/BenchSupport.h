// Shared by the benchmarks: a synthetic text page and a median timer.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

// A grey A4 page at 300 dpi (2480 x 3508) with rows of dark word-like blocks
// on light paper, turned so that the lines descend to the right by
// angleDegrees. Grey values carry a little noise, as a scan does.
inline std::vector<uint8_t> MakeTextPage(int32_t width, int32_t height, double angleDegrees) {
  constexpr int LinePitch = 60, TextHeight = 26, Margin = 220;
  uint32_t seed = 2463534242u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  // Word masks per line along the text direction.
  const int lineCount = (height - 2 * Margin) / LinePitch;
  const int lineLength = width - 2 * Margin;
  std::vector<std::vector<uint8_t>> words(lineCount, std::vector<uint8_t>(lineLength, 0));
  for (auto& line : words) {
    int u = static_cast<int>(next() % 40);
    while (u < lineLength) {
      const int len = 25 + static_cast<int>(next() % 130);
      for (int k = u; k < std::min(lineLength, u + len); ++k) line[k] = 1;
      u += len + 18 + static_cast<int>(next() % 10);
    }
  }
  const double theta = angleDegrees * M_PI / 180;
  const double s = std::sin(theta), c = std::cos(theta);
  const double cx = width / 2.0, cy = height / 2.0;
  std::vector<uint8_t> page(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // Page coordinates before the turn.
      const double u = (x - cx) * c + (y - cy) * s + cx - Margin;
      const double v = (y - cy) * c - (x - cx) * s + cy - Margin;
      bool dark = false;
      if (u >= 0 && v >= 0 && u < lineLength) {
        const int line = static_cast<int>(v) / LinePitch;
        if (line < lineCount && static_cast<int>(v) % LinePitch < TextHeight)
          dark = words[line][static_cast<int>(u)] != 0;
      }
      const int noise = static_cast<int>(next() % 21) - 10;
      page[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((dark ? 45 : 225) + noise);
    }
  return page;
}

// Median wall time in milliseconds of runs calls of work; prepare runs
// before each call and is not timed.
inline double MedianMs(int runs, const std::function<void()>& work,
                       const std::function<void()>& prepare = {}) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    if (prepare) prepare();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace bench
