// The turn protocol for the skew detector on real pages: every page of a
// folder (../shared/realscans by default) turned by -7.3, -2.1, +3.4 and
// +8.6 degrees (bilinear resampling, white corners), its error
// |angle on the turned copy - angle on the page as it is - turn|, with and
// without --precise, per page and in sum, and the time per detection at one
// thread. Variants: "dark" makes the paper darker than the corners' fill,
// "frame" puts the page on a dark table first. Turns that carry a page
// beyond the default maximum angle are left out of the first figures; "!"
// marks a turn that --precise puts outside 0.1 degree and worse than the
// vote.
//
//   bench_precise [FOLDER] [plain|dark|frame]
//   bench_precise --time [FOLDER]
//
// With --time: the processor time of five 300-dpi pages of the folder, each
// read from its file, deskewed and written as PNG, with and without
// --precise, runs alternating, the median of seven.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Deskew.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/SmoothRotation.h"
#include "imaging/files/Registry.h"

namespace {

const double Turns[] = {-7.3, -2.1, 3.4, 8.6};
constexpr uint32_t White = 0xFFFFFF;

struct TMeasure {
  double Angle = 0;
  double Ms = 0;
};

TMeasure Measure(const imaging::TImageData& page, bool precise) {
  imaging::TImageData copy;
  imaging::CopyImageData(page, copy);
  deskew::TDeskewParams params;
  params.DetectOnly = true;
  params.Precise = precise;
  const auto start = std::chrono::steady_clock::now();
  const deskew::TDeskewResult result = deskew::DeskewPage(copy, params);
  const auto stop = std::chrono::steady_clock::now();
  return {result.Angle, std::chrono::duration<double, std::milli>(stop - start).count()};
}

// The page as grey, darkened or set on a dark table as the variant asks.
bool Prepare(const std::string& path, const std::string& variant, imaging::TImageData& page) {
  if (!imaging::LoadImageFile(path, page)) return false;
  imaging::ConvertImageFormat(page, imaging::fmtGray8);
  if (variant == "dark") {
    // Old paper: every level pressed into 40..180 with the ink kept dark.
    for (int32_t k = 0; k < page.Size; ++k)
      page.Bits()[k] = static_cast<uint8_t>(40 + page.Bits()[k] * 140 / 255);
  } else if (variant == "frame") {
    const int32_t border = std::max(8, std::min(page.Width, page.Height) / 25);
    imaging::TImageData framed;
    imaging::NewImageData(page.Width + 2 * border, page.Height + 2 * border, imaging::fmtGray8,
                          framed);
    std::memset(framed.Bits(), 30, static_cast<size_t>(framed.Size));
    for (int32_t y = 0; y < page.Height; ++y)
      std::memcpy(framed.Bits() + static_cast<int64_t>(y + border) * framed.Width + border,
                  page.Bits() + static_cast<int64_t>(y) * page.Width,
                  static_cast<size_t>(page.Width));
    page = std::move(framed);
  }
  return true;
}

struct TSummary {
  std::vector<double> Errors;
  std::vector<bool> Beyond;  // the turned copy lies beyond the default maximum angle
  double Ms = 0;
  void Print(const char* name) const {
    if (Errors.empty()) return;
    double sum = 0, worst = 0, sumIn = 0;
    int within = 0, withinIn = 0, in = 0;
    for (size_t k = 0; k < Errors.size(); ++k) {
      const double e = Errors[k];
      sum += e;
      worst = std::max(worst, e);
      within += e <= 0.1 + 1e-9;
      if (Beyond[k]) continue;
      ++in;
      sumIn += e;
      withinIn += e <= 0.1 + 1e-9;
    }
    std::printf(
        "%-9s mean %.3f  within 0.1: %5.1f %%  (all %zu turns: %.3f, %5.1f %%, worst %.2f)  "
        "%.0f ms per detection\n",
        name, sumIn / in, 100.0 * withinIn / in, Errors.size(), sum / Errors.size(),
        100.0 * within / Errors.size(), worst, Ms / (Errors.size() + Errors.size() / 4));
  }
};

double Rounded(double e) {
  return std::round(e * 100) / 100;
}

const char* const TimedPages[] = {"lept_feyn.tif", "tess_8071_093.3B.tif", "tess_8087_054.3B.tif",
                                  "ocrmypdf_typewriter.png", "kraken_170025120000003_0074.jpg"};

// Processor milliseconds of reading, deskewing and writing the page.
double PageTime(const std::filesystem::path& path, bool precise) {
  const std::clock_t start = std::clock();
  imaging::TImageData page;
  if (!imaging::LoadImageFile(path.string(), page)) return 0;
  deskew::TDeskewParams params;
  params.Precise = precise;
  deskew::TDeskewResult result = deskew::DeskewPage(page, params);
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "bench_precise.png";
  imaging::SaveImageFile(out.string(), result.Image);
  const std::clock_t stop = std::clock();
  std::filesystem::remove(out);
  return 1000.0 * static_cast<double>(stop - start) / CLOCKS_PER_SEC;
}

int TimePages(const std::filesystem::path& folder) {
  constexpr int Runs = 7;
  double totals[2] = {0, 0};
  std::printf("%-34s %10s %10s %7s\n", "page (ms, median of 7)", "default", "precise", "added");
  for (const char* name : TimedPages) {
    const std::filesystem::path path = folder / name;
    std::vector<double> times[2];
    for (int run = 0; run < Runs; ++run)
      for (int precise = 0; precise < 2; ++precise)
        times[precise].push_back(PageTime(path, precise != 0));
    double medians[2];
    for (int k = 0; k < 2; ++k) {
      std::sort(times[k].begin(), times[k].end());
      medians[k] = times[k][Runs / 2];
      totals[k] += medians[k];
    }
    if (medians[0] <= 0) {
      std::fprintf(stderr, "%s: cannot read it\n", path.string().c_str());
      return 1;
    }
    std::printf("%-34s %10.0f %10.0f %6.1f %%\n", name, medians[0], medians[1],
                100 * (medians[1] / medians[0] - 1));
  }
  std::printf("%-34s %10.0f %10.0f %6.1f %%\n", "all five", totals[0], totals[1],
              100 * (totals[1] / totals[0] - 1));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--time") == 0) {
    imaging::InitImageFiles();
    return TimePages(argc > 2
                         ? std::filesystem::path(argv[2])
                         : std::filesystem::path(VARN_SOURCE_DIR) / ".." / "shared" / "realscans");
  }
  const std::filesystem::path folder =
      argc > 1 ? argv[1] : std::filesystem::path(VARN_SOURCE_DIR) / ".." / "shared" / "realscans";
  const std::string variant = argc > 2 ? argv[2] : "plain";
  imaging::InitImageFiles();
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() != ".md" &&
        entry.path().filename() != "SHA256SUMS")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no pages in %s\n", folder.string().c_str());
    return 1;
  }
  std::printf("%-34s %8s  errors at -7.3 -2.1 +3.4 +8.6 (default | precise)\n", "page", "angle");
  TSummary normal, precise;
  int worse = 0;  // turns outside 0.1 degree with --precise and worse than without
  for (const auto& file : files) {
    imaging::TImageData page;
    if (!Prepare(file.string(), variant, page)) continue;
    const TMeasure base = Measure(page, false), basePrecise = Measure(page, true);
    normal.Ms += base.Ms;
    precise.Ms += basePrecise.Ms;
    std::printf("%-34s %8.3f ", file.filename().string().c_str(), base.Angle);
    std::string fine;
    for (double turn : Turns) {
      imaging::TImageData turned;
      imaging::CopyImageData(page, turned);
      imaging::RotateSmoothly(turned, static_cast<float>(turn), White);
      // A counter-clockwise turn by t makes lines rise: the detector's sign
      // is the other way round.
      const TMeasure a = Measure(turned, false), b = Measure(turned, true);
      const double e1 = Rounded(std::fabs(a.Angle - base.Angle + turn));
      const double e2 = Rounded(std::fabs(b.Angle - basePrecise.Angle + turn));
      normal.Errors.push_back(e1);
      precise.Errors.push_back(e2);
      const bool beyond = std::fabs(base.Angle - turn) > deskew::TDeskewParams().MaxAngle;
      normal.Beyond.push_back(beyond);
      precise.Beyond.push_back(beyond);
      worse += !beyond && e2 > 0.1 + 1e-9 && e2 > e1 + 1e-9;
      normal.Ms += a.Ms;
      precise.Ms += b.Ms;
      std::printf(" %5.2f", e1);
      char text[16];
      std::snprintf(text, sizeof text, " %5.2f%s", e2,
                    e2 > 0.1 + 1e-9 && e2 > e1 + 1e-9 ? "!" : "");
      fine += text;
    }
    std::printf("  |%s\n", fine.c_str());
  }
  std::printf("variant %s, %zu pages\n", variant.c_str(), normal.Errors.size() / 4);
  std::printf("turns beyond the default maximum angle are left out of the first figures\n");
  normal.Print("default");
  precise.Print("precise");
  std::printf("turns outside 0.1 degree with --precise and worse than without: %d\n", worse);
  return 0;
}
