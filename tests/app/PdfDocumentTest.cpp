// PDF documents through the run: a three-page PDF of sample pages (JPEG,
// 1-bit and Flate pages) and a vector page deskews into a PDF whose turned
// pages carry those codings at their physical size and the pixels of the
// same pages written as PNG, while the vector page, the document
// information and the outline pass through; the third-party skewed scans
// measure as poppler renders them.
#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>

#include "app/BatchRun.h"
#include "app/PageSet.h"
#include "app/RecordingObserver.h"
#include "document/PdfWriter.h"
#include "engine/Deskew.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ReferenceTools.h"
#include "support/SkewedPage.h"
#include "support/TestSupport.h"

namespace {

using namespace imaging;

constexpr double PixelUm150Dpi = 25400.0 / 150;

// The pages of the source: how each is stored and what it holds.
struct TSourcePage {
  const char* Filter;  // the filter its image must come out with
  TImageFormat Format;
  bool Jpeg;
};

const TSourcePage SourcePages[] = {
    {"/DCTDecode", fmtGray8, true},
    {"/CCITTFaxDecode", fmtBinary, false},
    {"/FlateDecode", fmtR8G8B8, false},
};

// A page that is no scan: one line drawn, first or last in the document.
void AddVectorPage(QPDF& pdf, bool first) {
  QPDFObjectHandle vector = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 100] /Resources << >> >>"));
  vector.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "0 0 m 200 100 l S\n"));
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(vector), first);
}

// Writes the three sample pages at 150 dpi, then adds a vector page, a
// title and an outline entry pointing at the first page.
void WriteSource(const std::string& file) {
  TDynImageDataArray images;
  std::vector<document::TPdfPage> pages;
  for (const TSourcePage& s : SourcePages) {
    TImageData page;
    testing_support::TSkewedPage layout = testing_support::BilevelTextPage(0.05);
    layout.Format = s.Format == fmtBinary ? fmtBinary : fmtGray8;
    if (s.Format != fmtBinary) layout.Ink = 40;
    ASSERT_TRUE(testing_support::MakeSkewedPage(page, layout));
    if (s.Format == fmtR8G8B8) {
      ASSERT_TRUE(ConvertImageFormat(page, fmtR8G8B8));
    }
    images.push_back(std::move(page));
  }
  for (size_t i = 0; i < images.size(); ++i)
    pages.push_back({&images[i], -1, PixelUm150Dpi, PixelUm150Dpi, SourcePages[i].Jpeg});
  const std::string plain = file + ".plain.pdf";
  document::WritePdf(plain, "", pages);
  images.clear();

  QPDF pdf;
  pdf.processFile(plain.c_str());
  AddVectorPage(pdf, false);
  QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Scans) >>"));
  pdf.getTrailer().replaceKey("/Info", info);
  QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Count 1 >>"));
  QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (One) >>"));
  QPDFObjectHandle dest = QPDFObjectHandle::newArray();
  dest.appendItem(QPDFPageDocumentHelper(pdf).getAllPages()[0].getObjectHandle());
  dest.appendItem(QPDFObjectHandle::newName("/Fit"));
  item.replaceKey("/Dest", dest);
  item.replaceKey("/Parent", outlines);
  outlines.replaceKey("/First", item);
  outlines.replaceKey("/Last", item);
  pdf.getRoot().replaceKey("/Outlines", outlines);
  QPDFWriter writer(pdf, file.c_str());
  writer.write();
}

std::string ContentOf(QPDFPageObjectHelper page) {
  std::string all;
  for (QPDFObjectHandle& s : page.getPageContents()) {
    const std::shared_ptr<Buffer> data = s.getStreamData(qpdf_dl_generalized);
    all.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return all;
}

app::TBatchJob Job(const std::string& input, const std::string& out, const char* format) {
  app::TBatchJob job;
  job.Patterns = {input};
  job.OutputFolder = out;
  job.OutputFormat = format;
  job.Params.AutoThreshold = true;
  return job;
}

TEST(PdfDocument, RoundTripKeepsCodingsSizesPixelsAndPassThroughPages) {
  InitImageFiles();
  testing_support::TempDir dir;
  const std::string source = dir.File("scans.pdf");
  ASSERT_NO_FATAL_FAILURE(WriteSource(source));

  app_test::TRecordingObserver pdfRun, pngRun;
  ASSERT_EQ(app::RunBatch(Job(source, dir.File("pdf"), "PDF"), pdfRun).Result,
            app::TRunResult::Completed)
      << testing::PrintToString(pdfRun.Failures);
  ASSERT_EQ(app::RunBatch(Job(source, dir.File("png"), "PNG"), pngRun).Result,
            app::TRunResult::Completed);
  // Page 4 is reported and passed over; the scanned pages are turned.
  ASSERT_EQ(pdfRun.Pages.size(), 4u);
  for (int p = 0; p < 3; ++p) EXPECT_FALSE(pdfRun.Pages[p].NotScanned);
  EXPECT_TRUE(pdfRun.Pages[3].NotScanned);
  EXPECT_TRUE(std::filesystem::exists(dir.File("png/scans_p3.PNG")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("png/scans_p4.PNG")));

  const std::string output = dir.File("pdf/scans.pdf");
  QPDF in, out;
  in.processFile(source.c_str());
  out.processFile(output.c_str());
  std::vector<QPDFPageObjectHelper> inPages = QPDFPageDocumentHelper(in).getAllPages();
  std::vector<QPDFPageObjectHelper> outPages = QPDFPageDocumentHelper(out).getAllPages();
  ASSERT_EQ(outPages.size(), 4u);
  EXPECT_EQ(ContentOf(outPages[3]), ContentOf(inPages[3]));
  EXPECT_EQ(out.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Scans");
  QPDFObjectHandle dest = out.getRoot().getKey("/Outlines").getKey("/First").getKey("/Dest");
  EXPECT_EQ(dest.getArrayItem(0).getObjGen(), outPages[0].getObjectHandle().getObjGen());

  TDynImageDataArray pages;
  ASSERT_TRUE(app::LoadPages(output, pages));
  ASSERT_EQ(pages.size(), 4u);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    std::map<std::string, QPDFObjectHandle> images = outPages[p].getImages();
    ASSERT_EQ(images.size(), 1u);
    QPDFObjectHandle dict = images.begin()->second.getDict();
    EXPECT_EQ(dict.getKey("/Filter").getName(), SourcePages[p].Filter);
    // The grown canvas at the source's 150 dpi.
    const QPDFObjectHandle::Rectangle box = outPages[p].getMediaBox().getArrayAsRectangle();
    EXPECT_NEAR(box.urx - box.llx, dict.getKey("/Width").getIntValue() * 72.0 / 150, 0.01);
    EXPECT_NEAR(box.ury - box.lly, dict.getKey("/Height").getIntValue() * 72.0 / 150, 0.01);
    EXPECT_GT(std::fabs(pdfRun.Pages[p].Angle), 2.0);

    TImageData png;
    ASSERT_TRUE(LoadImageFile(dir.File("png/scans_p" + std::to_string(p + 1) + ".PNG"), png));
    const TImageData& mine = pages[p];
    ASSERT_EQ(mine.Width, png.Width);
    ASSERT_EQ(mine.Height, png.Height);
    ASSERT_TRUE(ConvertImageFormat(png, fmtGray8));
    ASSERT_TRUE(ConvertImageFormat(pages[p], fmtGray8));
    // JPEG pages within its loss: few pixels off by more than a little.
    int64_t off = 0;
    for (int64_t i = 0; i < png.Size; ++i)
      off +=
          std::abs(int(png.Bits()[i]) - int(pages[p].Bits()[i])) > (SourcePages[p].Jpeg ? 24 : 0);
    EXPECT_LE(off, SourcePages[p].Jpeg ? png.Size / 100 : 0);
  }
  pages.clear();
}

TEST(PdfDocument, MultiPageImageInputBecomesOnePdf) {
  InitImageFiles();
  testing_support::TempDir dir;
  TDynImageDataArray images(2);
  for (TImageData& page : images)
    ASSERT_TRUE(testing_support::MakeSkewedPage(page, testing_support::BilevelTextPage(0.04)));
  ASSERT_TRUE(app::SavePages({dir.File("doc.tif")}, images));
  images.clear();
  app_test::TRecordingObserver run;
  ASSERT_EQ(app::RunBatch(Job(dir.File("doc.tif"), dir.File("out"), "PDF"), run).Result,
            app::TRunResult::Completed);
  QPDF out;
  out.processFile(dir.File("out/doc.PDF").c_str());
  EXPECT_EQ(QPDFPageDocumentHelper(out).getAllPages().size(), 2u);
}

// A vector page first, then 1-bit scans at 150 and 300 dpi: the scans'
// places among the saved images differ from their page numbers.
void WriteMixedSource(const std::string& file) {
  TDynImageDataArray images(2);
  for (TImageData& page : images)
    ASSERT_TRUE(testing_support::MakeSkewedPage(page, testing_support::BilevelTextPage(0.05)));
  const double dpi[] = {150, 300};
  std::vector<document::TPdfPage> pages;
  for (size_t i = 0; i < images.size(); ++i)
    pages.push_back({&images[i], -1, 25400.0 / dpi[i], 25400.0 / dpi[i], false});
  const std::string plain = file + ".plain.pdf";
  document::WritePdf(plain, "", pages);
  images.clear();
  QPDF pdf;
  pdf.processFile(plain.c_str());
  AddVectorPage(pdf, true);
  QPDFWriter writer(pdf, file.c_str());
  writer.write();
}

TEST(PdfDocument, PagesLeftOutOfImageOutputsShiftNeitherResolutionsNorUpToDate) {
  InitImageFiles();
  testing_support::TempDir dir;
  const std::string source = dir.File("mixed.pdf");
  ASSERT_NO_FATAL_FAILURE(WriteMixedSource(source));

  // One TIFF holds the two scans, each with its own resolution.
  app::TBatchJob tif = Job(source, dir.File("tif"), "TIF");
  tif.KeepResolution = true;
  app_test::TRecordingObserver tifRun;
  ASSERT_EQ(app::RunBatch(tif, tifRun).Result, app::TRunResult::Completed)
      << testing::PrintToString(tifRun.Failures);
  TDynImageDataArray saved;
  TMetadata facts;
  ASSERT_TRUE(app::LoadPages(dir.File("tif/mixed.TIF"), saved, nullptr, &facts));
  ASSERT_EQ(saved.size(), 2u);
  saved.clear();
  const double expected[] = {150, 300};
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    double x = 0, y = 0;
    ASSERT_TRUE(facts.GetPhysicalPixelSize(ruDpi, x, y, false, i));
    EXPECT_NEAR(x, expected[i], 0.01);
    EXPECT_NEAR(y, expected[i], 0.01);
  }

  // Page files: the vector page has none, and a second run finds the
  // scans' files up to date.
  app::TBatchJob png = Job(source, dir.File("png"), "PNG");
  png.SkipExisting = true;
  app_test::TRecordingObserver first, second;
  ASSERT_EQ(app::RunBatch(png, first).Result, app::TRunResult::Completed);
  EXPECT_FALSE(std::filesystem::exists(dir.File("png/mixed_p1.PNG")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("png/mixed_p3.PNG")));
  const app::TRunSummary again = app::RunBatch(png, second);
  EXPECT_EQ(again.Skipped, 1);
  EXPECT_EQ(again.Saved, 0);
}

// The angle of a page as poppler renders it at 150 dpi.
double RenderedAngle(const std::string& file, const testing_support::TempDir& dir) {
  const std::string stem = dir.File("render");
  EXPECT_EQ(testing_support::RunCommand("pdftoppm -r 150 -gray -singlefile " +
                                        testing_support::ShellQuote(file) + " " + stem),
            0);
  TImageData page;
  EXPECT_TRUE(LoadImageFile(stem + ".pgm", page));
  deskew::TDeskewParams params;
  params.DetectOnly = true;
  return deskew::DeskewPage(page, params).Angle;
}

TEST(PdfDocument, SkewedScansMeasureAsTheyAreDisplayed) {
  const std::filesystem::path data = testing_support::TestDataDir() / "pdf";
  if (!std::filesystem::is_directory(data))
    GTEST_SKIP() << "third-party PDFs absent (../shared/testdata/pdf)";
  if (const std::string why = testing_support::MissingProgram("pdftoppm"); !why.empty())
    GTEST_SKIP() << why;
  InitImageFiles();
  testing_support::TempDir dir;
  // rotated_skew.pdf draws the scan a quarter turn round on a /Rotate 90
  // page; as displayed its lines rise where skew.pdf's fall.
  for (const char* name : {"skew.pdf", "rotated_skew.pdf"}) {
    SCOPED_TRACE(name);
    const std::string file = (data / name).string();
    TDynImageDataArray pages;
    ASSERT_TRUE(app::LoadPages(file, pages));
    ASSERT_EQ(pages.size(), 1u);
    deskew::TDeskewParams params;
    params.DetectOnly = true;
    const double mine = deskew::DeskewPage(pages[0], params).Angle;
    pages.clear();
    EXPECT_GT(std::fabs(mine), 1.5);
    EXPECT_NEAR(mine, RenderedAngle(file, dir), 0.1);
  }
}

}  // namespace
