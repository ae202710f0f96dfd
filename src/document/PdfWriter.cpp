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
#include <mutex>

#include "document/PageCoding.h"
#include "imaging/core/Errors.h"
#include "imaging/files/Registry.h"
#include "imaging/io/IO.h"
#include "imaging/pdf/PdfBasics.h"
#include "imaging/pdf/PdfDocument.h"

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

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

// The coded pages of a document wait in a temporary file beside the output
// until it is written, so that a book's pages are not held in memory; the
// file goes with the last stream that reads from it.
class TSpool {
 public:
  explicit TSpool(const std::string& fileName) : FTarget(fileName) {}
  // Appends data; its offset in the file.
  int64_t Add(const std::string& data) {
    std::lock_guard<std::mutex> lock(FLock);
    FTarget.Seek(0, imaging::smFromEnd);
    const int64_t offset = FTarget.Tell();
    for (size_t done = 0; done < data.size();) {
      const int32_t chunk = static_cast<int32_t>(std::min<size_t>(data.size() - done, 1 << 20));
      if (FTarget.Write(data.data() + done, chunk) != chunk)
        RaiseImageError("Cannot write the PDF \"%s\".", {FTarget.FileName()});
      done += static_cast<size_t>(chunk);
    }
    return offset;
  }
  void Copy(int64_t offset, int64_t size, Pipeline* out) {
    std::lock_guard<std::mutex> lock(FLock);
    FTarget.Seek(offset, imaging::smFromBeginning);
    std::vector<unsigned char> block(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)));
    for (int64_t left = size; left > 0;) {
      const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(left, 1 << 20));
      if (FTarget.Read(block.data(), chunk) != chunk)
        RaiseImageError("Cannot write the PDF \"%s\".", {FTarget.FileName()});
      out->write(block.data(), static_cast<size_t>(chunk));
      left -= chunk;
    }
    out->finish();
  }

 private:
  std::mutex FLock;
  imaging::TFileTarget FTarget;
};

QPDFObjectHandle ImageStream(QPDF& pdf, const TPdfPage& page, const TCodedImage& coded,
                             const std::shared_ptr<TSpool>& spool) {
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
  const int64_t offset = spool->Add(coded.Data);
  const int64_t size = static_cast<int64_t>(coded.Data.size());
  stream.replaceStreamData([spool, offset, size](Pipeline* out) { spool->Copy(offset, size, out); },
                           QPDFObjectHandle::newName(coded.Filter), parms);
  return stream;
}

// Makes page show the image over a box of its physical size, with nothing
// of what it showed before.
void FillPage(QPDF& pdf, QPDFObjectHandle page, const TPdfPage& source, const TCodedImage& coded,
              const std::shared_ptr<TSpool>& spool) {
  const double umX = PixelUm(source.PixelWidthUm), umY = PixelUm(source.PixelHeightUm);
  const double width = imaging::pdf::MicrometresToPoints(source.Image->Width * umX);
  const double height = imaging::pdf::MicrometresToPoints(source.Image->Height * umY);
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im0", ImageStream(pdf, source, coded, spool));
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

// Runs work, raising what qpdf raises as our error naming the output.
template <class TWork>
void NamingOutput(const std::string& fileName, TWork&& work) {
  try {
    work();
  } catch (const imaging::EException&) {
    throw;
  } catch (const std::exception& e) {
    RaiseImageError("PDF output \"%s\": %s", {fileName, std::string(e.what())});
  }
}

}  // namespace

struct TPdfPageWriter::TState {
  std::string FileName;
  imaging::TWriteOptions Options;
  // The source's document, or a new one of our own.
  std::shared_ptr<imaging::pdf::TPdfDocument> Source;
  QPDF Own;
  std::mutex OwnLock;
  QPDF* Pdf = nullptr;
  std::mutex* Lock = nullptr;
  std::vector<QPDFPageObjectHelper> Existing;
  std::shared_ptr<TSpool> Spool;  // made with the first coded page
};

TPdfPageWriter::TPdfPageWriter(const std::string& fileName,
                               std::shared_ptr<imaging::TOpenDocument> source,
                               const imaging::TWriteOptions& options)
    : FState(std::make_unique<TState>()) {
  TState& s = *FState;
  s.FileName = fileName;
  s.Options = options;
  s.Source = std::dynamic_pointer_cast<imaging::pdf::TPdfDocument>(source);
  if (source && !s.Source)
    RaiseImageError("The source of PDF output \"%s\" is no PDF.", {fileName});
  NamingOutput(fileName, [&] {
    if (s.Source) {
      s.Pdf = &s.Source->Pdf();
      s.Lock = &s.Source->Lock;
    } else {
      imaging::pdf::NewPdf(s.Own);
      s.Pdf = &s.Own;
      s.Lock = &s.OwnLock;
    }
    std::lock_guard<std::mutex> lock(*s.Lock);
    s.Existing = QPDFPageDocumentHelper(*s.Pdf).getAllPages();
  });
}

TPdfPageWriter::~TPdfPageWriter() = default;

void TPdfPageWriter::AddPage(const TPdfPage& page) {
  TState& s = *FState;
  NamingOutput(s.FileName, [&] {
    const bool fromSource = page.SourcePage >= 0;
    if (fromSource && static_cast<size_t>(page.SourcePage) >= s.Existing.size())
      RaiseImageError("The source PDF has no page %d.", {int64_t{page.SourcePage} + 1});
    if (!page.Image) {
      if (!fromSource) RaiseImageError("A page has neither an image nor a source page.");
      return;
    }
    // Coded outside the lock: readers of the source go on meanwhile.
    const TCodedImage coded = EncodePageImage(*page.Image, page.Jpeg, s.Options);
    if (!s.Spool) s.Spool = std::make_shared<TSpool>(s.FileName);
    std::lock_guard<std::mutex> lock(*s.Lock);
    if (fromSource) {
      FillPage(*s.Pdf, s.Existing[static_cast<size_t>(page.SourcePage)].getObjectHandle(), page,
               coded, s.Spool);
    } else {
      QPDFObjectHandle fresh = s.Pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
      FillPage(*s.Pdf, fresh, page, coded, s.Spool);
      QPDFPageDocumentHelper(*s.Pdf).addPage(QPDFPageObjectHelper(fresh), false);
    }
  });
}

void TPdfPageWriter::Finish() {
  TState& s = *FState;
  NamingOutput(s.FileName, [&] {
    std::lock_guard<std::mutex> lock(*s.Lock);
    const bool written = imaging::SaveFileSafely(s.FileName, [&](imaging::TTarget& target) {
      TTargetSink sink(target, s.FileName);
      QPDFWriter writer(*s.Pdf);
      writer.setOutputPipeline(&sink);
      // Streams of pass-through pages are written as they are.
      writer.setDecodeLevel(qpdf_dl_none);
      // The file identifier from the content, not the clock: the same pages
      // give the same bytes on every run and at any number of workers.
      writer.setDeterministicID(true);
      writer.write();
      return true;
    });
    if (!written) RaiseImageError("Cannot write the PDF \"%s\".", {s.FileName});
  });
}

void WritePdf(const std::string& fileName, const std::string& sourcePdf,
              const std::vector<TPdfPage>& pages, const imaging::TWriteOptions& options) {
  std::shared_ptr<imaging::pdf::TPdfDocument> source;
  if (!sourcePdf.empty())
    NamingOutput(fileName, [&] {
      source = std::make_shared<imaging::pdf::TPdfDocument>(
          std::make_unique<imaging::TFileSource>(sourcePdf), sourcePdf);
    });
  TPdfPageWriter writer(fileName, source, options);
  for (const TPdfPage& page : pages) writer.AddPage(page);
  writer.Finish();
}

}  // namespace document
