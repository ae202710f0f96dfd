// Throughput and peak memory of the console program over a batch with one
// worker and with two, side by side: 24 A4 pages at 300 dpi (grey PNG,
// colour PNG, colour JPEG), written by this program, median of 3 runs.
//
//   bench_batch FOLDER [RUNS] [--cli PATH]
//
// Peak memory is the child's maximal resident set (wait4); wall time is
// what a user waits for, so run it on a quiet machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t Width = 2480, Height = 3508;
constexpr int PageCount = 24;

#ifdef VARN_CLI_PATH
const char* const DefaultCli = VARN_CLI_PATH;
#else
const char* const DefaultCli = "varndeskew-cli";
#endif

// The grey page, or the same page on cream paper with dark blue ink.
bool WritePage(const std::string& path, bool colour, const std::vector<uint8_t>& grey) {
  imaging::TImageData image;
  imaging::ImageGuard guard(image);
  if (!imaging::NewImageData(Width, Height, colour ? imaging::fmtR8G8B8 : imaging::fmtGray8, image))
    return false;
  for (size_t i = 0; i < grey.size(); ++i) {
    const int g = grey[i];
    if (!colour) {
      image.Bits[i] = static_cast<uint8_t>(g);
      continue;
    }
    image.Bits[i * 3 + 0] = static_cast<uint8_t>(g * 200 / 255 + 20);
    image.Bits[i * 3 + 1] = static_cast<uint8_t>(g * 230 / 255);
    image.Bits[i * 3 + 2] = static_cast<uint8_t>(g * 245 / 255);
  }
  return imaging::SaveImageFile(path, image);
}

struct TRunFigures {
  double Seconds = 0;
  long PeakKb = 0;
  int Status = -1;
};

TRunFigures RunCli(const std::string& cli, int workers, const std::string& in,
                   const std::string& out) {
  TRunFigures figures;
  // The child must not repeat what is still buffered here.
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string jobs = std::to_string(workers);
    const std::string pattern = in + "/*";
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    execl(cli.c_str(), cli.c_str(), "-j", jobs.c_str(), "-o", out.c_str(), pattern.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  figures.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.PeakKb = usage.ru_maxrss;
  figures.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return figures;
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_batch FOLDER [RUNS] [--cli PATH]\n");
    return 2;
  }
  const fs::path folder = argv[1];
  int runs = 3;
  std::string cli = DefaultCli;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cli" && i + 1 < argc)
      cli = argv[++i];
    else
      runs = std::max(1, std::atoi(argv[i]));
  }
  imaging::InitImageFiles();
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
      const TRunFigures f = RunCli(cli, w, in.string(), out.string());
      if (f.Status != 0) {
        std::fprintf(stderr, "the console program failed (%d)\n", f.Status);
        return 1;
      }
      seconds.push_back(f.Seconds);
      peaks.push_back(f.PeakKb);
    }
    const double s = Median(seconds);
    rate[w - 1] = PageCount / s;
    peak[w - 1] = Median(peaks);
    std::printf("%d worker%s: %6.2f s  %5.2f pages/s  peak %6.1f MB (%.1f x a grey page)\n", w,
                w == 1 ? " " : "s", s, rate[w - 1], peak[w - 1] / 1024.0,
                peak[w - 1] / 1024.0 / greyMb);
  }
  std::printf("throughput 2 / 1 workers: %.2f x   peak memory 2 / 1 workers: %.2f x\n",
              rate[1] / rate[0], static_cast<double>(peak[1]) / peak[0]);
  return 0;
}
