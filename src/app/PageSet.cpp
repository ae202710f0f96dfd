// Loading the pages of a document, naming and saving the deskewed pages, and
// the console's output-format names.
#include "app/PageSet.h"

#include <strings.h>

#include <algorithm>
#include <iterator>

#include "app/Text.h"
#include "imaging/files/Registry.h"
#include "platform/Platform.h"

namespace app {

namespace {

// Extensions of the formats whose images are the pages of a document.
// Other formats register several images too, but theirs are no pages: GIF,
// APNG and MNG hold the frames of one animation, DDS the mipmap levels,
// faces or slices of one texture. Those inputs keep the first image, as
// they always did, and a multi-page document must never turn into one of
// them on output (PNG, registered multi-image for APNG, would make a
// document an animation that most viewers show as its first page).
const char* const PageDocumentExtensions[] = {"tif", "tiff", "pdf"};

bool IsPageDocumentExtension(const std::string& ext) {
  return std::any_of(std::begin(PageDocumentExtensions), std::end(PageDocumentExtensions),
                     [&](const char* e) { return strcasecmp(e, ext.c_str()) == 0; });
}

// Index where the extension of the path's name starts (its last dot), or
// npos when the name has none.
size_t ExtensionStart(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = platform::FolderPartEnd(path);
  return dot != std::string::npos && (slash == std::string::npos || dot > slash)
             ? dot
             : std::string::npos;
}

struct TFormatName {
  const char* Value;
  const char* Extension;
};

// The console's "-f" values. JPEG is not among them: the console has only
// ever taken JPG, and a JPEG value falls back to PNG as before.
const TFormatName ConsoleFormats[] = {
    {"PNG", "PNG"},  {"JPG", "JPG"}, {"BMP", "BMP"}, {"GIF", "GIF"}, {"TIF", "TIF"},
    {"TIFF", "TIF"}, {"PGM", "PGM"}, {"PPM", "PPM"}, {"PAM", "PAM"}, {"PDF", "PDF"},
};

// The format found in a file says whether its images are pages (by its key
// extension) before they are read.
bool HoldsPages(const imaging::TImageFileFormat& format) {
  return !format.Extensions().empty() && IsPageDocumentExtension(format.Extensions().front());
}

}  // namespace

std::unique_ptr<imaging::TPageReader> OpenPages(const std::string& fileName) {
  return imaging::OpenPageReader(fileName, HoldsPages);
}

std::string FormatExtOf(const imaging::TPageReader& pages) {
  const std::vector<std::string>& extensions = pages.Format().Extensions();
  return extensions.empty() ? std::string() : extensions.front();
}

bool IsPaletteFormat(const std::string& formatExt) {
  // GIF frames come composed into 32-bit canvases, yet every pixel is one
  // of at most 256 palette colours.
  return strcasecmp(formatExt.c_str(), "gif") == 0;
}

bool LoadPages(const std::string& fileName, imaging::TDynImageDataArray& pages,
               std::string* formatExt, imaging::TMetadata* facts) {
  const imaging::TImageFileFormat* format =
      imaging::LoadImagesFromFile(fileName, pages, HoldsPages, facts);
  if (formatExt)
    *formatExt = format && !format->Extensions().empty() ? format->Extensions().front() : "";
  return format != nullptr;
}

TPageFacts PageFactsOf(const imaging::TMetadata& metadata, int32_t index) {
  TPageFacts facts;
  const auto text = [&](const char* id) {
    const imaging::TMetaValue value = metadata.GetMetaByIdMulti(id, index);
    return std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                      : std::string();
  };
  facts.NotScanned = text(imaging::SMetaPageNotScanned);
  facts.Coding = text(imaging::SMetaPageCoding);
  double x = 0, y = 0;
  if (metadata.GetPhysicalPixelSize(imaging::ruSizeInMicroMeters, x, y, false, index) && x > 0 &&
      y > 0) {
    facts.PixelWidthUm = x;
    facts.PixelHeightUm = y;
  }
  return facts;
}

bool IsPdfFormat(const std::string& formatText) {
  return strcasecmp(formatText.c_str(), "pdf") == 0;
}

bool TPageSet::FromPaletteFormat() const {
  return IsPaletteFormat(FFormatExt);
}

bool OutputHoldsPages(const std::string& outputFileName) {
  const size_t dot = ExtensionStart(outputFileName);
  if (dot == std::string::npos || !IsPageDocumentExtension(outputFileName.substr(dot + 1)))
    return false;
  // A PDF is written whole by the document layer, not by a codec.
  if (IsPdfFormat(outputFileName.substr(dot + 1))) return true;
  const imaging::TImageFileFormat* format = imaging::FindFormatByFileName(outputFileName);
  return format && format->CanSave() && format->IsMultiImageFormat();
}

std::vector<std::string> PageOutputNames(const std::string& outputFileName, size_t pageCount,
                                         bool holdsPages) {
  if (pageCount == 0) return {};
  if (pageCount == 1 || holdsPages) return {outputFileName};
  const size_t dot = ExtensionStart(outputFileName);
  const std::string stem =
      dot == std::string::npos ? outputFileName : outputFileName.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : outputFileName.substr(dot);
  const size_t width = std::to_string(pageCount).size();
  std::vector<std::string> names;
  names.reserve(pageCount);
  for (size_t n = 1; n <= pageCount; ++n) {
    const std::string number = std::to_string(n);
    names.push_back(stem + "_p" + std::string(width - number.size(), '0') + number + ext);
  }
  return names;
}

bool SavePages(const std::vector<std::string>& names, imaging::TImageSpan pages,
               const imaging::TWriteOptions& options, const imaging::TMetadata* facts) {
  if (pages.empty()) return false;
  if (names.size() == 1 && pages.size() > 1) {
    // Anything but a page document would turn the pages into frames, or
    // spread them over numbered files of the codec's own naming.
    imaging::TImageFileFormat* format = imaging::FindFormatByFileName(names.front());
    if (!OutputHoldsPages(names.front()) || !format || !format->CanSave()) return false;
    return format->SaveToFile(names.front(), pages, false, options, facts);
  }
  if (names.size() != pages.size()) return false;
  for (size_t i = 0; i < pages.size(); ++i)
    if (!imaging::SaveImageFile(names[i], pages[i], options, facts)) return false;
  return true;
}

std::string ConsoleOutputExtension(const std::string& value) {
  const std::string upper = UpperCaseText(value);
  for (const TFormatName& f : ConsoleFormats)
    if (upper == f.Value) return f.Extension;
  return {};
}

imaging::TImageData TPageSet::Take(size_t index) {
  return std::move(FPages.at(index));
}

std::vector<std::string> TPageSet::OutputNames(const std::string& outputFileName) const {
  return PageOutputNames(outputFileName, FPages.size(), OutputHoldsPages(outputFileName));
}

bool TPageSet::Save(const std::string& outputFileName) const {
  return SavePages(OutputNames(outputFileName), FPages);
}

}  // namespace app
