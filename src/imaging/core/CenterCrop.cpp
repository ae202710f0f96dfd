// The centre window of an image, row by row.
#include "imaging/core/CenterCrop.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/Conversion.h"

namespace imaging {

namespace {

// Floor of a / 2 for negative differences too.
int64_t HalfDown(int64_t value) {
  return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

bool CropAroundCenter(TImageData& image, int32_t width, int32_t height, uint32_t backgroundColor) {
  if (!IsImageValid(image) || width < 1 || height < 1) return false;
  if (image.Width == width && image.Height == height) return true;

  const TImageFormat originalFormat = image.Format;
  // Packed and block formats have no whole bytes per pixel to copy.
  if (GetFormatInfo(image.Format)->IsSpecial) ConvertImageFormat(image, fmtA8R8G8B8);
  const int32_t bytes = GetFormatInfo(image.Format)->BytesPerPixel;

  TImageData window;
  NewImageData(width, height, image.Format, window, backgroundColor);
  if (image.Palette() != nullptr && window.Palette() != nullptr)
    std::memcpy(window.Palette(), image.Palette(), GetFormatInfo(image.Format)->PaletteEntries * 4);

  // Window pixel (x, y) is image pixel (x + left, y + top).
  const int64_t left = HalfDown(int64_t{image.Width} - width);
  const int64_t top = HalfDown(int64_t{image.Height} - height);
  const int64_t firstX = std::max<int64_t>(0, -left);
  const int64_t lastX = std::min<int64_t>(width, image.Width - left);
  const int64_t firstY = std::max<int64_t>(0, -top);
  const int64_t lastY = std::min<int64_t>(height, image.Height - top);
  for (int64_t y = firstY; y < lastY && firstX < lastX; ++y)
    std::memcpy(window.Bits() + (y * width + firstX) * bytes,
                image.Bits() + ((y + top) * image.Width + firstX + left) * bytes,
                static_cast<size_t>(lastX - firstX) * bytes);

  std::swap(image, window);
  if (image.Format != originalFormat) ConvertImageFormat(image, originalFormat);
  return true;
}

}  // namespace imaging
