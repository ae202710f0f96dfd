// Speed of BMP loading and saving through a file source and target (an A4 page at
// 300 dpi, 24-bit and 8-bit RLE), and of small reads through the buffered
// stream. Prints median times over a few repetitions.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "imaging/io/IO.h"

using namespace imaging;

namespace {

// A4 at 300 dots per inch.
constexpr int32_t PageWidth = 2480;
// 3508 rows of 2480 pixels make an A4 page at 300 dpi; at 24 bits that is about 26 MB of raw
// pixels.
constexpr int32_t PageHeight = 3508;
// Each measured operation runs five times; after sorting, the median is the entry at index 5 / 2 =
// 2, the third fastest.
constexpr int Repetitions = 5;

// Runs are back to back with nothing untimed between them, and only the middle of the sorted times
// is kept, so one slow run (a cold cache, say) does not move the figure.
double MedianMs(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < Repetitions; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// White paper with dark text-like dashes: runs that RLE8 meets in scans.
void FillPage(TImageData& image, int32_t bytesPerPixel) {
  // A fixed seed draws the same dashes on every run, so file sizes and RLE runs stay comparable
  // from run to run.
  std::mt19937 rng(1);
  std::fill(image.Bits(), image.Bits() + image.Size, 0xF0);
  // Blocks of 20 text rows every 40 rows, 200 rows from top and bottom; since y stays below Height
  // - 200 and line below 20, y + line stays inside the page.
  for (int32_t y = 200; y < image.Height - 200; y += 40) {
    for (int32_t line = 0; line < 20; ++line) {
      int32_t x = 150;
      while (x < image.Width - 150) {
        const int32_t len = 5 + static_cast<int32_t>(rng() % 40);
        uint8_t* row = image.Bits() + static_cast<int64_t>(y + line) * image.Width * bytesPerPixel;
        // Each dash is clipped at the right edge and gets one value below 60, which is dark on the
        // 0xF0 paper.
        std::fill(row + x * bytesPerPixel, row + std::min(x + len, image.Width) * bytesPerPixel,
                  static_cast<uint8_t>(rng() % 60));
        // The gap after a dash can be zero, so neighbouring dashes may join into one longer run.
        x += len + static_cast<int32_t>(rng() % 30);
      }
    }
  }
}

void BenchPage(const std::string& label, TImageFormat format, const std::string& path) {
  TImageData page;
  NewImageData(PageWidth, PageHeight, format, page);
  FillPage(page, GetFormatInfo(format)->BytesPerPixel);
  // Only the indexed format has a palette; a grey ramp lets index values read as grey levels.
  if (page.Palette()) MakeGrayPalette(page.Palette(), 256);
  // The save is timed first because it writes the file that file_size and the load then read.
  const double save = MedianMs([&] {
    if (!SaveImageFile(path, page)) std::abort();
  });
  const auto size = std::filesystem::file_size(path);
  const double load = MedianMs([&] {
    TImageData back;
    if (!LoadImageFile(path, back)) std::abort();
    // Freeing the loaded pixels happens inside the timed call, so the load figure includes it.
    back.Reset();
  });
  std::printf("%-22s %9.1f ms save %9.1f ms load  (%.1f MB file)\n", label.c_str(), save, load,
              size / 1e6);
}

void BenchSmallReads(const std::string& path) {
  // Written in 1 MiB pieces, the last one trimmed: 47 whole pieces (49,283,072 bytes) and then
  // 716,928 bytes.
  constexpr int64_t FileBytes = 50'000'000;
  {
    std::vector<uint8_t> data(1 << 20, 0x5A);
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int64_t done = 0; done < FileBytes; done += static_cast<int64_t>(data.size()))
      std::fwrite(data.data(), 1, std::min<int64_t>(data.size(), FileBytes - done), f);
    std::fclose(f);
  }
  for (int32_t chunk : {1, 16, 4096}) {
    // Adds up the last byte of every read over all repetitions, so the reads have a visible
    // result; it is zero only if no read returned data, which prints " !".
    uint64_t sum = 0;
    const double ms = MedianMs([&] {
      TFileSource source(path);
      uint8_t buf[4096];
      int32_t n;
      while ((n = source.Read(buf, chunk)) > 0) sum += buf[n - 1];
    });
    // Bytes / 1e3 / ms gives MB/s; for example 100 ms gives 50,000,000 / 1e3 / 100 = 500 MB/s.
    std::printf("read 50 MB in %4d-byte calls %9.1f ms  (%.0f MB/s)%s\n", chunk, ms,
                FileBytes / 1e3 / ms, sum == 0 ? " !" : "");
  }
}

}  // namespace

int main() {
  InitImageFiles();
  // The process id in the folder name keeps runs at the same time apart; the folder is removed at
  // the end.
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("bench_bmp_io-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(dir);
  std::printf("BMP through a file source and target, %d x %d, median of %d\n", PageWidth,
              PageHeight, Repetitions);
  BenchPage("24-bit uncompressed", fmtR8G8B8, dir + "/page24.bmp");
  BenchPage("8-bit RLE8", fmtIndex8, dir + "/page8.bmp");
  BenchSmallReads(dir + "/big.bin");
  std::filesystem::remove_all(dir);
  return 0;
}
