// The page reader's load bracket, and the reader of the formats whose file
// is one page.
#include "imaging/files/PageReader.h"

#include "imaging/core/Conversion.h"
#include "imaging/files/FileFormat.h"
#include "imaging/files/Options.h"

namespace imaging {

TPageReader::TPageReader(const TImageFileFormat& format, std::string fileName)
    : FFormat(format), FFileName(std::move(fileName)) {}

void RaisePageReadError(const TImageFileFormat& format, const std::string& fileName) {
  const std::string ext = format.Extensions().empty() ? std::string() : format.Extensions().front();
  RaiseImageError("Error while loading images from file \"%s\" (file format: %s).",
                  {fileName, ext});
}

// The same checks and messages as a whole load (TImageFileFormat::LoadFromSource).
bool TPageReader::ReadPage(int32_t index, TImageData& image, TMetadata& facts) {
  image.Reset();
  try {
    DecodePage(index, image, facts);
    bool valid = IsImageValid(image);
    if (valid && LoadOverrideFormat != fmtUnknown)
      valid = ConvertImageFormat(image, static_cast<TImageFormat>(LoadOverrideFormat));
    if (!valid) image.Reset();
    return valid;
  } catch (...) {
    image.Reset();
    RaisePageReadError(FFormat, FFileName);
  }
}

namespace {

// A file whose content is one page: its first image, decoded on demand
// from the source the format was detected on.
class TSinglePageReader final : public TPageReader {
 public:
  TSinglePageReader(TImageFileFormat& format, std::unique_ptr<TSource> source)
      : TPageReader(format, source->FileName()),
        FCodec(format),
        FSource(std::move(source)),
        FStart(FSource->Tell()) {}
  int32_t PageCount() const override { return 1; }

 protected:
  void DecodePage(int32_t index, TImageData& image, TMetadata& facts) override {
    ImagingAssert(index == 0, "TSinglePageReader: the file has one page");
    std::lock_guard<std::mutex> lock(FLock);
    FSource->Seek(FStart, smFromBeginning);
    TDynImageDataArray images;
    TMetadata found;
    if (FCodec.ReadImages(*FSource, images, true, found) && !images.empty())
      image = std::move(images.front());
    facts = std::move(found);
  }

 private:
  TImageFileFormat& FCodec;
  std::unique_ptr<TSource> FSource;
  int64_t FStart;
  std::mutex FLock;
};

}  // namespace

std::unique_ptr<TPageReader> TImageFileFormat::OpenPages(std::unique_ptr<TSource> source,
                                                         bool /*allPages*/) {
  return std::make_unique<TSinglePageReader>(*this, std::move(source));
}

}  // namespace imaging
