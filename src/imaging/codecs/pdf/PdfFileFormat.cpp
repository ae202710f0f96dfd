// The PDF format object: the file's bytes go to qpdf as one block (no path,
// so any source works), every page is looked at, and the
// scanned ones are decoded and turned as the page is displayed.
#include "imaging/codecs/pdf/PdfFileFormat.h"

#include <cmath>
#include <cstring>

#include "imaging/codecs/pdf/PdfReader.h"
#include "imaging/core/Errors.h"
#include "imaging/io/IO.h"

namespace imaging {

namespace {

// A PDF may carry some bytes before its header; readers look this far.
constexpr int32_t HeaderSearchBytes = 1024;

std::vector<uint8_t> ReadWhole(TSource& source) {
  std::vector<uint8_t> data;
  const int64_t size = source.Size() - source.Tell();
  if (size > MaxImageDataSize) RaiseImageError("PDF of %d bytes is too large.", {size});
  data.resize(static_cast<size_t>(size > 0 ? size : 0));
  size_t done = 0;
  while (done < data.size()) {
    const int32_t chunk = static_cast<int32_t>(std::min<size_t>(data.size() - done, 1 << 24));
    const int32_t got = source.Read(data.data() + done, chunk);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  data.resize(done);
  return data;
}

}  // namespace

void TPdfFileFormat::InitFormat() {
  FName = "Portable Document Format";
  FFeatures = {ffLoad, ffMultiImage};
  FSupportedFormats = {};
  SetMasks("*.pdf");
}

bool TPdfFileFormat::TestFormat(TSource& source) {
  char probe[HeaderSearchBytes];
  const int32_t got = source.Peek(probe, sizeof probe);
  for (int32_t i = 0; i + 5 <= got; ++i)
    if (std::memcmp(probe + i, "%PDF-", 5) == 0) return true;
  return false;
}

bool TPdfFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                                TMetadata& facts) {
  std::vector<pdf::TPageResult> pages;
  pdf::ReadPdfPages(ReadWhole(source), onlyFirstLevel, pages);
  for (pdf::TPageResult& p : pages) images.push_back(std::move(p.Image));
  for (size_t i = 0; i < pages.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    if (!pages[i].NotScanned.empty())
      facts.SetMetaItem(SMetaPageNotScanned, pages[i].NotScanned, index);
    else
      facts.SetPhysicalPixelSize(ruSizeInMicroMeters, pages[i].PixelWidthUm, pages[i].PixelHeightUm,
                                 false, index);
    if (!pages[i].Coding.empty()) facts.SetMetaItem(SMetaPageCoding, pages[i].Coding, index);
  }
  return true;
}

std::unique_ptr<TPageReader> TPdfFileFormat::OpenPages(std::unique_ptr<TSource> source,
                                                       bool allPages) {
  return pdf::OpenPdfPages(*this, std::move(source), allPages);
}

void RegisterPdfFileFormat() {
  RegisterFileFormatClass<TPdfFileFormat>();
}

}  // namespace imaging
