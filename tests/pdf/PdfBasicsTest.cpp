// What the PDF reader and writer share: a damaged file opens mended with
// nothing printed, a file qpdf cannot read raises its error naming the
// file, an empty document takes a page and reads back, and the point is
// 1/72 inch.
#include "imaging/pdf/PdfBasics.h"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <string>
#include <vector>

namespace imaging::pdf {
namespace {

// One empty page whose cross-reference offset points nowhere: qpdf warns,
// rebuilds the table from the objects and reads the page.
const std::string DamagedPdf =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>\nendobj\n"
    "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n9999\n%%EOF\n";

TEST(PdfBasics, ADamagedFileOpensMendedWithNothingPrinted) {
  // Opened plainly, qpdf has something to say about the file.
  testing::internal::CaptureStderr();
  {
    QPDF plain;
    plain.processMemoryFile("damaged.pdf", DamagedPdf.data(), DamagedPdf.size());
  }
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  QPDF pdf;
  OpenPdf(pdf, "damaged.pdf", DamagedPdf.data(), DamagedPdf.size());
  const size_t pages = QPDFPageDocumentHelper(pdf).getAllPages().size();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(pages, 1u);
}

TEST(PdfBasics, AFileQpdfCannotReadRaisesItsErrorNamingTheFile) {
  const std::string text = "This is a letter, not a PDF.\n";
  QPDF pdf;
  try {
    OpenPdf(pdf, "letter.pdf", text.data(), text.size());
    FAIL() << "no error";
  } catch (const QPDFExc& e) {
    EXPECT_NE(std::string(e.what()).find("letter.pdf"), std::string::npos) << e.what();
  }
}

TEST(PdfBasics, AnEmptyDocumentTakesAPageAndReadsBack) {
  QPDF pdf;
  NewPdf(pdf);
  QPDFPageDocumentHelper document(pdf);
  EXPECT_TRUE(document.getAllPages().empty());
  QPDFObjectHandle page = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
  document.addPage(QPDFPageObjectHelper(page), false);
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();

  QPDF back;
  OpenPdf(back, "written.pdf", reinterpret_cast<const char*>(written->getBuffer()),
          written->getSize());
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(back).getAllPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].getMediaBox().getArrayAsRectangle().urx, 612);
}

TEST(PdfBasics, APointIsOneSeventySecondOfAnInch) {
  EXPECT_EQ(PointsToMicrometres(72), 25400);
  EXPECT_EQ(MicrometresToPoints(25400), 72);
  // US Letter, 8.5 inches wide.
  EXPECT_EQ(PointsToMicrometres(612), 215900);
  EXPECT_EQ(MicrometresToPoints(215900), 612);
}

}  // namespace
}  // namespace imaging::pdf
