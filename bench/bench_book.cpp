// A scanned book through the console program: one 300-dpi grey A4 page
// (2480 x 3508, a JPEG scan) repeated into a PDF of 30, 100 and 300 pages,
// and the same page 1-bit into a G4 TIFF of as many. Wall time and peak
// resident memory, median of RUNS, for -j 1 -f pdf, -j 2 -f pdf, -n and
// the TIFF -f tif; then two workers on one 60-page document against one,
// and the 60 pages as one document against 60 files of their own.
// Targets: -j 1 -f pdf at most 250 MB, -j 2 -f pdf 400 MB, -n and the
// TIFF 150 MB at any page count; 1.8 x with two workers; the document
// within 5 % of the files' pages per second.
//
//   bench_book FOLDER [RUNS] [--cli PATH] [--pages 30,100,300] [--books-only]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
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
constexpr double PixelUm = 25400.0 / 300;

#ifdef VARN_CLI_PATH
const char* const DefaultCli = VARN_CLI_PATH;
#else
const char* const DefaultCli = "varndeskew-cli";
#endif

struct TFigure {
  double Seconds = 0;
  double Mb = 0;
  double CpuSeconds = 0;
};

// Median wall time and peak memory of runs of the program; the output
// folder is emptied before each.
TFigure Measure(const std::string& cli, const std::vector<std::string>& args, const fs::path& out,
                int runs) {
  std::vector<double> seconds, mb, cpu;
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(out);
    const bench::TProgramRun run = bench::RunProgram(cli, args);
    if (run.Status != 0) {
      std::fprintf(stderr, "the console program failed (%d)\n", run.Status);
      std::exit(1);
    }
    seconds.push_back(run.Seconds);
    mb.push_back(run.PeakKb / 1024.0);
    cpu.push_back(run.CpuSeconds);
  }
  return {bench::Median(seconds), bench::Median(mb), bench::Median(cpu)};
}

// The page as its grey scan (a JPEG) and 1-bit.
void MakePages(imaging::TImageData& grey, imaging::TImageData& bilevel) {
  const std::vector<uint8_t> pixels = bench::MakeTextPage(Width, Height, 1.2);
  if (!imaging::NewImageData(Width, Height, imaging::fmtGray8, grey)) std::exit(1);
  std::copy(pixels.begin(), pixels.end(), grey.Bits());
  if (!imaging::CopyImageData(grey, bilevel) ||
      !imaging::ConvertImageFormat(bilevel, imaging::fmtBinary))
    std::exit(1);
}

void WriteBook(const fs::path& pdf, const fs::path& tif, int pages, const imaging::TImageData& grey,
               const imaging::TImageData& bilevel) {
  document::TPdfPageWriter book(pdf.string(), nullptr);
  for (int p = 0; p < pages; ++p) book.AddPage({&grey, -1, PixelUm, PixelUm, true});
  book.Finish();
  std::unique_ptr<imaging::TPageWriter> g4 =
      imaging::FindFormatByExtension("tif")->CreatePageWriter(tif.string(), pages, {});
  for (int p = 0; p < pages; ++p) g4->WritePage(bilevel, {}, p);
  g4->Finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_book FOLDER [RUNS] [--cli PATH] [--pages 30,100,300]\n");
    return 2;
  }
  const fs::path folder = argv[1];
  int runs = 3;
  std::string cli = DefaultCli;
  std::vector<int> counts = {30, 100, 300};
  bool booksOnly = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cli" && i + 1 < argc) {
      cli = argv[++i];
    } else if (arg == "--books-only") {
      booksOnly = true;
    } else if (arg == "--pages" && i + 1 < argc) {
      counts.clear();
      std::stringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');) counts.push_back(std::atoi(n.c_str()));
    } else {
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  imaging::InitImageFiles();
  fs::create_directories(folder);
  imaging::TImageData grey, bilevel;
  MakePages(grey, bilevel);
  const fs::path out = folder / "out";

  std::printf("A4 pages at 300 dpi, one page repeated; median of %d\n", runs);
  // Wall seconds, CPU seconds of the child in brackets, and peak memory.
  std::printf("%6s | %-24s | %-24s | %-24s | %-24s\n", "pages", "-j 1 -f pdf", "-j 2 -f pdf", "-n",
              "G4 TIFF -f tif");
  for (int pages : counts) {
    const fs::path pdf = folder / ("book" + std::to_string(pages) + ".pdf");
    const fs::path tif = folder / ("book" + std::to_string(pages) + ".tif");
    WriteBook(pdf, tif, pages, grey, bilevel);
    const std::string o = out.string();
    const TFigure one = Measure(cli, {"-j", "1", "-f", "pdf", "-o", o, pdf.string()}, out, runs);
    const TFigure two = Measure(cli, {"-j", "2", "-f", "pdf", "-o", o, pdf.string()}, out, runs);
    const TFigure measure = Measure(cli, {"-j", "1", "-n", pdf.string()}, out, runs);
    const TFigure g4 = Measure(cli, {"-j", "1", "-f", "tif", "-o", o, tif.string()}, out, runs);
    const auto cell = [](const TFigure& f) {
      char text[64];
      std::snprintf(text, sizeof text, "%6.1f s (%6.1f) %5.0f MB", f.Seconds, f.CpuSeconds, f.Mb);
      return std::string(text);
    };
    std::printf("%6d | %s | %s | %s | %s\n", pages, cell(one).c_str(), cell(two).c_str(),
                cell(measure).c_str(), cell(g4).c_str());
    fs::remove(pdf);
    fs::remove(tif);
  }

  if (booksOnly) {
    fs::remove_all(folder);
    return 0;
  }
  // One 60-page document on one and two workers, and as 60 files. On a busy
  // machine the workers wait for processors: CPU time shows they worked.
  constexpr int Pages = 60;
  const fs::path pdf = folder / "book60.pdf", tif = folder / "book60.tif";
  WriteBook(pdf, tif, Pages, grey, bilevel);
  const fs::path files = folder / "files";
  fs::create_directories(files);
  for (int p = 0; p < Pages; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "p%03d.jpg", p + 1);
    if (!imaging::SaveImageFile((files / name).string(), grey)) return 1;
  }
  const std::string o = out.string();
  const TFigure one = Measure(cli, {"-j", "1", "-f", "jpg", "-o", o, pdf.string()}, out, runs);
  const TFigure two = Measure(cli, {"-j", "2", "-f", "jpg", "-o", o, pdf.string()}, out, runs);
  const TFigure apart =
      Measure(cli, {"-j", "1", "-f", "jpg", "-o", o, (files / "*.jpg").string()}, out, runs);
  std::printf(
      "60 pages -f jpg: one document, 1 worker %.2f s (CPU %.2f s, %.2f pages/s), "
      "2 workers %.2f s (CPU %.2f s; %.2f x, target 1.8 x)\n",
      one.Seconds, one.CpuSeconds, Pages / one.Seconds, two.Seconds, two.CpuSeconds,
      one.Seconds / two.Seconds);
  std::printf(
      "60 pages -f jpg: 60 files, 1 worker %.2f s (CPU %.2f s, %.2f pages/s); the "
      "document %+.1f %% pages/s\n",
      apart.Seconds, apart.CpuSeconds, Pages / apart.Seconds,
      100.0 * (apart.Seconds / one.Seconds - 1));
  fs::remove_all(folder);
  return 0;
}
