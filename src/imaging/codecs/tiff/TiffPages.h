// Helpers shared by the TIFF reader's parts: page orientation and the
// reading of one page through libtiff's RGBA interface.
#pragma once

#include "imaging/codecs/tiff/TiffLib.h"
#include "imaging/core/ImageData.h"

namespace imaging::tiff {

// Replaces image by its view for the TIFF Orientation value (1 to 8).
void ApplyOrientation(TImageData& image, int32_t orientation);

// The current page as fmtA8R8G8B8 with straight alpha, in stored row order,
// for pages only libtiff's RGBA interface can give (CMYK, YCbCr, LogLuv ...).
void ReadRgbaPage(TIFF* tif, TClientData& client, uint32_t width, uint32_t height,
                  TImageData& image);

// Undoes premultiplied alpha of fmtA8R8G8B8 or fmtA8Gray8 pixels.
void UnpremultiplyAlpha(TImageData& image);

}  // namespace imaging::tiff
