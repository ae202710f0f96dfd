// GIF save (with colour reduction) and load of a scanned-looking A4 page at
// 300 dpi, side by side with giflib decoding the same file. Prints medians.
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "BenchSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/gif/GifLzw.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"

namespace {

using namespace imaging;

struct TMemorySource {
  const std::vector<uint8_t>* Data;
  size_t Pos;
};

int ReadMemory(GifFileType* gif, GifByteType* buffer, int count) {
  auto* src = static_cast<TMemorySource*>(gif->UserData);
  const size_t n = std::min<size_t>(count, src->Data->size() - src->Pos);
  std::memcpy(buffer, src->Data->data() + src->Pos, n);
  src->Pos += n;
  return static_cast<int>(n);
}

// giflib's whole-file decode; with expand, the first image is also turned
// into new 32-bit pixels through its colour map, as our loader delivers them.
bool GiflibDecode(const std::vector<uint8_t>& file, bool expand, std::vector<uint32_t>& rgba) {
  rgba = std::vector<uint32_t>();  // a fresh image each time, as a loader makes
  TMemorySource source{&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, ReadMemory, &error);
  if (!gif) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (ok && expand) {
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    uint32_t lut[256] = {};
    for (int i = 0; map && i < map->ColorCount; ++i)
      lut[i] = 0xFF000000u | (map->Colors[i].Red << 16) | (map->Colors[i].Green << 8) |
               map->Colors[i].Blue;
    const size_t count = size_t(image.ImageDesc.Width) * image.ImageDesc.Height;
    rgba.resize(count);
    for (size_t i = 0; i < count; ++i) rgba[i] = lut[image.RasterBits[i]];
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// The LZW data of the first image (code size byte and joined sub-blocks) of
// a file we wrote: no global table, one graphic control block, 256 colours.
std::vector<uint8_t> FirstImageData(const std::vector<uint8_t>& file) {
  size_t pos = 13 + 8 + 10 + 768;
  std::vector<uint8_t> data{file.at(pos++)};
  while (size_t len = file.at(pos++)) {
    data.insert(data.end(), file.begin() + pos, file.begin() + pos + len);
    pos += len;
  }
  return data;
}

}  // namespace

int main() {
  constexpr int32_t Width = 2480, Height = 3508;
  InitImageFiles();
  const std::vector<uint8_t> grey = bench::MakeTextPage(Width, Height, 1.5);

  // Slightly yellow paper and dark-grey ink, with the scan noise of the page.
  TImageData page;
  NewImageData(Width, Height, fmtA8R8G8B8, page);
  auto* px = reinterpret_cast<TColor32Rec*>(page.Bits());
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint8_t g = grey[i];
    px[i] = TColor32Rec{{uint8_t(g > 12 ? g - 12 : 0), uint8_t(g > 3 ? g - 3 : 0), g, 255}};
  }

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("varn_bench_gif_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string fileName = (dir / "page.gif").string();

  std::printf("page %d x %d, 32-bit colour, scanned look\n", Width, Height);
  double saveMs = 0;
  bool reduced = true;
  try {
    saveMs = bench::MedianMs(3, [&] {
      if (!SaveImageFile(fileName, page)) throw std::runtime_error("save refused");
    });
  } catch (const std::exception& e) {
    // Without colour reduction in this build, save a page indexed here instead.
    std::printf("note: saving the colour page failed (%s)\n", e.what());
    reduced = false;
    TImageData indexed;
    NewImageData(Width, Height, fmtIndex8, indexed);
    std::memcpy(indexed.Bits(), grey.data(), grey.size());
    MakeGrayPalette(indexed.Palette(), 256);
    saveMs = bench::MedianMs(3, [&] { SaveImageFile(fileName, indexed); });
  }
  std::ifstream in(fileName, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  std::printf("save%s: %.1f ms median, %zu bytes\n",
              reduced ? " (colour reduction + LZW + write)" : " (pre-indexed grey page)", saveMs,
              file.size());

  TImageData loaded;
  const double loadMs = bench::MedianMs(5, [&] { LoadImageFile(fileName, loaded); });
  std::vector<uint32_t> rgba;
  const double giflibFullMs = bench::MedianMs(5, [&] { GiflibDecode(file, true, rgba); });
  const bool same = loaded.Width == Width && rgba.size() == size_t(Width) * Height &&
                    std::memcmp(loaded.Bits(), rgba.data(), rgba.size() * 4) == 0;
  std::printf(
      "load to 32-bit: ours %.1f ms, giflib (slurp + colour map) %.1f ms, ratio %.2f, "
      "pixels %s\n",
      loadMs, giflibFullMs, loadMs / giflibFullMs, same ? "identical" : "DIFFER");

  const std::vector<uint8_t> data = FirstImageData(file);
  std::vector<uint8_t> indices(size_t(Width) * Height);
  const double lzwMs = bench::MedianMs(
      5, [&] { GifLzwDecode(data.data(), data.size(), Width, Height, false, indices.data()); });
  const double giflibMs = bench::MedianMs(5, [&] { GiflibDecode(file, false, rgba); });
  std::printf("LZW decode to indices: ours %.1f ms, giflib slurp %.1f ms, ratio %.2f\n", lzwMs,
              giflibMs, lzwMs / giflibMs);
  std::vector<uint8_t> encoded;
  const double encodeMs = bench::MedianMs(
      5, [&] { GifLzwEncode(indices.data(), Width, Height, 8, false, encoded); },
      [&] { encoded = std::vector<uint8_t>(); });
  std::printf("LZW encode alone: %.1f ms, %s\n", encodeMs,
              std::equal(encoded.begin(), encoded.end(), file.begin() + 13 + 8 + 10 + 768)
                  ? "same bytes as the file"
                  : "BYTES DIFFER");

  std::filesystem::remove_all(dir);
  return same ? 0 : 1;
}
