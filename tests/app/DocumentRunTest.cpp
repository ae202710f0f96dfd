// Documents of many pages through the built console program: the same
// bytes whatever the number of workers and on every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "document/PdfWriter.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/PageFiles.h"
#include "support/SkewedPage.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int DocumentPages = 40;

// Page p of the test documents: 1-bit text, each page its own slope.
imaging::TImageData DocumentPage(int p) {
  imaging::TImageData page;
  EXPECT_TRUE(testing_support::MakeSkewedPage(
      page, testing_support::BilevelTextPage(0.01 * ((p % 9) - 4))));
  return page;
}

// A 40-page G4 TIFF and a 40-page PDF of the same pages (every third one
// grey, stored as JPEG).
void WriteDocuments(const fs::path& folder) {
  imaging::TDynImageDataArray pages;
  for (int p = 0; p < DocumentPages; ++p) pages.push_back(DocumentPage(p));
  ASSERT_TRUE(
      imaging::FindFormatByExtension("tif")->SaveToFile((folder / "scan.tif").string(), pages));
  std::vector<document::TPdfPage> pdfPages;
  for (int p = 0; p < DocumentPages; ++p) {
    if (p % 3 == 0) {
      ASSERT_TRUE(imaging::ConvertImageFormat(pages[p], imaging::fmtGray8));
    }
    pdfPages.push_back({&pages[p], -1, 25400.0 / 150, 25400.0 / 150, p % 3 == 0});
  }
  document::WritePdf((folder / "book.pdf").string(), "", pdfPages);
}

class DocumentRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imaging::InitImageFiles();
    In = Dir.Path() / "in";
    fs::create_directory(In);
  }
  testing_support::TempDir Dir;
  fs::path In;
};

TEST_F(DocumentRunTest, SameBytesAtAnyWorkerCountAndOnEveryRun) {
  WriteDocuments(In);
  for (const char* format : {"pdf", "tif", "png"}) {
    SCOPED_TRACE(format);
    // Two runs with one worker, one with three.
    std::vector<fs::path> outs;
    std::vector<std::string> lines;
    for (const char* workers : {"1", "3", "1"}) {
      outs.push_back(Dir.Path() / (std::string(format) + std::to_string(outs.size())));
      const TProgramResult r = RunProgram(
          {"-j", workers, "-f", format, "-o", outs.back().string(), (In / "*").string()});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      lines.push_back(r.out);
    }
    EXPECT_EQ(lines[1], lines[0]);
    const std::vector<std::string> names = testing_support::FolderNames(outs[0]);
    // Page files: a page per file of each document, else a file per document.
    EXPECT_EQ(names.size(), std::string(format) == "png" ? 2u * DocumentPages : 2u);
    for (size_t run = 1; run < outs.size(); ++run) {
      EXPECT_EQ(testing_support::FolderNames(outs[run]), names);
      for (const std::string& name : names)
        EXPECT_EQ(testing_support::ReadBytes(outs[run] / name),
                  testing_support::ReadBytes(outs[0] / name))
            << name << " of run " << run;
    }
  }
}

}  // namespace
