// Speed and size of the Targa, PSD, XPM and Radiance HDR codecs on an A4
// page at 300 dpi (grey and 24-bit colour): median save and load times
// through a file source and target and the size of the file written.
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"

using namespace imaging;

namespace {

constexpr int32_t PageWidth = 2480, PageHeight = 3508;
constexpr int Runs = 3;

void Bench(const char* ext, const TImageData& page, const std::string& dir) {
  const std::string file = dir + "/page." + ext;
  const double save = bench::MedianMs(Runs, [&] { SaveImageFile(file, page); });
  TImageData loaded;
  const double load = bench::MedianMs(
      Runs, [&] { LoadImageFile(file, loaded); }, [&] { loaded.Reset(); });
  std::printf("%-4s %-10s save %8.1f ms  load %8.1f ms  %10lld bytes  loaded as %s\n", ext,
              PixelFormatName(page.Format).c_str(), save, load,
              static_cast<long long>(std::filesystem::file_size(file)),
              PixelFormatName(loaded.Format).c_str());
  loaded.Reset();
}

}  // namespace

int main() {
  InitImageFiles();
  const std::string dir = (std::filesystem::temp_directory_path() / "bench_more_formats").string();
  std::filesystem::create_directories(dir);
  TImageData page;
  NewImageData(PageWidth, PageHeight, fmtGray8, page);
  const std::vector<uint8_t> grey = bench::MakeTextPage(PageWidth, PageHeight, 2.0);
  std::copy(grey.begin(), grey.end(), page.Bits());
  for (TImageFormat format : {fmtGray8, fmtR8G8B8}) {
    ConvertImageFormat(page, format);
    for (const char* ext : {"png", "tga", "psd", "xpm", "hdr"}) Bench(ext, page, dir);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
