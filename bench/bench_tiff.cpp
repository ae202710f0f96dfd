// TIFF save and load of a 300-dpi A4 page (2480 x 3508): a 1-bit page as
// CCITT Group 4 and an 8-bit grey page with Deflate (level 6, horizontal
// predictor), by our codec and by libtiff called directly with the same
// tags and strip size; and a load plus save against a run of `tiffcp`.
// Median of 5 runs each, and the ratios; wall time, and beside it CPU time
// (ours and tiffcp's process alike), which a busy machine disturbs less.
#include <sys/resource.h>
#include <tiffio.h>

#include <algorithm>
#include <ctime>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/tiff/TiffFileFormat.h"
#include "imaging/files/ImageFileFormat.h"

using namespace imaging;

namespace {

constexpr int32_t Width = 2480, Height = 3508;
constexpr int Runs = 5;

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const auto ms = [](const timeval& v) { return v.tv_sec * 1e3 + v.tv_usec / 1e3; };
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6 + ms(children.ru_utime) + ms(children.ru_stime);
}

struct TTimes {
  double Wall, Cpu;
};

// Medians of wall and CPU time over Runs calls; prepare is not timed.
TTimes Measure(const std::function<void()>& work, const std::function<void()>& prepare = {}) {
  std::vector<double> cpu;
  const double wall = bench::MedianMs(
      Runs,
      [&] {
        const double start = CpuMs();
        work();
        cpu.push_back(CpuMs() - start);
      },
      prepare);
  std::sort(cpu.begin(), cpu.end());
  return {wall, cpu[cpu.size() / 2]};
}

// libtiff writing rows already in file layout, with the tags our codec sets.
bool LibtiffWrite(const std::string& path, const std::vector<uint8_t>& rows, bool bilevel) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(Width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(Height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bilevel ? 1 : 8));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  if (bilevel) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 6);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
  }
  const uint32_t rps = TIFFDefaultStripSize(tif, 0);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
  const int64_t rowBytes = bilevel ? (Width + 7) / 8 : Width;
  // The encoder may change the buffer (predictor), so it gets a copy.
  std::vector<uint8_t> strip(size_t(rowBytes) * rps);
  bool ok = true;
  for (int64_t row = 0, s = 0; row < Height; row += rps, ++s) {
    const int64_t n = std::min<int64_t>(rps, Height - row) * rowBytes;
    std::memcpy(strip.data(), rows.data() + row * rowBytes, size_t(n));
    ok &= TIFFWriteEncodedStrip(tif, uint32_t(s), strip.data(), n) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

bool LibtiffRead(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  const tmsize_t stripSize = TIFFStripSize(tif);
  const uint32_t strips = TIFFNumberOfStrips(tif);
  std::vector<uint8_t> pixels(size_t(stripSize) * strips);
  bool ok = true;
  for (uint32_t s = 0; s < strips; ++s)
    ok &= TIFFReadEncodedStrip(tif, s, pixels.data() + size_t(s) * stripSize, stripSize) >= 0;
  TIFFClose(tif);
  return ok;
}

void Line(const char* what, TTimes ours, TTimes theirs, const char* who) {
  std::printf("  %-10s ours %7.1f ms  %-8s %7.1f ms  ratio %.2f   (CPU %6.1f / %6.1f ms, %.2f)\n",
              what, ours.Wall, who, theirs.Wall, ours.Wall / theirs.Wall, ours.Cpu, theirs.Cpu,
              ours.Cpu / theirs.Cpu);
}

int RunCase(const char* name, const char* key, const TImageData& image,
            const std::vector<uint8_t>& fileRows, bool bilevel, const std::filesystem::path& dir) {
  TImageFileFormat* tiff = FindFormatByExtension("tif");
  const std::string ours = (dir / (std::string(key) + "-ours.tif")).string();
  const std::string theirs = (dir / (std::string(key) + "-libtiff.tif")).string();
  const std::string copied = (dir / (std::string(key) + "-tiffcp.tif")).string();
  bool ok = true;
  const TTimes ourSave = Measure([&] { ok &= tiff->SaveToFile(ours, {image}); });
  const TTimes theirSave = Measure([&] { ok &= LibtiffWrite(theirs, fileRows, bilevel); });
  TDynImageDataArray loaded;
  const TTimes ourLoad =
      Measure([&] { ok &= tiff->LoadFromFile(ours, loaded); }, [&] { loaded.clear(); });
  const TTimes theirLoad = Measure([&] { ok &= LibtiffRead(theirs); });
  // tiffcp decodes and encodes again with the same compression.
  const std::string command = std::string("tiffcp -c ") + (bilevel ? "g4" : "zip:2:p6") + " " +
                              theirs + " " + copied + " 2>/dev/null";
  const TTimes tiffcp = Measure([&] { ok &= std::system(command.c_str()) == 0; });
  const TTimes ourBoth = Measure([&] {
    ok &= tiff->LoadFromFile(ours, loaded);
    ok &= tiff->SaveToFile(copied, loaded);
    loaded.clear();
  });
  std::printf("%s (our file %ju bytes, libtiff's %ju bytes)\n", name,
              std::uintmax_t(std::filesystem::file_size(ours)),
              std::uintmax_t(std::filesystem::file_size(theirs)));
  Line("save", ourSave, theirSave, "libtiff");
  Line("load", ourLoad, theirLoad, "libtiff");
  Line("load+save", ourBoth, tiffcp, "tiffcp");
  return ok ? 0 : 1;
}

}  // namespace

int main() {
  InitImageFiles();
  const std::vector<uint8_t> grey = bench::MakeTextPage(Width, Height, 1.5);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "varn_bench_tiff";
  std::filesystem::create_directories(dir);

  TImageData greyImage, bilevelImage;
  if (!NewImageData(Width, Height, fmtGray8, greyImage) ||
      !NewImageData(Width, Height, fmtBinary, bilevelImage))
    return 1;
  std::memcpy(greyImage.Bits(), grey.data(), grey.size());
  // Set bits are white in our 1-bit pages; a min-is-white file stores them
  // cleared.
  const int32_t rowBytes = (Width + 7) / 8;
  std::vector<uint8_t> bilevelRows(size_t(rowBytes) * Height, 0);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x)
      if (grey[size_t(y) * Width + x] < 128)
        bilevelRows[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80u >> (x % 8));
  for (size_t i = 0; i < bilevelRows.size(); ++i) bilevelImage.Bits()[i] = uint8_t(~bilevelRows[i]);
  for (int32_t y = 0; y < Height; ++y)  // bits past the width stay clear
    bilevelImage.Bits()[size_t(y) * rowBytes + rowBytes - 1] &=
        uint8_t(0xFF00u >> (Width % 8 ? Width % 8 : 8));

  std::printf("TIFF, %d x %d page, median of %d runs\n", Width, Height, Runs);
  int status = RunCase("1-bit G4", "g4", bilevelImage, bilevelRows, true, dir);
  status |= RunCase("8-bit grey Deflate", "deflate", greyImage, grey, false, dir);
  if (!std::getenv("KEEP_BENCH_FILES")) std::filesystem::remove_all(dir);
  return status;
}
