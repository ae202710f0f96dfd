// PNG save and load of a 300-dpi A4 page (2480 x 3508), grey and RGB, by our
// codec and by libpng at the same zlib level (5), strategy (Z_FILTERED) and
// row filter (None for grey, Paeth for RGB): median times and the ratio.
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "LibpngReference.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"

using namespace imaging;

namespace {

constexpr int32_t Width = 2480, Height = 3508;
constexpr int Runs = 5;

void Compare(const char* what, double ours, double theirs) {
  std::printf("  %-5s ours %8.1f ms   libpng %8.1f ms   ratio %.2f\n", what, ours, theirs,
              ours / theirs);
}

int RunCase(const char* name, TImageFormat format, const std::vector<uint8_t>& rows, int channels,
            int filter) {
  TImageFileFormat* png = FindFormatByExtension("png");
  TImageData image;
  if (!NewImageData(Width, Height, format, image)) return 1;
  // Our RGB memory order is blue first; libpng takes red first.
  if (channels == 3) {
    for (size_t i = 0; i < size_t(Width) * Height; ++i) {
      image.Bits()[i * 3] = rows[i * 3 + 2];
      image.Bits()[i * 3 + 1] = rows[i * 3 + 1];
      image.Bits()[i * 3 + 2] = rows[i * 3];
    }
  } else {
    std::memcpy(image.Bits(), rows.data(), rows.size());
  }

  std::vector<uint8_t> ourFile, theirFile;
  // Twice the pixels: more than a PNG of them can take, stored blocks and
  // filter bytes included.
  std::vector<uint8_t> block(size_t(image.Size) * 2 + 65536);
  int64_t ourSize = 0;
  bool ok = true;
  const double ourSave = bench::MedianMs(Runs, [&] {
    ourSize = int64_t(block.size());
    ok &= png->SaveToMemory(block.data(), ourSize, image);
  });
  ourFile.assign(block.begin(), block.begin() + ourSize);
  const double theirSave = bench::MedianMs(Runs, [&] {
    theirFile = libpng_reference::Encode(rows.data(), Width, Height, channels, 5, filter);
  });

  TDynImageDataArray loaded;
  // Each decode produces a new image, as a load does; the previous one is
  // released outside the timing.
  const double ourLoad = bench::MedianMs(
      Runs, [&] { ok &= png->LoadFromMemory(ourFile.data(), int64_t(ourFile.size()), loaded); },
      [&] { loaded.clear(); });
  std::vector<uint8_t> pixels;
  const double theirLoad = bench::MedianMs(
      Runs, [&] { ok &= libpng_reference::DecodePlain(ourFile, pixels); },
      [&] { pixels = std::vector<uint8_t>(); });
  ok &= !loaded.empty() && std::memcmp(loaded[0].Bits(), image.Bits(), size_t(image.Size)) == 0;
  ok &= pixels == rows;

  std::printf("%s page %d x %d: our file %zu bytes, libpng's %zu bytes%s\n", name, Width, Height,
              ourFile.size(), theirFile.size(), ok ? "" : "  (MISMATCH)");
  Compare("save", ourSave, theirSave);
  Compare("load", ourLoad, theirLoad);
  return ok ? 0 : 1;
}

}  // namespace

int main() {
  InitImageFiles();
  const std::vector<uint8_t> grey = bench::MakeTextPage(Width, Height, 3.2);
  std::vector<uint8_t> rgb(grey.size() * 3);
  for (size_t i = 0; i < grey.size(); ++i) {
    // Slightly warm paper, as a colour scan of a white page looks.
    rgb[i * 3] = grey[i];
    rgb[i * 3 + 1] = uint8_t(grey[i] * 0.97);
    rgb[i * 3 + 2] = uint8_t(grey[i] * 0.9);
  }
  int rc = RunCase("grey", fmtGray8, grey, 1, 0);
  rc |= RunCase("RGB", fmtR8G8B8, rgb, 3, 4);
  return rc;
}
