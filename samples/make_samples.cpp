// Writes the bundled sample pages: small text-like pages (lines of dark
// "words" made of letter blocks) turned by known angles, in the formats
// the program reads. No third-party pictures; the output is deterministic.
//
//   varn-make-samples FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/codecs/Codecs.h"
#include "imaging/core/ImageData.h"
#include "imaging/files/ImageFileFormat.h"

namespace {

// Letter-size page at 100 pixels per inch: big enough for the detector to
// see many lines, small enough to keep the committed files light.
constexpr int PageWidth = 850;
constexpr int PageHeight = 1100;
constexpr double Pi = 3.14159265358979323846;

// A small fixed generator, so every build writes the same pages.
class Random {
 public:
  explicit Random(uint32_t seed) : FState(seed ? seed : 1) {}
  uint32_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 17;
    FState ^= FState << 5;
    return FState;
  }
  int Range(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1));
  }

 private:
  uint32_t FState;
};

// Ink coverage 0..1 of the upright page, one float per pixel.
using Layout = std::vector<float>;

void FillRect(Layout& page, int x0, int y0, int x1, int y1) {
  for (int y = std::max(0, y0); y < std::min(PageHeight, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(PageWidth, x1); ++x) page[y * PageWidth + x] = 1.0f;
}

// Lines of words: each letter a block of x-height, some with an ascender
// or descender, so lines have a sharp common baseline as printed text does.
Layout MakeLayout(uint32_t seed) {
  Random rnd(seed);
  Layout page(static_cast<size_t>(PageWidth) * PageHeight, 0.0f);
  const int margin = 90, xHeight = 9, lineStep = 24;
  int y = margin + 30;
  // A heading in bigger letters.
  for (int x = margin + 120, n = 0; n < 4; ++n) {
    const int w = rnd.Range(60, 110);
    for (int lx = x; lx < x + w; lx += 15) FillRect(page, lx, y - 22, lx + 12, y);
    x += w + 24;
  }
  y += 50;
  while (y < PageHeight - margin) {
    const bool paragraphEnd = rnd.Range(0, 6) == 0;
    int x = margin + (rnd.Range(0, 4) == 0 ? 30 : 0);
    const int lineEnd = paragraphEnd ? margin + rnd.Range(200, 500) : PageWidth - margin;
    while (x < lineEnd - 40) {
      const int letters = rnd.Range(2, 9);
      for (int i = 0; i < letters && x < lineEnd; ++i) {
        const int w = rnd.Range(5, 8);
        const int kind = rnd.Range(0, 9);
        const int top = kind < 2 ? y - xHeight - 5 : y - xHeight;
        const int bottom = kind == 9 ? y + 4 : y;
        FillRect(page, x, top, x + w, bottom);
        x += w + 2;
      }
      x += rnd.Range(7, 11);
    }
    y += paragraphEnd ? lineStep * 2 : lineStep;
  }
  return page;
}

// Bilinear sample of the layout; outside the page there is no ink.
float Sample(const Layout& page, double x, double y) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  auto at = [&](int px, int py) -> double {
    if (px < 0 || py < 0 || px >= PageWidth || py >= PageHeight) return 0.0;
    return page[py * PageWidth + px];
  };
  return static_cast<float>((at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                            (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy);
}

struct SamplePage {
  const char* name;
  double angle;  // degrees; positive lines descend to the right
  bool colour;
  uint32_t seed;
};

// Renders the page turned by the angle about its centre, with paper and
// ink colours and a little noise, as a scanner would deliver it.
bool WritePage(const SamplePage& sample, const std::filesystem::path& folder) {
  const Layout page = MakeLayout(sample.seed);
  Random noise(sample.seed * 7919u);
  imaging::TImageData image;
  const imaging::TImageFormat format = sample.colour ? imaging::fmtR8G8B8 : imaging::fmtGray8;
  if (!imaging::NewImageData(PageWidth, PageHeight, format, image)) return false;
  const double a = sample.angle * Pi / 180.0, c = std::cos(a), s = std::sin(a);
  const double cx = PageWidth / 2.0, cy = PageHeight / 2.0;
  const int bpp = sample.colour ? 3 : 1;
  // Paper and ink, blue-green-red order for colour pages.
  const double paper[3] = {218, 236, 242}, ink[3] = {70, 30, 25};
  for (int y = 0; y < PageHeight; ++y) {
    for (int x = 0; x < PageWidth; ++x) {
      // Inverse of the turn: where this pixel comes from on the upright page.
      const double sx = cx + (x - cx) * c + (y - cy) * s;
      const double sy = cy - (x - cx) * s + (y - cy) * c;
      const double cover = Sample(page, sx, sy);
      const double grain = static_cast<int>(noise.Next() % 17) - 8;
      uint8_t* px = image.Bits() + (static_cast<size_t>(y) * PageWidth + x) * bpp;
      for (int ch = 0; ch < bpp; ++ch) {
        const double p = sample.colour ? paper[ch] : 240.0, k = sample.colour ? ink[ch] : 35.0;
        px[ch] = static_cast<uint8_t>(std::clamp(p + (k - p) * cover + grain, 0.0, 255.0));
      }
    }
  }
  const std::string path = (folder / sample.name).string();
  if (!imaging::SaveImageFile(path, image)) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return false;
  }
  std::printf("%s  skewed by %g degrees\n", path.c_str(), sample.angle);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: varn-make-samples FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  imaging::InitImageFiles();
  const SamplePage pages[] = {
      {"letter-grey.png", 3.5, false, 11},
      {"memo-colour.jpg", -2.25, true, 23},
      {"notes-grey.gif", 6.0, false, 37},
      {"report-colour.png", -4.75, true, 51},
  };
  bool ok = true;
  for (const SamplePage& p : pages) ok = WritePage(p, folder) && ok;
  return ok ? 0 : 1;
}
