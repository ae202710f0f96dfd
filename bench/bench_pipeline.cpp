// Time per page of the whole road of one file, split into its steps: load,
// detect (grey copy, Otsu, Hough), rotate and save, on 2480 x 3508 pages
// written by this program as grey PNG, colour PNG and colour JPEG.
//
//   bench_pipeline FOLDER [RUNS]
//
// The pages stay in FOLDER for bench_pipeline.sh, which runs the console
// program and the peers over them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/Settings.h"
#include "engine/SkewDetection.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/Rotation.h"
#include "imaging/files/ImageFileFormat.h"

namespace {

constexpr int32_t Width = 2480, Height = 3508;  // A4 at 300 dpi
constexpr double TrueAngle = 3.2;

struct PageKind {
  const char* name;
  bool colour;
};

// The grey page, or the same page on cream paper with dark blue ink.
bool WritePage(const std::string& path, bool colour, const std::vector<uint8_t>& grey) {
  imaging::TImageData image;
  imaging::ImageGuard guard(image);
  if (!imaging::NewImageData(Width, Height, colour ? imaging::fmtR8G8B8 : imaging::fmtGray8, image))
    return false;
  const size_t n = grey.size();
  for (size_t i = 0; i < n; ++i) {
    if (!colour) {
      image.Bits[i] = grey[i];
      continue;
    }
    const int g = grey[i];
    image.Bits[i * 3 + 0] = static_cast<uint8_t>(g * 200 / 255 + 20);  // blue
    image.Bits[i * 3 + 1] = static_cast<uint8_t>(g * 230 / 255);       // green
    image.Bits[i * 3 + 2] = static_cast<uint8_t>(g * 245 / 255);       // red
  }
  return imaging::SaveImageFile(path, image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_pipeline FOLDER [RUNS]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::filesystem::create_directories(folder / "ours");
  imaging::InitImageFiles();

  const std::vector<uint8_t> grey = bench::MakeTextPage(Width, Height, TrueAngle);
  const PageKind kinds[] = {
      {"page-grey.png", false}, {"page-colour.png", true}, {"page-colour.jpg", true}};
  std::printf("pages %d x %d, lines descending by %.2f degrees, median of %d runs (ms)\n", Width,
              Height, TrueAngle, runs);
  std::printf("%-16s %8s %8s %8s %8s %8s %12s %8s\n", "page", "load", "detect", "rotate", "save",
              "total", "detect+rot %", "angle");
  for (const PageKind& kind : kinds) {
    const std::string input = (folder / kind.name).string();
    const std::string output = (folder / "ours" / kind.name).string();
    if (!WritePage(input, kind.colour, grey)) {
      std::fprintf(stderr, "cannot write %s\n", input.c_str());
      return 1;
    }
    imaging::TImageData loaded, work, rotated;
    imaging::ImageGuard g1(loaded), g2(work), g3(rotated);
    double angle = 0;
    const double loadMs = bench::MedianMs(runs, [&] { imaging::LoadImageFile(input, loaded); });
    // Detection as the pipeline does it: grey working copy, Otsu, Hough.
    const double detectMs = bench::MedianMs(runs, [&] {
      imaging::CopyImageData(loaded, work);
      imaging::ConvertImageFormat(work, imaging::fmtGray8);
      const int32_t threshold = deskew::ComputeOtsuThreshold(work);
      angle =
          deskew::DetectSkewAngle(deskew::MaxAngle, threshold, work.Width, work.Height, work.Bits);
    });
    const double rotateMs = bench::MedianMs(
        runs, [&] { imaging::RotateByAngle(rotated, static_cast<float>(angle), 0x00FFFFFF); },
        [&] { imaging::CopyImageData(loaded, rotated); });
    const double saveMs = bench::MedianMs(runs, [&] { imaging::SaveImageFile(output, rotated); });
    const double total = loadMs + detectMs + rotateMs + saveMs;
    std::printf("%-16s %8.1f %8.1f %8.1f %8.1f %8.1f %12.1f %8.3f\n", kind.name, loadMs, detectMs,
                rotateMs, saveMs, total, 100.0 * (detectMs + rotateMs) / total, angle);
  }
  return 0;
}
