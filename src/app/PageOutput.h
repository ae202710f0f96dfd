// Where the deskewed pages of one document go, written as they come, in
// order: one PDF (its pass-through pages from the parsed input), one TIFF
// (a directory per page), or a file per page ("NAME_pN"). Nothing of a
// page but its coded bytes outlives its write; a document left unfinished
// leaves no output: no partial file, and none of its page files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"
#include "imaging/files/Metadata.h"
#include "imaging/files/Options.h"
#include "imaging/files/PageReader.h"
#include "imaging/files/PageWriter.h"

namespace document {
class TPdfPageWriter;
}

namespace app {

enum class TOutputKind {
  Pdf,        // one PDF of every page
  Document,   // one TIFF of the pages written
  PageFiles,  // a file per page written
};

// One page handed to the output.
struct TOutputPage {
  int32_t Index = 0;                           // in the document
  const imaging::TImageData* Image = nullptr;  // null: passes through (PDF) or is left out
  // Its size of a pixel: a PDF page's as loaded; with the loaded resolution
  // kept, an image output's, turned with the page.
  double PixelWidthUm = 0, PixelHeightUm = 0;
  bool Jpeg = false;  // a PDF output stores it as DCT
  // What the load found of the page, with its items for saving (a file of
  // its own from a one-page document writes them all).
  const imaging::TMetadata* Facts = nullptr;
};

class TPageOutput {
 public:
  // names: the PDF's or the TIFF's one name, or a page file's name per page
  // of the document. written: how many pages the TIFF gets. sourcePdf: the
  // parsed input when it is a PDF (for a PDF output), else null.
  TPageOutput(TOutputKind kind, std::vector<std::string> names, int32_t written,
              bool keepResolution, const imaging::TWriteOptions& options,
              std::shared_ptr<imaging::TOpenDocument> sourcePdf);
  ~TPageOutput();
  TPageOutput(const TPageOutput&) = delete;
  TPageOutput& operator=(const TPageOutput&) = delete;

  // The next page, in order. False when it could not be saved (a page file
  // of a format that refuses it); errors raise.
  bool Write(const TOutputPage& page);
  // Puts the one file in place (a PDF, a TIFF); page files are in place.
  void Finish();

 private:
  TOutputKind FKind;
  std::vector<std::string> FNames;
  int32_t FWritten;
  bool FKeepResolution;
  imaging::TWriteOptions FOptions;
  bool FFromSource;
  std::unique_ptr<document::TPdfPageWriter> FPdf;
  std::unique_ptr<imaging::TPageWriter> FDocument;
  int32_t FPlace = 0;                // pages written so far into the one file
  std::vector<std::string> FPlaced;  // page files put in place so far
  bool FFinished = false;
};

}  // namespace app
