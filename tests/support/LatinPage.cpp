// The Latin-like text page.
#include "support/LatinPage.h"

#include <cstring>
#include <random>

namespace testing_support {

bool MakeLatinTextPage(imaging::TImageData& page, uint32_t seed, int32_t width, int32_t height) {
  page.Reset();
  if (!imaging::NewImageData(width, height, imaging::fmtGray8, page)) return false;
  // Every byte starts as the background 235; ink writes 30 over it.
  std::memset(page.Bits(), 235, static_cast<size_t>(page.Size));
  std::mt19937 rng(seed);
  // ink fills the half-open box [x0, x1) by [y0, y1) in a row-major buffer of width bytes per row,
  // with the offset computed in 64 bits.
  const auto ink = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) page.Bits()[static_cast<int64_t>(y) * width + x] = 30;
  };
  // Baselines are 26 rows apart from row 60 while base < height - 40; for 640 rows that gives 60,
  // 86, and so on up to 580.
  for (int32_t base = 60; base < height - 40; base += 26) {
    int32_t x = 40 + static_cast<int32_t>(rng() % 20);
    while (x < width - 60) {
      // A word has 2 to 8 letters, each 7 to 10 columns wide with a 3-column gap; the gap between
      // words adds 9 to 14 more.
      for (int32_t letters = 2 + rng() % 7; letters > 0; --letters) {
        const int32_t letter = 7 + static_cast<int32_t>(rng() % 4);
        const int32_t top = rng() % 3 == 0 ? base - 17 : base - 10;
        const int32_t bottom = rng() % 10 == 0 ? base + 6 : base;
        ink(x, x + 2, top, base);                            // left stem, maybe an ascender
        ink(x + letter - 2, x + letter, base - 10, bottom);  // right stem, maybe a descender
        ink(x, x + letter, base - 10, base - 8);             // the bar on top of the band
        x += letter + 3;
      }
      x += 9 + static_cast<int32_t>(rng() % 6);
    }
  }
  return true;
}

}  // namespace testing_support
