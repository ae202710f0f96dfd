// Composition of MNG-LC/VLC streams: every decoded layer is laid on the
// MHDR canvas at its DEFI position, and the framing modes of FRAM decide
// when the canvas becomes a frame (after every layer in modes 1 and 3,
// at the next FRAM in modes 2 and 4) and when it is cleared to the
// background (before every frame in modes 3 and 4, only at the start in
// modes 1 and 2).
#include <algorithm>
#include <cstring>

#include "imaging/codecs/png/NGFileHandlers.h"
#include "imaging/core/Conversion.h"

namespace imaging {
namespace {

// Frames may hold 16 million pixels more than 16 times the pixels of the
// decoded layers: room for large canvases and long animations of sprites,
// not for a few bytes that unfold into gigabytes.
constexpr int64_t FramePixelMargin = int64_t(1) << 24;
constexpr int64_t FramePixelFactor = 16;

// Straight-alpha "over" of one B, G, R, A pixel.
void Over(const uint8_t* s, uint8_t* d) {
  const uint32_t sa = s[3], da = d[3];
  if (sa == 255 || da == 0) {
    std::memcpy(d, s, 4);
    return;
  }
  if (sa == 0) return;
  const uint32_t keep = da * (255 - sa);  // scaled by 255
  const uint32_t outA255 = sa * 255 + keep;
  for (int k = 0; k < 3; ++k)
    d[k] = uint8_t((s[k] * sa * 255 + d[k] * keep + outA255 / 2) / outA255);
  d[3] = uint8_t((outA255 + 127) / 255);
}

void FillBackground(TImageData& canvas, const TNGFileHandler& handler) {
  const TColor32Rec c = handler.HasBackground ? handler.Background : TColor32Rec{};
  for (int64_t i = 0; i < int64_t(canvas.Width) * canvas.Height; ++i)
    std::memcpy(canvas.Bits() + i * 4, &c, 4);
}

}  // namespace

void ComposeMNG(const TNGFileHandler& handler, TDynImageDataArray& layers,
                TDynImageDataArray& frames, std::vector<int32_t>& layerOfFrame) {
  const int32_t width = int32_t(std::min<uint32_t>(handler.MHDR.FrameWidth, INT32_MAX));
  const int32_t height = int32_t(std::min<uint32_t>(handler.MHDR.FrameHeight, INT32_MAX));
  if (width <= 0 || height <= 0)
    RaiseImageError("Invalid MNG frame size %dx%d.",
                    {int64_t(handler.MHDR.FrameWidth), int64_t(handler.MHDR.FrameHeight)});
  // A tiny stream can claim a huge canvas and many frames of it; what the
  // frames hold may exceed what its layers hold only by a fixed margin.
  int64_t layerPixels = 0;
  for (const TImageData& layer : layers) layerPixels += int64_t(layer.Width) * layer.Height;
  const int64_t pixelLimit = FramePixelMargin + FramePixelFactor * layerPixels;
  int64_t framePixels = int64_t(width) * height;
  if (framePixels > pixelLimit)
    RaiseImageError("MNG canvas of %dx%d is out of proportion to its %d pixels of images.",
                    {int64_t(width), int64_t(height), layerPixels});
  TImageData canvas;
  if (!NewImageData(width, height, fmtA8R8G8B8, canvas))
    RaiseImageError("Cannot make the %dx%d MNG canvas.", {int64_t(width), int64_t(height)});
  FillBackground(canvas, handler);
  bool clear = !handler.HasBackground;  // the canvas is wholly transparent
  bool pending = false;                 // layers drawn since the last frame

  size_t lastLayer = 0;
  auto emit = [&](const TImageData* asDecoded) {
    layerOfFrame.push_back(int32_t(lastLayer));
    framePixels +=
        asDecoded ? int64_t(asDecoded->Width) * asDecoded->Height : int64_t(width) * height;
    if (framePixels > pixelLimit)
      RaiseImageError("MNG frames would need over %d pixels for %d pixels of images.",
                      {pixelLimit, layerPixels});
    frames.emplace_back();
    if (!CopyImageData(asDecoded ? *asDecoded : canvas, frames.back()))
      RaiseImageError("Cannot copy an MNG frame.");
    pending = false;
  };

  for (size_t i = 0; i < layers.size(); ++i) {
    const TFrameInfo& info = handler.Frames[i];
    if (info.Hidden) continue;
    const uint8_t mode = info.FramingMode;
    const bool layerPerFrame = mode == 1 || mode == 3;
    if (!layerPerFrame && info.NewSubframe && pending) emit(nullptr);
    if ((mode == 3 || (mode == 4 && !pending)) && i > 0) {
      FillBackground(canvas, handler);
      clear = !handler.HasBackground;
    }
    TImageData layer;
    if (!CopyImageData(layers[i], layer) || !ConvertImageFormat(layer, fmtA8R8G8B8))
      RaiseImageError("Cannot convert an MNG layer.");
    const TImageFormatInfo* own = GetFormatInfo(layers[i].Format);
    const bool whole =
        info.MNGX == 0 && info.MNGY == 0 && layer.Width == width && layer.Height == height;
    const bool asDecoded = whole && (clear || (own && !own->HasAlphaChannel));

    // Clip the layer to the canvas; positions may be negative.
    const int64_t x0 = std::max<int64_t>(0, info.MNGX), y0 = std::max<int64_t>(0, info.MNGY);
    const int64_t x1 = std::min<int64_t>(width, int64_t(info.MNGX) + layer.Width);
    const int64_t y1 = std::min<int64_t>(height, int64_t(info.MNGY) + layer.Height);
    for (int64_t y = y0; y < y1; ++y)
      for (int64_t x = x0; x < x1; ++x)
        Over(layer.Bits() + ((y - info.MNGY) * layer.Width + (x - info.MNGX)) * 4,
             canvas.Bits() + (y * width + x) * 4);
    clear = false;
    pending = true;
    lastLayer = i;
    if (layerPerFrame) emit(asDecoded ? &layers[i] : nullptr);
  }
  if (pending) emit(nullptr);
}

}  // namespace imaging
