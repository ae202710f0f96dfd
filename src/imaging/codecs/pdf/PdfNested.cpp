// The nested loads of the PDF reader: DCT and wrapped CCITT data through
// this layer's own JPEG and TIFF codecs.
#include "imaging/codecs/pdf/PdfReader.h"
#include "imaging/core/Errors.h"
#include "imaging/files/Registry.h"

namespace imaging::pdf {

void LoadNested(const std::string& ext, const std::vector<uint8_t>& data, TImageData& out) {
  TImageFileFormat* format = FindFormatByExtension(ext);
  if (!format) RaiseImageError("No %s codec is registered.", {ext});
  TDynImageDataArray images;
  // A nested load has its own source and facts: nothing of the PDF's own
  // read is touched.
  const bool loaded =
      format->LoadFromMemory(data.data(), static_cast<int64_t>(data.size()), images, true);
  if (!loaded || images.empty()) RaiseImageError("The %s data cannot be decoded.", {ext});
  out = std::move(images.front());
}

}  // namespace imaging::pdf
