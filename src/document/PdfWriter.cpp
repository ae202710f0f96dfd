// The PDF output: the source PDF (or an empty one) is the document, turned
// pages get a new image, content and box in place, and qpdf writes what is
// still reachable, so the old images of turned pages are left out while
// pass-through pages, the document information and the outline stay.
#include "document/PdfWriter.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>

#include "document/PageCoding.h"
#include "imaging/core/Errors.h"
#include "imaging/files/Registry.h"
#include "imaging/io/IO.h"
#include "imaging/pdf/PdfBasics.h"

namespace document {

namespace {

using imaging::RaiseImageError;

constexpr double DefaultPixelUm = 25400.0 / 300.0;
// Below 20 dpi a resolution is no scan's but a placeholder some writers put
// in (JFIF files saying 1 dpi): such a page would be metres wide.
constexpr double MaxPixelUm = 25400.0 / 20.0;

double PixelUm(double um) {
  return um > 0 && um <= MaxPixelUm ? um : DefaultPixelUm;
}

std::string ReadFile(const std::string& fileName) {
  imaging::TFileStream stream(fileName, imaging::omReadOnly);
  const int64_t size = stream.Size();
  if (size < 0 || size > imaging::MaxImageDataSize)
    RaiseImageError("The source PDF \"%s\" cannot be read.", {fileName});
  std::string data(static_cast<size_t>(size), '\0');
  if (stream.Read(data.data(), size) != size)
    RaiseImageError("The source PDF \"%s\" cannot be read.", {fileName});
  return data;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

QPDFObjectHandle ImageStream(QPDF& pdf, const TPdfPage& page,
                             const imaging::TWriteOptions& options) {
  const TCodedImage coded = EncodePageImage(*page.Image, page.Jpeg, options);
  const int32_t w = page.Image->Width, h = page.Image->Height;
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(w));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(h));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(coded.BitsPerComponent));
  if (coded.ColorSpace.empty()) {
    QPDFObjectHandle indexed = QPDFObjectHandle::newArray();
    indexed.appendItem(QPDFObjectHandle::newName(imaging::pdf::SpaceIndexed));
    indexed.appendItem(QPDFObjectHandle::newName(imaging::pdf::SpaceRgb));
    indexed.appendItem(QPDFObjectHandle::newInteger(255));
    indexed.appendItem(QPDFObjectHandle::newString(coded.Palette));
    dict.replaceKey("/ColorSpace", indexed);
  } else {
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(coded.ColorSpace));
  }
  QPDFObjectHandle parms = QPDFObjectHandle::newNull();
  if (coded.Filter == imaging::pdf::FilterCcitt) {
    parms = QPDFObjectHandle::newDictionary();
    parms.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
    parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(w));
    parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(h));
  }
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  stream.replaceDict(dict);
  stream.replaceStreamData(coded.Data, QPDFObjectHandle::newName(coded.Filter), parms);
  return stream;
}

// Makes page show the image over a box of its physical size, with nothing
// of what it showed before.
void FillPage(QPDF& pdf, QPDFObjectHandle page, const TPdfPage& source,
              const imaging::TWriteOptions& options) {
  const double umX = PixelUm(source.PixelWidthUm), umY = PixelUm(source.PixelHeightUm);
  const double width = imaging::pdf::MicrometresToPoints(source.Image->Width * umX);
  const double height = imaging::pdf::MicrometresToPoints(source.Image->Height * umY);
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im0", ImageStream(pdf, source, options));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle box =
      QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height));
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/MediaBox", box);
  page.replaceKey("/CropBox", box);
  page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
  page.replaceKey("/Resources", resources);
  // Anything placed over the old content would land beside the turned image.
  for (const char* key : {"/BleedBox", "/TrimBox", "/ArtBox", "/Annots", "/Thumb", "/Group",
                          "/StructParents", "/PieceInfo"})
    page.removeKey(key);
  page.replaceKey("/Contents",
                  QPDFObjectHandle::newStream(&pdf, "q " + Number(width) + " 0 0 " +
                                                        Number(height) + " 0 0 cm /Im0 Do Q\n"));
}

// The writer's output straight into the file being saved: a document is not
// held once more, whole, in memory.
class TTargetSink : public Pipeline {
 public:
  TTargetSink(imaging::TTarget& target, const std::string& fileName)
      : Pipeline("file", nullptr), FTarget(target), FFileName(fileName) {}
  void write(unsigned char const* data, size_t len) override {
    while (len > 0) {
      const int32_t chunk = static_cast<int32_t>(std::min<size_t>(len, 1 << 24));
      if (FTarget.Write(data, chunk) != chunk)
        RaiseImageError("Cannot write the PDF \"%s\".", {FFileName});
      data += chunk;
      len -= static_cast<size_t>(chunk);
    }
  }
  void finish() override {}

 private:
  imaging::TTarget& FTarget;
  const std::string& FFileName;
};

}  // namespace

void WritePdf(const std::string& fileName, const std::string& sourcePdf,
              const std::vector<TPdfPage>& pages, const imaging::TWriteOptions& options) {
  try {
    QPDF pdf;
    std::string source;
    if (sourcePdf.empty()) {
      imaging::pdf::NewPdf(pdf);
    } else {
      source = ReadFile(sourcePdf);
      imaging::pdf::OpenPdf(pdf, sourcePdf, source.data(), source.size());
    }
    QPDFPageDocumentHelper document(pdf);
    std::vector<QPDFPageObjectHelper> existing = document.getAllPages();
    for (const TPdfPage& page : pages) {
      const bool fromSource = page.SourcePage >= 0;
      if (fromSource && static_cast<size_t>(page.SourcePage) >= existing.size())
        RaiseImageError("The source PDF has no page %d.", {int64_t{page.SourcePage} + 1});
      if (!page.Image) {
        if (!fromSource) RaiseImageError("A page has neither an image nor a source page.");
        continue;
      }
      if (fromSource) {
        FillPage(pdf, existing[static_cast<size_t>(page.SourcePage)].getObjectHandle(), page,
                 options);
      } else {
        QPDFObjectHandle fresh = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        FillPage(pdf, fresh, page, options);
        document.addPage(QPDFPageObjectHelper(fresh), false);
      }
    }
    const bool written = imaging::SaveFileSafely(fileName, [&](imaging::TTarget& target) {
      TTargetSink sink(target, fileName);
      QPDFWriter writer(pdf);
      writer.setOutputPipeline(&sink);
      // Streams of pass-through pages are written as they are.
      writer.setDecodeLevel(qpdf_dl_none);
      // The file identifier from the content, not the clock: the same pages
      // give the same bytes on every run and at any number of workers.
      writer.setDeterministicID(true);
      writer.write();
      return true;
    });
    if (!written) RaiseImageError("Cannot write the PDF \"%s\".", {fileName});
  } catch (const imaging::EException&) {
    throw;
  } catch (const std::exception& e) {
    RaiseImageError("PDF output \"%s\": %s", {fileName, std::string(e.what())});
  }
}

}  // namespace document
