// Throughput and peak memory of the console program over a batch with one
// worker and with two, side by side: 24 A4 pages at 300 dpi (grey PNG,
// colour PNG, colour JPEG), written by this program, median of 3 runs.
// Then the listing and scheduling of an archive: a tree of 2 000 tiny grey
// pages in 40 folders, run recursively with two workers, and run again
// with --skip-existing over the finished tree.
//
//   bench_batch FOLDER [RUNS] [--cli PATH] [--tree-only]
//
// Peak memory is the child's maximal resident set (wait4); wall time is
// what a user waits for, so run it on a quiet machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ProgramRun.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t Width = 2480, Height = 3508;
constexpr int PageCount = 24;
constexpr int TreeFolders = 40, TreePagesPerFolder = 50, TreeSide = 64;

#ifdef VARN_CLI_PATH
const char* const DefaultCli = VARN_CLI_PATH;
#else
const char* const DefaultCli = "varndeskew-cli";
#endif

// The grey page, or the same page on cream paper with dark blue ink.
bool WritePage(const std::string& path, bool colour, const std::vector<uint8_t>& grey) {
  imaging::TImageData image;
  if (!imaging::NewImageData(Width, Height, colour ? imaging::fmtR8G8B8 : imaging::fmtGray8, image))
    return false;
  for (size_t i = 0; i < grey.size(); ++i) {
    const int g = grey[i];
    if (!colour) {
      image.Bits()[i] = static_cast<uint8_t>(g);
      continue;
    }
    image.Bits()[i * 3 + 0] = static_cast<uint8_t>(g * 200 / 255 + 20);
    image.Bits()[i * 3 + 1] = static_cast<uint8_t>(g * 230 / 255);
    image.Bits()[i * 3 + 2] = static_cast<uint8_t>(g * 245 / 255);
  }
  return imaging::SaveImageFile(path, image);
}

bench::TProgramRun RunCli(const std::string& cli, int workers, const std::string& in,
                          const std::string& out) {
  return bench::RunProgram(cli, {"-j", std::to_string(workers), "-o", out, in + "/*"});
}

// The archive tree: listing, the order of the workers and the checks per
// file dominate, not the pixels.
int BenchTree(const fs::path& folder, const std::string& cli, int runs) {
  const fs::path tree = folder / "tree";
  std::vector<uint8_t> grey(TreeSide * TreeSide);
  int files = 0;
  for (int f = 0; f < TreeFolders; ++f)
    for (int p = 0; p < TreePagesPerFolder; ++p, ++files) {
      const fs::path path =
          tree / ("f" + std::to_string(100 + f)) / ("p" + std::to_string(100 + p) + ".png");
      if (fs::exists(path)) continue;
      fs::create_directories(path.parent_path());
      imaging::TImageData image;
      if (!imaging::NewImageData(TreeSide, TreeSide, imaging::fmtGray8, image, 0xFFFFFFFF))
        return 1;
      // A dark bar that falls by one row: a page with something to find.
      for (int x = 8; x < TreeSide - 8; ++x)
        for (int y = 30; y < 34; ++y) image.Bits()[(y + x / 40) * TreeSide + x] = 20;
      if (!imaging::SaveImageFile(path.string(), image)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  const std::string out = (folder / "tree-out").string();
  std::vector<double> full, skip;
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(out);
    const bench::TProgramRun a =
        bench::RunProgram(cli, {"-j", "2", "-r", "-o", out, tree.string()});
    const bench::TProgramRun b =
        bench::RunProgram(cli, {"-j", "2", "-r", "--skip-existing", "-o", out, tree.string()});
    if (a.Status != 0 || b.Status != 0) {
      std::fprintf(stderr, "the console program failed over the tree (%d, %d)\n", a.Status,
                   b.Status);
      return 1;
    }
    full.push_back(a.Seconds);
    skip.push_back(b.Seconds);
  }
  std::printf("tree of %d %d x %d grey pages in %d folders, -j 2 -r, median of %d:\n", files,
              TreeSide, TreeSide, TreeFolders, runs);
  std::printf("  whole run          %6.2f s  %7.0f files/s\n", bench::Median(full),
              files / bench::Median(full));
  std::printf("  --skip-existing    %6.2f s  %7.0f files/s (every output up to date)\n",
              bench::Median(skip), files / bench::Median(skip));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_batch FOLDER [RUNS] [--cli PATH] [--tree-only]\n");
    return 2;
  }
  const fs::path folder = argv[1];
  int runs = 3;
  std::string cli = DefaultCli;
  bool treeOnly = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cli" && i + 1 < argc)
      cli = argv[++i];
    else if (arg == "--tree-only")
      treeOnly = true;
    else
      runs = std::max(1, std::atoi(argv[i]));
  }
  imaging::InitImageFiles();
  if (treeOnly) return BenchTree(folder, cli, runs);
  const fs::path in = folder / "pages";
  fs::create_directories(in);
  const char* kinds[] = {"grey.png", "colour.png", "colour.jpg"};
  for (int k = 0; k < PageCount; ++k) {
    const std::string name = std::string("p") + std::to_string(100 + k) + "-" + kinds[k % 3];
    const fs::path path = in / name;
    if (fs::exists(path)) continue;
    const std::vector<uint8_t> grey = bench::MakeTextPage(Width, Height, -3.0 + 0.25 * k);
    if (!WritePage(path.string(), k % 3 != 0, grey)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }

  const double greyMb = static_cast<double>(Width) * Height / 1e6;
  std::printf("%d pages of %d x %d (grey %.1f MB, colour %.1f MB raw), median of %d\n", PageCount,
              Width, Height, greyMb, 3 * greyMb, runs);
  double rate[2] = {0, 0};
  long peak[2] = {0, 0};
  for (int w = 1; w <= 2; ++w) {
    std::vector<double> seconds;
    std::vector<long> peaks;
    for (int r = 0; r < runs; ++r) {
      const fs::path out = folder / ("out" + std::to_string(w));
      fs::remove_all(out);
      const bench::TProgramRun f = RunCli(cli, w, in.string(), out.string());
      if (f.Status != 0) {
        std::fprintf(stderr, "the console program failed (%d)\n", f.Status);
        return 1;
      }
      seconds.push_back(f.Seconds);
      peaks.push_back(f.PeakKb);
    }
    const double s = bench::Median(seconds);
    rate[w - 1] = PageCount / s;
    peak[w - 1] = bench::Median(peaks);
    std::printf("%d worker%s: %6.2f s  %5.2f pages/s  peak %6.1f MB (%.1f x a grey page)\n", w,
                w == 1 ? " " : "s", s, rate[w - 1], peak[w - 1] / 1024.0,
                peak[w - 1] / 1024.0 / greyMb);
  }
  std::printf("throughput 2 / 1 workers: %.2f x   peak memory 2 / 1 workers: %.2f x\n",
              rate[1] / rate[0], static_cast<double>(peak[1]) / peak[0]);
  return BenchTree(folder, cli, runs);
}
