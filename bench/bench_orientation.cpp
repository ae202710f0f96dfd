// The orientation detector on real pages at the four quarter turns: the
// turn found against the one expected, its confidence and the time it took;
// then the time of a 300-dpi page's whole deskew with and without --orient
// (upright, on its side, upside down), on a synthetic page and on six real
// 300-dpi pages of the first folder.
// Usage: bench_orientation [FOLDER ...] (default ../shared/realscans).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/Deskew.h"
#include "engine/Orientation.h"
#include "engine/SkewDetection.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/QuarterTurn.h"
#include "imaging/files/Registry.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Every image of the folders, sorted by name.
std::vector<std::filesystem::path> ListPages(const std::vector<std::string>& folders) {
  std::vector<std::filesystem::path> pages;
  for (const std::string& folder : folders) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".tif" || ext == ".png" || ext == ".jpg") pages.push_back(entry.path());
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

void MeasurePage(const std::filesystem::path& path, int& found, int& total) {
  imaging::TImageData grey;
  if (!imaging::LoadImageFile(path.string(), grey)) {
    std::printf("%-34s cannot be loaded\n", path.filename().c_str());
    return;
  }
  imaging::ConvertImageFormat(grey, imaging::fmtGray8);
  const int32_t threshold = deskew::ComputeOtsuThreshold(grey);
  std::printf("%-34s", path.filename().c_str());
  for (int32_t turn = 0; turn < 4; ++turn) {
    imaging::TImageData turned;
    imaging::CopyImageData(grey, turned);
    imaging::TurnQuarter(turned, turn);
    deskew::TOrientationDetails d;
    const auto start = Clock::now();
    const deskew::TOrientation o =
        deskew::DetectOrientation(threshold, turned.Width, turned.Height, turned.Bits(), &d);
    const double ms = MsSince(start);
    const int32_t expected = (4 - turn) % 4;
    found += o.QuarterTurns == expected;
    ++total;
    std::printf(" | %d:%d%s %.2f r%.2f %+.2f %lld s%.2f c%.2f %+.2f %lld s%.2f %2.0fms", expected,
                o.QuarterTurns, o.QuarterTurns == expected ? " " : "X", o.Confidence, d.RowEnergy,
                d.RowAsymmetry, static_cast<long long>(d.RowLines), d.RowTextShare, d.ColumnEnergy,
                d.ColumnAsymmetry, static_cast<long long>(d.ColumnLines), d.ColumnTextShare, ms);
  }
  std::printf("\n");
}

// Median processor time of a whole deskew of the page turned by the given
// quarter turns, over that many runs. Processor time of this thread's work:
// the machine may be shared, and the deskew of one page runs on one thread.
double MedianDeskewMs(const imaging::TImageData& page, int32_t turns,
                      const deskew::TDeskewParams& params, int runs) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    imaging::TImageData work;
    imaging::CopyImageData(page, work);
    if (turns) imaging::TurnQuarter(work, turns);
    const std::clock_t start = std::clock();
    deskew::TDeskewResult r = deskew::DeskewPage(work, params);
    times.push_back(1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    r.Image.Reset();
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Whole deskew of a synthetic 300-dpi grey page, with and without orient.
void MeasurePipeline() {
  constexpr int32_t Width = 2480, Height = 3508;
  const std::vector<uint8_t> page = bench::MakeTextPage(Width, Height, 2.7);
  for (const imaging::TImageFormat format : {imaging::fmtGray8, imaging::fmtR8G8B8}) {
    imaging::TImageData loaded;
    imaging::NewImageData(Width, Height, imaging::fmtGray8, loaded);
    std::copy(page.begin(), page.end(), loaded.Bits());
    if (format != imaging::fmtGray8) imaging::ConvertImageFormat(loaded, format);
    // Upright without and with the step, then on its side and upside down
    // with it: the page and its working copy are turned as well, and the
    // angle of a page found upside down is measured again.
    for (const int32_t kind : {0, 1, 2, 3}) {
      const bool orient = kind > 0;
      deskew::TDeskewParams params;
      params.Orient = orient;
      const double ms = MedianDeskewMs(loaded, kind >= 2 ? kind - 1 : 0, params, 7);
      std::printf("%s page %d x %d, deskew %s --orient: %8.1f ms processor time (median of 7)\n",
                  imaging::PixelFormatName(format).c_str(), Width, Height,
                  kind == 0   ? "upright, without"
                  : kind == 1 ? "upright, with   "
                  : kind == 2 ? "on its side, with"
                              : "upside down, with",
                  ms);
    }
  }
}

// Whole deskew of 300-dpi real pages with --min-confidence 0.15, as found,
// with and without the step, and with it on the page turned by 90 and 180.
void MeasureRealPages(const std::string& folder) {
  const char* names[] = {"lept_feyn.tif",       "tess_8087_054.3B.tif",
                         "lept_scots-frag.tif", "ocrmypdf_epson.png",
                         "ocrmypdf_linn.png",   "kraken_170025120000003_0074.jpg"};
  double sums[4] = {0, 0, 0, 0};
  int pages = 0;
  for (const char* name : names) {
    imaging::TImageData loaded;
    if (!imaging::LoadImageFile(folder + "/" + name, loaded)) continue;
    ++pages;
    for (int32_t kind = 0; kind < 4; ++kind) {
      deskew::TDeskewParams params;
      params.Orient = kind > 0;
      params.MinConfidence = deskew::RecommendedMinOrientationConfidence;
      sums[kind] += MedianDeskewMs(loaded, kind >= 2 ? kind - 1 : 0, params, 5);
    }
  }
  if (pages == 0) return;
  std::printf(
      "%d real 300-dpi pages, mean deskew per page (processor time, median of 5): "
      "without --orient %.1f ms; with it: upright %.1f ms, turned 90 %.1f ms, "
      "turned 180 %.1f ms\n",
      pages, sums[0] / pages, sums[1] / pages, sums[2] / pages, sums[3] / pages);
}

}  // namespace

int main(int argc, char** argv) {
  imaging::InitImageFiles();
  std::vector<std::string> folders;
  for (int k = 1; k < argc; ++k) folders.emplace_back(argv[k]);
  if (folders.empty()) folders.emplace_back("../shared/realscans");
  int found = 0, total = 0;
  std::printf(
      "page | expected:found confidence, rows: energy asymmetry lines text-share, columns: the "
      "same, time; "
      "per turn\n");
  for (const auto& path : ListPages(folders)) MeasurePage(path, found, total);
  std::printf("turns found: %d of %d\n", found, total);
  if (std::getenv("BENCH_NO_PIPELINE") == nullptr) {
    MeasurePipeline();
    MeasureRealPages(folders.front());
  }
  return 0;
}
