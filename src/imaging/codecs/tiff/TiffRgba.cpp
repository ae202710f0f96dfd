// Pages that only libtiff's RGBA interface can decode (CMYK, YCbCr with
// subsampling, old-style JPEG, LogLuv, Lab, odd bit depths), read as 8-bit
// RGBA, and the alpha helper that turns premultiplied pixels back.
#include <algorithm>
#include <utility>

#include "imaging/codecs/tiff/TiffPages.h"

namespace imaging::tiff {

namespace {

struct TRgbaImageGuard {
  TIFFRGBAImage* Image;
  ~TRgbaImageGuard() { TIFFRGBAImageEnd(Image); }
};

}  // namespace

void UnpremultiplyAlpha(TImageData& image) {
  const int64_t count = static_cast<int64_t>(image.Width) * image.Height;
  const int32_t step = image.Format == fmtA8Gray8 ? 2 : 4;
  const int32_t alpha = step - 1;
  for (int64_t i = 0; i < count; ++i) {
    uint8_t* p = image.Bits() + i * step;
    const uint32_t a = p[alpha];
    if (a == 255) continue;
    for (int32_t c = 0; c < alpha; ++c)
      p[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (p[c] * 255 + a / 2) / a));
  }
}

void ReadRgbaPage(TIFF* tif, TClientData& client, uint32_t width, uint32_t height,
                  TImageData& image) {
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message))
    RaiseImageError("Unsupported TIFF page: %s", {std::string(message)});
  const int64_t bytes =
      PixelDataSize(fmtA8R8G8B8, static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (width > INT32_MAX || height > INT32_MAX || bytes <= 0 || bytes > MaxImageDataSize)
    RaiseImageError("Image of %d x %d pixels is too large.", {int64_t{width}, int64_t{height}});
  TIFFRGBAImage rgba{};
  if (!TIFFRGBAImageBegin(&rgba, tif, 1, message))
    RaiseImageError("Unsupported TIFF page: %s", {std::string(message)});
  TRgbaImageGuard rgbaGuard{&rgba};
  // Asking for the stored orientation keeps rows as stored; the caller turns
  // the page for all orientations alike.
  rgba.req_orientation = rgba.orientation;
  if (!NewImageData(static_cast<int32_t>(width), static_cast<int32_t>(height), fmtA8R8G8B8, image))
    RaiseImageError("Cannot create an image of %d x %d pixels.", {int64_t{width}, int64_t{height}});
  if (!TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(image.Bits()), width, height) ||
      !client.LastError.empty())
    RaiseTiffError(client, "Cannot decode the TIFF page.");
  // libtiff packs R in the low byte; ours is B, G, R, A in memory.
  const int64_t count = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < count; ++i) std::swap(image.Bits()[i * 4], image.Bits()[i * 4 + 2]);
  if (rgba.alpha) UnpremultiplyAlpha(image);
}

}  // namespace imaging::tiff
