// The PDF path beside the image-file path through the console program: ten
// A4 pages at 300 dpi (five grey JPEG scans, five 1-bit scans) deskewed from
// one scanned PDF into a PDF, and the same pages as JPG and G4 TIF files
// into files of their own formats. One worker, median of 3 runs; the target
// is the PDF path within 1.2 x the time of the image files.
//
//   bench_pdf FOLDER [RUNS] [--cli PATH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ProgramRun.h"
#include "document/PdfWriter.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t Width = 2480, Height = 3508;
constexpr int PageCount = 10;
constexpr double PixelUm = 25400.0 / 300;

#ifdef VARN_CLI_PATH
const char* const DefaultCli = VARN_CLI_PATH;
#else
const char* const DefaultCli = "varndeskew-cli";
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_pdf FOLDER [RUNS] [--cli PATH]\n");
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
  const fs::path jpgs = folder / "jpg", tifs = folder / "tif", pdfs = folder / "pdf";
  for (const fs::path& f : {jpgs, tifs, pdfs}) fs::create_directories(f);
  imaging::TDynImageDataArray pages;
  std::vector<document::TPdfPage> pdfPages;
  for (int k = 0; k < PageCount; ++k) {
    const std::vector<uint8_t> grey = bench::MakeTextPage(Width, Height, -2.0 + 0.4 * k);
    imaging::TImageData page;
    if (!imaging::NewImageData(Width, Height, imaging::fmtGray8, page)) return 1;
    std::copy(grey.begin(), grey.end(), page.Bits());
    const bool jpeg = k % 2 == 0;
    if (!jpeg && !imaging::ConvertImageFormat(page, imaging::fmtBinary)) return 1;
    char name[32];
    std::snprintf(name, sizeof name, "p%02d.%s", k + 1, jpeg ? "jpg" : "tif");
    if (!imaging::SaveImageFile(((jpeg ? jpgs : tifs) / name).string(), page)) return 1;
    pages.push_back(std::move(page));
  }
  for (int k = 0; k < PageCount; ++k)
    pdfPages.push_back({&pages[k], -1, PixelUm, PixelUm, k % 2 == 0});
  document::WritePdf((pdfs / "scans.pdf").string(), "", pdfPages);
  pages.clear();

  std::vector<double> pdfSeconds, imageSeconds, pdfCpu, imageCpu;
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(folder / "out");
    const bench::TProgramRun pdf =
        bench::RunProgram(cli, {"-j", "1", "-f", "pdf", "-o", (folder / "out/pdf").string(),
                                (pdfs / "scans.pdf").string()});
    const bench::TProgramRun jpg = bench::RunProgram(
        cli,
        {"-j", "1", "-f", "jpg", "-o", (folder / "out/jpg").string(), (jpgs / "*.jpg").string()});
    const bench::TProgramRun tif = bench::RunProgram(
        cli,
        {"-j", "1", "-f", "tif", "-o", (folder / "out/tif").string(), (tifs / "*.tif").string()});
    if (pdf.Status != 0 || jpg.Status != 0 || tif.Status != 0) {
      std::fprintf(stderr, "the console program failed\n");
      return 1;
    }
    pdfSeconds.push_back(pdf.Seconds);
    imageSeconds.push_back(jpg.Seconds + tif.Seconds);
    pdfCpu.push_back(pdf.CpuSeconds);
    imageCpu.push_back(jpg.CpuSeconds + tif.CpuSeconds);
  }
  const double pdf = bench::Median(pdfSeconds), images = bench::Median(imageSeconds);
  const double cpuPdf = bench::Median(pdfCpu), cpuImages = bench::Median(imageCpu);
  std::printf("%d A4 pages at 300 dpi (5 JPEG, 5 1-bit), one worker, median of %d\n", PageCount,
              runs);
  std::printf("PDF in, PDF out:    %6.2f s  %5.2f pages/s  (CPU %5.2f s)\n", pdf, PageCount / pdf,
              cpuPdf);
  std::printf("JPG and TIF files:  %6.2f s  %5.2f pages/s  (CPU %5.2f s)\n", images,
              PageCount / images, cpuImages);
  // On a busy machine the wall times wait for processors; CPU time does not.
  std::printf("PDF / image files:  %.2f x wall, %.2f x CPU (target at most 1.2 x)\n", pdf / images,
              cpuPdf / cpuImages);
  return 0;
}
