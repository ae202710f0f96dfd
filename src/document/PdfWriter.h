// Writing pages as one PDF: deskewed pages as images at their resolution,
// each stored the way it came where the image allows (JPEG as DCT, 1-bit as
// CCITT Group 4, anything else with Flate); pages of a source PDF that pass
// through are copied as they are, with the source's document information
// and outline.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"
#include "imaging/files/Options.h"
#include "imaging/files/PageReader.h"

namespace document {

// One page of the output, in order.
struct TPdfPage {
  // The page's image; null when source page SourcePage passes through.
  const imaging::TImageData* Image = nullptr;
  // 0-based page of the source PDF this page is (turned, or passed through);
  // -1 for a page from an image file.
  int32_t SourcePage = -1;
  // Size of a pixel in micrometres; 0 when unknown, or beyond 20 dpi: taken
  // as 300 dpi.
  double PixelWidthUm = 0, PixelHeightUm = 0;
  // Store the image as DCT (it came as JPEG), with the JPEG codec's quality.
  bool Jpeg = false;
};

// A PDF written a page at a time: each deskewed page's image is coded as it
// is added and only its coded bytes are kept; Finish writes the document
// into a temporary file beside fileName and renames it into place. A writer
// that goes unfinished writes nothing.
class TPdfPageWriter {
 public:
  // source: the parsed input PDF the pages come from (a PDF reader's
  // Document()), whose pass-through pages, document information and outline
  // the output keeps; null for a new document. Its pages are changed in
  // place, under its lock, so it is this output's alone from now on.
  TPdfPageWriter(const std::string& fileName, std::shared_ptr<imaging::TOpenDocument> source,
                 const imaging::TWriteOptions& options = {});
  ~TPdfPageWriter();
  TPdfPageWriter(const TPdfPageWriter&) = delete;
  TPdfPageWriter& operator=(const TPdfPageWriter&) = delete;
  // The next page of the output; its image is not kept. Raises as WritePdf.
  void AddPage(const TPdfPage& page);
  void Finish();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// Writes pages into fileName through a temporary file renamed into place.
// sourcePdf: the input PDF the pages come from, or empty. A turned page of
// the source keeps its place in the page tree (the outline still points at
// it) but loses its old content, annotations and text layer, which would no
// longer lie over the turned image. Raises imaging::EImagingError naming the
// cause when the source cannot be read or the file cannot be written.
// options: the writer options of the save (the JPEG quality of DCT pages).
void WritePdf(const std::string& fileName, const std::string& sourcePdf,
              const std::vector<TPdfPage>& pages, const imaging::TWriteOptions& options = {});

}  // namespace document
