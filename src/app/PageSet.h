// The pages of one input document and where they go: every page of a TIFF
// or PDF document (the first image of anything else), the output names of
// the deskewed pages, and saving them into one file or one file per page.
// Also the console's output-format names.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/ImageData.h"
#include "imaging/files/Metadata.h"
#include "imaging/files/Options.h"
#include "imaging/files/PageReader.h"

namespace app {

// Loads the pages of fileName into pages (freed first): every page when the
// content is a page document (TIFF, PDF), else the first image only. False,
// pages empty, when no format recognises the content; codec errors pass
// through as exceptions that name the file. formatExt, when given, receives
// the key extension of the format that read the content ("pdf", "jpg" ...);
// facts, when given, what the file says of each page.
bool LoadPages(const std::string& fileName, imaging::TDynImageDataArray& pages,
               std::string* formatExt = nullptr, imaging::TMetadata* facts = nullptr);

// Opens fileName to be read a page at a time: every page when the content
// is a page document (TIFF, PDF), else the first image alone, the same pages
// LoadPages loads. Null when no format recognises the content; opening
// errors pass through as exceptions that name the file.
std::unique_ptr<imaging::TPageReader> OpenPages(const std::string& fileName);
// The key extension of the format that reads the pages ("pdf", "gif" ...).
std::string FormatExtOf(const imaging::TPageReader& pages);
// A format that stores palette pages only (GIF), whatever pixel format its
// reader composes them into; by its key extension.
bool IsPaletteFormat(const std::string& formatExt);

// What a load said about page index besides its pixels.
struct TPageFacts {
  std::string NotScanned;                      // a PDF page that is no scanned page: why
  std::string Coding;                          // a PDF page's image coding ("DCT", ...)
  double PixelWidthUm = 0, PixelHeightUm = 0;  // 0: no resolution
};
TPageFacts PageFactsOf(const imaging::TMetadata& facts, int32_t index);

// True for the output format that becomes a PDF (written by the document
// layer, not by a codec).
bool IsPdfFormat(const std::string& formatText);

// True when the format chosen by the output name's extension stores a
// document's pages in one file (TIFF, and PDF, which the document layer writes).
bool OutputHoldsPages(const std::string& outputFileName);

// Where pageCount deskewed pages go, given the name the run builds for a
// single image: that name alone when there is one page or the output holds
// pages, else one name per page, "<name>_p<N>.<ext>" with N counted from 1
// and zero-padded to the width of pageCount (12 pages: _p01 .. _p12).
std::vector<std::string> PageOutputNames(const std::string& outputFileName, size_t pageCount,
                                         bool holdsPages);

// Writes pages by names as PageOutputNames gives them: all into names[0]
// when there is one name, page i into names[i] otherwise. Every file is
// written beside itself and renamed into place, so a failed save leaves no
// truncated file. False when a save fails or the names do not fit the
// pages (several pages into one file of a format that cannot hold them).
// facts, when given, holds what the files should say of the pages (its items
// for saving, by index among the pages of each file).
bool SavePages(const std::vector<std::string>& names, imaging::TImageSpan pages,
               const imaging::TWriteOptions& options = {},
               const imaging::TMetadata* facts = nullptr);

// The extension written for a console "-f" value (letter case ignored):
// PNG, JPG, BMP, GIF, TIF (also for TIFF), PGM, PPM, PAM or PDF. Empty when
// the value is not an output format.
std::string ConsoleOutputExtension(const std::string& value);

// The pages of one document (or their deskewed results).
class TPageSet {
 public:
  // LoadPages into this set, with what the file says of each page.
  bool Load(const std::string& fileName) {
    return LoadPages(fileName, FPages, &FFormatExt, &FFacts);
  }
  // What the load found besides the pixels, by page index; also the items a
  // save of these pages writes.
  imaging::TMetadata& Facts() { return FFacts; }
  TPageFacts PageFacts(int32_t index) const { return PageFactsOf(FFacts, index); }
  // The key extension of the format that read the pages ("pdf", "gif" ...).
  const std::string& FormatExt() const { return FFormatExt; }
  // The loaded format stores palette pages only (GIF), whatever pixel format
  // its reader composes them into.
  bool FromPaletteFormat() const;
  size_t Count() const { return FPages.size(); }
  imaging::TImageData& operator[](size_t index) { return FPages.at(index); }
  const imaging::TDynImageDataArray& Images() const { return FPages; }
  // Hands page index over to the caller (its slot is left empty), so that
  // an input page can be freed as soon as it is deskewed.
  imaging::TImageData Take(size_t index);
  void Append(imaging::TImageData image) { FPages.push_back(std::move(image)); }
  // PageOutputNames for outputFileName, then SavePages.
  std::vector<std::string> OutputNames(const std::string& outputFileName) const;
  bool Save(const std::string& outputFileName) const;

 private:
  imaging::TDynImageDataArray FPages;
  std::string FFormatExt;
  imaging::TMetadata FFacts;
};

}  // namespace app
