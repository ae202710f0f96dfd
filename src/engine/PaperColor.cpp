// The paper's colour from a histogram of the page's margins.
#include "engine/PaperColor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/core/Conversion.h"

namespace deskew {

namespace {

constexpr uint32_t White = 0xFFFFFF;
// Rows converted at a time: a colour page needs no full-size copy.
constexpr int32_t BandRows = 128;
// Levels per histogram bin and channel: a scanner's grain spreads one paper
// over a bin or two, not over hundreds of single levels.
constexpr int BinShift = 3;
constexpr int Bins = 256 >> BinShift;
// Grey level from which a colour counts as light.
constexpr int LightLevel = 128;

int BinOf(int b, int g, int r) {
  return ((b >> BinShift) * Bins + (g >> BinShift)) * Bins + (r >> BinShift);
}

}  // namespace

uint32_t PaperColor(const imaging::TImageData& page) {
  if (!imaging::IsImageValid(page) || page.Format == imaging::fmtBinary) return White;
  const int32_t width = page.Width, height = page.Height;
  // The margins: a twentieth of the shorter side along every edge.
  const int32_t band = std::max(1, std::min(width, height) / 20);
  std::vector<uint32_t> counts(static_cast<size_t>(Bins) * Bins * Bins, 0);
  std::vector<imaging::TColor32Rec> samples;
  const auto inBand = [&](int32_t x, int32_t y) {
    return x < band || y < band || x >= width - band || y >= height - band;
  };

  const imaging::TImageFormatInfo* info = imaging::GetFormatInfo(page.Format);
  const bool banded = info != nullptr && !info->IsSpecial && info->BytesPerPixel > 0 &&
                      static_cast<int64_t>(info->BytesPerPixel) * width * height == page.Size;
  const auto take = [&](const imaging::TImageData& colour, int32_t top) {
    const auto* pixels = reinterpret_cast<const imaging::TColor32Rec*>(colour.Bits());
    for (int32_t y = 0; y < colour.Height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        if (!inBand(x, top + y)) {
          x = width - band - 1;  // on to the right-hand band
          continue;
        }
        const imaging::TColor32Rec c = pixels[static_cast<int64_t>(y) * width + x];
        ++counts[static_cast<size_t>(BinOf(c.B, c.G, c.R))];
        samples.push_back(c);
      }
  };
  if (!banded) {
    imaging::TImageData colour;
    imaging::CopyImageData(page, colour);
    imaging::ConvertImageFormat(colour, imaging::fmtA8R8G8B8);
    take(colour, 0);
  } else {
    const int64_t rowBytes = static_cast<int64_t>(info->BytesPerPixel) * width;
    for (int32_t top = 0; top < height; top += BandRows) {
      const int32_t rows = std::min(BandRows, height - top);
      // Rows wholly inside the page only lend their two side bands.
      imaging::TImageData part;
      imaging::NewImageData(width, rows, page.Format, part);
      std::memcpy(part.Bits(), page.Bits() + top * rowBytes, static_cast<size_t>(rows * rowBytes));
      if (info->PaletteEntries > 0 && page.Palette() && part.Palette())
        std::memcpy(part.Palette(), page.Palette(),
                    sizeof(imaging::TColor32Rec) * static_cast<size_t>(info->PaletteEntries));
      imaging::ConvertImageFormat(part, imaging::fmtA8R8G8B8);
      take(part, top);
    }
  }
  if (samples.empty()) return White;

  // The fullest light bin, else the fullest of all.
  int best = -1, bestAny = 0;
  for (int bin = 0; bin < Bins * Bins * Bins; ++bin) {
    const uint32_t n = counts[static_cast<size_t>(bin)];
    if (n > counts[static_cast<size_t>(bestAny)]) bestAny = bin;
    const int b = (bin / (Bins * Bins)) << BinShift, g = ((bin / Bins) % Bins) << BinShift,
              r = (bin % Bins) << BinShift;
    const int half = (1 << BinShift) / 2;
    if (299 * (r + half) + 587 * (g + half) + 114 * (b + half) < 1000 * LightLevel || n == 0)
      continue;
    if (best < 0 || n > counts[static_cast<size_t>(best)]) best = bin;
  }
  if (best < 0) best = bestAny;
  // The mean of the pixels in that bin and its neighbours: grain straddles
  // the bins' borders.
  const int cb = best / (Bins * Bins), cg = (best / Bins) % Bins, cr = best % Bins;
  double sum[3] = {0, 0, 0};
  double n = 0;
  for (const imaging::TColor32Rec& c : samples) {
    if (std::abs((c.B >> BinShift) - cb) > 1 || std::abs((c.G >> BinShift) - cg) > 1 ||
        std::abs((c.R >> BinShift) - cr) > 1)
      continue;
    sum[0] += c.B;
    sum[1] += c.G;
    sum[2] += c.R;
    ++n;
  }
  const auto level = [&](double s) {
    return static_cast<uint32_t>(std::clamp(static_cast<int>(s / n + 0.5), 0, 255));
  };
  return level(sum[2]) | level(sum[1]) << 8 | level(sum[0]) << 16;
}

}  // namespace deskew
