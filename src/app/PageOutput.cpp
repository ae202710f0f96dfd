// The outputs of one document, page by page.
#include "app/PageOutput.h"

#include <filesystem>
#include <system_error>

#include "document/PdfWriter.h"
#include "imaging/core/Errors.h"
#include "imaging/files/Registry.h"
#include "platform/Platform.h"

namespace app {

TPageOutput::TPageOutput(TOutputKind kind, std::vector<std::string> names, int32_t written,
                         bool keepResolution, const imaging::TWriteOptions& options,
                         std::shared_ptr<imaging::TOpenDocument> sourcePdf)
    : FKind(kind),
      FNames(std::move(names)),
      FWritten(written),
      FKeepResolution(keepResolution),
      FOptions(options),
      FFromSource(sourcePdf != nullptr) {
  if (FKind == TOutputKind::Pdf)
    FPdf =
        std::make_unique<document::TPdfPageWriter>(FNames.front(), std::move(sourcePdf), FOptions);
}

TPageOutput::~TPageOutput() {
  // Left unfinished (a stop, a failure): the pages already in place go too,
  // so a document is either written whole or not at all.
  if (FFinished) return;
  for (const std::string& name : FPlaced) {
    std::error_code ec;
    std::filesystem::remove(platform::ToPath(name), ec);
  }
}

bool TPageOutput::Write(const TOutputPage& page) {
  if (FKind == TOutputKind::Pdf) {
    document::TPdfPage out;
    out.Image = page.Image;
    // A turned page of the source keeps its place in the page tree.
    out.SourcePage = FFromSource ? page.Index : -1;
    out.PixelWidthUm = page.PixelWidthUm;
    out.PixelHeightUm = page.PixelHeightUm;
    out.Jpeg = page.Jpeg;
    FPdf->AddPage(out);
    return true;
  }
  if (!page.Image) return true;  // no scan: no image output has it
  // Each page's resolution, under its place in the file it goes into.
  imaging::TMetadata facts;
  const auto keepSize = [&](int32_t place) {
    if (FKeepResolution && page.PixelWidthUm > 0 && page.PixelHeightUm > 0)
      facts.SetPhysicalPixelSize(imaging::ruSizeInMicroMeters, page.PixelWidthUm,
                                 page.PixelHeightUm, true, place);
  };
  if (FKind == TOutputKind::Document) {
    if (!FDocument) {
      imaging::TImageFileFormat* format = imaging::FindFormatByFileName(FNames.front());
      if (format) FDocument = format->CreatePageWriter(FNames.front(), FWritten, FOptions);
      if (!FDocument) return false;
    }
    keepSize(FPlace);
    FDocument->WritePage(*page.Image, facts, FPlace++);
    return true;
  }
  // A one-page document's file says all its load found; pages of a longer
  // one their resolution alone.
  const std::string& name =
      FNames.size() == 1 ? FNames.front() : FNames.at(static_cast<size_t>(page.Index));
  if (FNames.size() > 1) keepSize(0);
  const bool saved =
      imaging::SaveImageFile(name, *page.Image, FOptions, FNames.size() == 1 ? page.Facts : &facts);
  if (saved) FPlaced.push_back(name);
  return saved;
}

void TPageOutput::Finish() {
  if (FPdf) FPdf->Finish();
  if (FDocument) FDocument->Finish();
  FFinished = true;
}

}  // namespace app
