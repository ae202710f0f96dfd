// The page walk over qpdf: the file structure from a block of bytes, each
// page looked at, the scanned ones decoded and turned as displayed.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <functional>

#include "imaging/codecs/pdf/PdfPages.h"
#include "imaging/codecs/pdf/PdfReader.h"
#include "imaging/core/CenterCrop.h"
#include "imaging/core/Errors.h"
#include "imaging/core/QuarterTurn.h"
#include "imaging/core/Rotation.h"
#include "imaging/pdf/PdfBasics.h"
#include "imaging/pdf/PdfDocument.h"

namespace imaging::pdf {

namespace {

// /Rotate as 0, 90, 180 or 270 (other values are not multiples of 90 and
// are ignored, as viewers do).
int32_t PageRotation(QPDFPageObjectHelper& page) {
  QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
  if (!rotate.isInteger()) return 0;
  const long long value = ((rotate.getIntValue() % 360) + 360) % 360;
  return value % 90 == 0 ? static_cast<int32_t>(value) : 0;
}

// The page box the image must fill: the crop box, else the media box.
bool PageBox(QPDFPageObjectHelper& page, double box[4]) {
  QPDFObjectHandle b = page.getAttribute("/CropBox", false);
  if (!b.isRectangle()) b = page.getAttribute("/MediaBox", false);
  if (!b.isRectangle()) return false;
  const QPDFObjectHandle::Rectangle r = b.getArrayAsRectangle();
  box[0] = std::min(r.llx, r.urx);
  box[1] = std::min(r.lly, r.ury);
  box[2] = std::max(r.llx, r.urx);
  box[3] = std::max(r.lly, r.ury);
  return box[2] - box[0] > 0 && box[3] - box[1] > 0;
}

void ReadPage(QPDFPageObjectHelper& page, TImageData& image, TPageResult& info,
              const TOutsideLock& outsideLock = {}) {
  double box[4];
  if (!PageBox(page, box)) {
    info.NotScanned = "no page box";
  } else {
    const pdf::TPageScan scan = pdf::FindPageImage(page, box);
    if (!scan.Found) info.NotScanned = scan.Reason;
    if (scan.Found) {
      const pdf::TPageImage& placed = scan.Placement;
      pdf::DecodeImage(placed.Image, image, info.Coding, outsideLock);
      info.PixelWidthUm = PointsToMicrometres(placed.WidthPt) / image.Width;
      info.PixelHeightUm = PointsToMicrometres(placed.HeightPt) / image.Height;
      // The drawing's turn (counter-clockwise) and then the page's /Rotate
      // (clockwise), as quarter turns and what is left of them.
      const double turn = placed.TurnDegrees - PageRotation(page);
      const long quarters = ((std::lround(turn / 90) % 4) + 4) % 4;
      // TurnQuarter turns clockwise: a counter-clockwise quarter is three.
      if ((placed.FlipY && !FlipTopToBottom(image)) ||
          !TurnQuarter(image, static_cast<int32_t>(4 - quarters)))
        RaiseImageError("The page's image cannot be turned as it is drawn.");
      if (quarters % 2) std::swap(info.PixelWidthUm, info.PixelHeightUm);
      const double rest = turn - 90.0 * std::lround(turn / 90);
      if (std::fabs(rest) > 0.01) {
        // Turned on the page: what shows is the page box of the turned
        // image, white where the image does not reach.
        const bool sideways = PageRotation(page) % 180 != 0;
        const double boxW = sideways ? box[3] - box[1] : box[2] - box[0];
        const double boxH = sideways ? box[2] - box[0] : box[3] - box[1];
        const auto pixels = [](double pt, double um) {
          return std::max<int32_t>(1,
                                   static_cast<int32_t>(std::lround(PointsToMicrometres(pt) / um)));
        };
        if (!RotateByAngle(image, static_cast<float>(rest), 0xFFFFFF) ||
            !CropAroundCenter(image, std::min(image.Width, pixels(boxW, info.PixelWidthUm)),
                              std::min(image.Height, pixels(boxH, info.PixelHeightUm)), 0xFFFFFF))
          RaiseImageError("The page's image cannot be turned as it is drawn.");
      }
      return;
    }
  }
  // The stand-in keeps the page's place; callers look at the marker.
  if (!NewImageData(1, 1, fmtGray8, image)) RaiseImageError("Cannot create a page stand-in.");
  image.Bits()[0] = 255;
}

// Runs work, raising qpdf's failures as our errors: a password says what
// to do, anything else in qpdf's own words about the structure.
void TranslatingFailures(const std::function<void()>& work) {
  std::string failure;
  try {
    work();
  } catch (const EImagingError&) {
    throw;
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password)
      RaiseImageError("The PDF is encrypted with a password; decrypt it first (qpdf --decrypt).");
    failure = e.getMessageDetail();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // qpdf's own message says what is wrong with the structure.
  if (!failure.empty()) RaiseLibraryError("The PDF's structure cannot be read", "qpdf: " + failure);
}

std::vector<QPDFPageObjectHelper> DocumentPages(QPDF& pdf) {
  if (pdf.isEncrypted())
    RaiseImageError("The PDF is encrypted; decrypt it first (qpdf --decrypt).");
  std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(pdf).getAllPages();
  if (all.empty()) RaiseImageError("The PDF has no pages.");
  return all;
}

void RecordPage(const TPageResult& page, int32_t index, TMetadata& facts) {
  if (!page.NotScanned.empty())
    facts.SetMetaItem(SMetaPageNotScanned, page.NotScanned, index);
  else
    facts.SetPhysicalPixelSize(ruSizeInMicroMeters, page.PixelWidthUm, page.PixelHeightUm, false,
                               index);
  if (!page.Coding.empty()) facts.SetMetaItem(SMetaPageCoding, page.Coding, index);
}

// The document parsed once; a page is looked at and decoded under the
// document's lock, which a PDF output copying from it takes too.
class TPdfPageReader final : public TPageReader {
 public:
  TPdfPageReader(const TImageFileFormat& format, std::unique_ptr<TSource> source, bool allPages)
      : TPageReader(format, source->FileName()) {
    TranslatingFailures([&] {
      FDocument = std::make_shared<TPdfDocument>(std::move(source), "PDF");
      FPages = DocumentPages(FDocument->Pdf());
    });
    if (!allPages) FPages.erase(FPages.begin() + 1, FPages.end());
  }
  int32_t PageCount() const override { return static_cast<int32_t>(FPages.size()); }
  void PeekPage(int32_t index, TMetadata& facts) override {
    std::lock_guard<std::mutex> lock(FDocument->Lock);
    TranslatingFailures([&] {
      QPDFPageObjectHelper& page = FPages.at(static_cast<size_t>(index));
      double box[4];
      std::string reason = "no page box";
      if (PageBox(page, box)) {
        const TPageScan scan = FindPageImage(page, box);
        reason = scan.Found ? std::string() : scan.Reason;
      }
      if (!reason.empty()) facts.SetMetaItem(SMetaPageNotScanned, reason, index);
    });
  }
  std::shared_ptr<TOpenDocument> Document() const override { return FDocument; }

 protected:
  void DecodePage(int32_t index, TImageData& image, TMetadata& facts) override {
    std::unique_lock<std::mutex> lock(FDocument->Lock);
    const TOutsideLock outside = [&](const std::function<void()>& work) {
      lock.unlock();
      try {
        work();
      } catch (...) {
        lock.lock();
        throw;
      }
      lock.lock();
    };
    TranslatingFailures([&] {
      TPageResult result;
      pdf::ReadPage(FPages.at(static_cast<size_t>(index)), image, result, outside);
      RecordPage(result, index, facts);
    });
  }

 private:
  std::shared_ptr<TPdfDocument> FDocument;
  std::vector<QPDFPageObjectHelper> FPages;
};

}  // namespace

void ReadPdfPages(const std::vector<uint8_t>& data, bool onlyFirst,
                  std::vector<TPageResult>& pages) {
  TranslatingFailures([&] {
    QPDF pdf;
    OpenPdf(pdf, "PDF", reinterpret_cast<const char*>(data.data()), data.size());
    for (QPDFPageObjectHelper& page : DocumentPages(pdf)) {
      TPageResult result;
      ReadPage(page, result.Image, result);
      pages.push_back(std::move(result));
      if (onlyFirst) break;
    }
  });
}

std::unique_ptr<TPageReader> OpenPdfPages(const TImageFileFormat& format,
                                          std::unique_ptr<TSource> source, bool allPages) {
  return std::make_unique<TPdfPageReader>(format, std::move(source), allPages);
}

}  // namespace imaging::pdf
