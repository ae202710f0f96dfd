// Time per page of the whole road of one file, split into its steps: load,
// detect (grey copy, Otsu, Hough), rotate and save, on 2480 x 3508 pages
// written by this program as grey PNG, colour PNG and colour JPEG.
//
//   bench_pipeline FOLDER [RUNS] [--cli PATH] [--lept PATH] [--im PATH]
//
// With the program paths (bench_pipeline.sh passes them) it then runs the
// console program and the two peers over the same pages, one process per
// page, and prints the per-page ratios. Times are CPU time (user + system)
// because the machine is shared and wall time mostly measures the others;
// wall time is printed beside it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/Deskew.h"
#include "engine/SkewDetection.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/Rotation.h"
#include "imaging/files/ImageFileFormat.h"

namespace {

constexpr int32_t Width = 2480, Height = 3508;  // A4 at 300 dpi
constexpr double TrueAngle = 3.2;

// CPU time of this process in milliseconds.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Median CPU milliseconds of runs calls of work; prepare is not timed.
double MedianCpuMs(int runs, const std::function<void()>& work,
                   const std::function<void()>& prepare = {}) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    if (prepare) prepare();
    const double start = ProcessCpuMs();
    work();
    times.push_back(ProcessCpuMs() - start);
  }
  return Median(times);
}

struct ProcessTime {
  double cpuMs = 0, wallMs = 0;
  bool ok = true;
};

// Runs a program with its output thrown away; CPU time from the child's usage.
ProcessTime RunProgram(const std::vector<std::string>& argv) {
  ProcessTime t;
  std::fflush(stdout);  // or the child would print our buffered lines again
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  t.wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  t.cpuMs = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
            usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

ProcessTime MedianRun(int runs, const std::vector<std::string>& argv) {
  std::vector<double> cpu, wall;
  bool ok = true;
  for (int k = 0; k < runs; ++k) {
    const ProcessTime t = RunProgram(argv);
    cpu.push_back(t.cpuMs);
    wall.push_back(t.wallMs);
    ok = ok && t.ok;
  }
  return {Median(cpu), Median(wall), ok};
}

struct PageKind {
  const char* name;
  bool colour;
};

// The grey page, or the same page on cream paper with dark blue ink.
bool WritePage(const std::string& path, bool colour, const std::vector<uint8_t>& grey) {
  imaging::TImageData image;
  if (!imaging::NewImageData(Width, Height, colour ? imaging::fmtR8G8B8 : imaging::fmtGray8, image))
    return false;
  const size_t n = grey.size();
  for (size_t i = 0; i < n; ++i) {
    if (!colour) {
      image.Bits()[i] = grey[i];
      continue;
    }
    const int g = grey[i];
    image.Bits()[i * 3 + 0] = static_cast<uint8_t>(g * 200 / 255 + 20);  // blue
    image.Bits()[i * 3 + 1] = static_cast<uint8_t>(g * 230 / 255);       // green
    image.Bits()[i * 3 + 2] = static_cast<uint8_t>(g * 245 / 255);       // red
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
  int runs = 5;
  std::string cli, lept, im;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cli" && i + 1 < argc)
      cli = argv[++i];
    else if (a == "--lept" && i + 1 < argc)
      lept = argv[++i];
    else if (a == "--im" && i + 1 < argc)
      im = argv[++i];
    else
      runs = std::max(1, std::atoi(a.c_str()));
  }
  std::filesystem::create_directories(folder / "ours");
  imaging::InitImageFiles();

  const std::vector<uint8_t> grey = bench::MakeTextPage(Width, Height, TrueAngle);
  const PageKind kinds[] = {
      {"page-grey.png", false}, {"page-colour.png", true}, {"page-colour.jpg", true}};
  std::printf("pages %d x %d, lines descending by %.2f degrees, median CPU ms of %d runs\n", Width,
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
    double angle = 0;
    const double loadMs = MedianCpuMs(runs, [&] { imaging::LoadImageFile(input, loaded); });
    // Detection as the pipeline does it: grey working copy, Otsu, Hough.
    const double detectMs = MedianCpuMs(runs, [&] {
      imaging::CopyImageData(loaded, work);
      imaging::ConvertImageFormat(work, imaging::fmtGray8);
      const int32_t threshold = deskew::ComputeOtsuThreshold(work);
      angle = deskew::DetectSkewAngle(deskew::TDeskewParams().MaxAngle, threshold, work.Width,
                                      work.Height, work.Bits());
    });
    const double rotateMs = MedianCpuMs(
        runs, [&] { imaging::RotateByAngle(rotated, static_cast<float>(angle), 0x00FFFFFF); },
        [&] { imaging::CopyImageData(loaded, rotated); });
    const double saveMs = MedianCpuMs(runs, [&] { imaging::SaveImageFile(output, rotated); });
    const double total = loadMs + detectMs + rotateMs + saveMs;
    std::printf("%-16s %8.1f %8.1f %8.1f %8.1f %8.1f %12.1f %8.3f\n", kind.name, loadMs, detectMs,
                rotateMs, saveMs, total, 100.0 * (detectMs + rotateMs) / total, angle);
  }
  if (cli.empty()) return 0;

  std::printf("\nWhole program, one process per page: median CPU ms (wall ms) of %d runs\n", runs);
  std::printf("%-16s %16s %16s %16s %10s %8s\n", "page", "ours", "leptonica", "imagemagick",
              "ours/lept", "ours/im");
  std::filesystem::create_directories(folder / "cli");
  std::filesystem::create_directories(folder / "peers");
  for (const PageKind& kind : kinds) {
    const std::string page = (folder / kind.name).string();
    const bool jpeg = std::string(kind.name).ends_with(".jpg");
    const ProcessTime ours =
        MedianRun(runs, {cli, "-f", jpeg ? "JPG" : "PNG", "-o", (folder / "cli").string(), page});
    ProcessTime leptTime, imTime;
    if (!lept.empty())
      leptTime = MedianRun(
          runs,
          {lept, page, (folder / "peers" / ("lept-" + std::string(kind.name) + ".png")).string()});
    if (!im.empty())
      imTime = MedianRun(runs, {im, page, "-deskew", "40%",
                                (folder / "peers" / ("im-" + std::string(kind.name))).string()});
    auto cell = [](const ProcessTime& t) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%7.0f (%6.0f)%s", t.cpuMs, t.wallMs, t.ok ? "" : "!");
      return std::string(buf);
    };
    std::printf("%-16s %16s %16s %16s %10.2f %8.2f\n", kind.name, cell(ours).c_str(),
                cell(leptTime).c_str(), cell(imTime).c_str(),
                leptTime.cpuMs > 0 ? ours.cpuMs / leptTime.cpuMs : 0.0,
                imTime.cpuMs > 0 ? ours.cpuMs / imTime.cpuMs : 0.0);
  }
  std::printf("(! marks a program that failed; ratios below 1.0 mean we are faster)\n");
  return 0;
}
