// The PDF format object: the file's bytes go to qpdf as one block (no path,
// so any source of the I/O layer works), every page is looked at, and the
// scanned ones are decoded and turned as the page is displayed.
#include "imaging/codecs/pdf/PdfFileFormat.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <cstring>

#include "imaging/codecs/pdf/PdfPages.h"
#include "imaging/codecs/tiff/TiffPages.h"
#include "imaging/core/CenterCrop.h"
#include "imaging/core/Errors.h"
#include "imaging/core/Rotation.h"
#include "imaging/io/IO.h"

namespace imaging {

namespace {

// A PDF may carry some bytes before its header; readers look this far.
constexpr int32_t HeaderSearchBytes = 1024;

std::vector<uint8_t> ReadWhole(const TIOFunctions& io, TImagingHandle handle) {
  std::vector<uint8_t> data;
  const int64_t size = InputSize(io, handle) - io.Tell(handle);
  if (size > MaxImageDataSize) RaiseImageError("PDF of %d bytes is too large.", {size});
  data.resize(static_cast<size_t>(size > 0 ? size : 0));
  size_t done = 0;
  while (done < data.size()) {
    const int32_t chunk = static_cast<int32_t>(std::min<size_t>(data.size() - done, 1 << 24));
    const int32_t got = io.Read(handle, data.data() + done, chunk);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  data.resize(done);
  return data;
}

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

// What one page became; metadata is set once every page is read, because
// the nested decoders' loads reset this thread's store.
struct TPageInfo {
  std::string NotScanned;
  std::string Coding;
  double PixelWidthUm = 0, PixelHeightUm = 0;
};

void ReadPage(QPDFPageObjectHelper& page, TImageData& image, TPageInfo& info) {
  double box[4];
  if (!PageBox(page, box)) {
    info.NotScanned = "no page box";
  } else {
    const pdf::TPageScan scan = pdf::FindPageImage(page, box);
    if (!scan.Found) info.NotScanned = scan.Reason;
    if (scan.Found) {
      const pdf::TPageImage& placed = scan.Placement;
      pdf::DecodeImage(placed.Image, image, info.Coding);
      // One point is 1/72 inch, 25400/72 micrometres.
      info.PixelWidthUm = placed.WidthPt * 25400.0 / 72.0 / image.Width;
      info.PixelHeightUm = placed.HeightPt * 25400.0 / 72.0 / image.Height;
      if (placed.FlipY) tiff::ApplyOrientation(image, 4);
      // The drawing's turn (counter-clockwise) and then the page's /Rotate
      // (clockwise), as quarter turns and what is left of them.
      const double turn = placed.TurnDegrees - PageRotation(page);
      const long quarters = ((std::lround(turn / 90) % 4) + 4) % 4;
      // TIFF's orientations 8, 3 and 6 turn stored rows counter-clockwise by
      // 90, 180 and 270 degrees.
      tiff::ApplyOrientation(image, quarters == 1 ? 8 : quarters == 2 ? 3 : quarters == 3 ? 6 : 1);
      if (quarters % 2) std::swap(info.PixelWidthUm, info.PixelHeightUm);
      const double rest = turn - 90.0 * std::lround(turn / 90);
      if (std::fabs(rest) > 0.01) {
        // Turned on the page: what shows is the page box of the turned
        // image, white where the image does not reach.
        const bool sideways = PageRotation(page) % 180 != 0;
        const double boxW = sideways ? box[3] - box[1] : box[2] - box[0];
        const double boxH = sideways ? box[2] - box[0] : box[3] - box[1];
        const auto pixels = [](double pt, double um) {
          return std::max<int32_t>(1, static_cast<int32_t>(std::lround(pt * 25400.0 / 72.0 / um)));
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
  image.Bits[0] = 255;
}

}  // namespace

void TPdfFileFormat::InitFormat() {
  FName = "Portable Document Format";
  FFeatures = {ffLoad, ffMultiImage};
  FSupportedFormats = {};
  SetMasks("*.pdf");
}

bool TPdfFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  const TIOFunctions io = CopyActiveIO();
  char probe[HeaderSearchBytes];
  const int32_t got = io.Read(handle, probe, sizeof probe);
  if (got > 0) io.Seek(handle, -got, smFromCurrent);
  for (int32_t i = 0; i + 5 <= got; ++i)
    if (std::memcmp(probe + i, "%PDF-", 5) == 0) return true;
  return false;
}

bool TPdfFileFormat::ReadImages(TImagingHandle handle, TDynImageDataArray& images,
                                bool onlyFirstLevel) {
  const TIOFunctions io = CopyActiveIO();
  const std::vector<uint8_t> data = ReadWhole(io, handle);
  std::vector<TPageInfo> infos;
  std::string failure;
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("PDF", reinterpret_cast<const char*>(data.data()), data.size());
    if (pdf.isEncrypted())
      RaiseImageError("The PDF is encrypted; decrypt it first (qpdf --decrypt).");
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.empty()) RaiseImageError("The PDF has no pages.");
    for (QPDFPageObjectHelper& page : pages) {
      TImageData image;
      ImageGuard guard(image);
      TPageInfo info;
      ReadPage(page, image, info);
      images.push_back(image);
      image = TImageData{};
      infos.push_back(std::move(info));
      if (onlyFirstLevel) break;
    }
  } catch (const EImagingError&) {
    throw;
  } catch (const QPDFExc& e) {
    failure = e.getErrorCode() == qpdf_e_password
                  ? "The PDF is encrypted with a password; decrypt it first (qpdf --decrypt)."
                  : e.what();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // qpdf's own message says what is wrong with the structure.
  if (!failure.empty()) RaiseImageError("%s", {failure});
  // The nested decoders selected the memory set and left their items.
  ActiveIO = io;
  FMetadata->ClearMetaItems();
  for (size_t i = 0; i < infos.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    if (!infos[i].NotScanned.empty())
      FMetadata->SetMetaItem(SMetaPageNotScanned, infos[i].NotScanned, index);
    else
      FMetadata->SetPhysicalPixelSize(ruSizeInMicroMeters, infos[i].PixelWidthUm,
                                      infos[i].PixelHeightUm, false, index);
    if (!infos[i].Coding.empty()) FMetadata->SetMetaItem(SMetaPageCoding, infos[i].Coding, index);
  }
  return true;
}

void RegisterPdfFileFormat() {
  RegisterFileFormatClass<TPdfFileFormat>();
}

}  // namespace imaging
