// Composition of animated PNG frames into full-size images. Each frame is
// drawn into its region of a canvas the size of the IHDR (starting fully
// transparent black), either replacing the region (blend "source") or
// alpha-composited over it (blend "over"); a copy of the canvas is the
// frame's image; then the region is left, cleared, or restored to what it
// was before the frame (dispose "none", "background", "previous").
#include <algorithm>
#include <cstring>

#include "imaging/codecs/InputBounds.h"
#include "imaging/codecs/png/NGFileHandlers.h"

namespace imaging {
namespace {

// Total pixel memory an animation may produce; a tiny file with a huge
// canvas and many frames must not exhaust the machine.
constexpr int64_t MaxAnimationBytes = int64_t(4) << 30;

// Palette and black-and-white frames are composed in 32-bit colour, so that
// transparency and blending have somewhere to live.
TImageFormat CanvasFormatFor(TImageFormat frameFormat) {
  return frameFormat == fmtIndex8 || frameFormat == fmtBinary ? fmtA8R8G8B8 : frameFormat;
}

// The frame's pixels in the canvas format, rows packed.
std::vector<uint8_t> FramePixels(const TImageData& frame, TImageFormat canvasFormat) {
  if (frame.Format == canvasFormat)
    return std::vector<uint8_t>(frame.Bits(), frame.Bits() + frame.Size);
  const size_t pixels = size_t(frame.Width) * size_t(frame.Height);
  std::vector<uint8_t> out(pixels * 4);
  uint8_t* d = out.data();
  if (frame.Format == fmtIndex8) {
    for (size_t i = 0; i < pixels; ++i, d += 4)
      std::memcpy(d, &frame.Palette()[frame.Bits()[i]], 4);
  } else {  // fmtBinary: a set bit is white
    const size_t rowBytes = (size_t(frame.Width) + 7) / 8;
    for (int32_t y = 0; y < frame.Height; ++y)
      for (int32_t x = 0; x < frame.Width; ++x, d += 4) {
        bool set = frame.Bits()[size_t(y) * rowBytes + size_t(x) / 8] & (0x80 >> (x % 8));
        std::memset(d, set ? 0xFF : 0x00, 3);
        d[3] = 0xFF;
      }
  }
  return out;
}

// APNG's "over" operator on one pixel, channels of 8 or 16 bits with the
// alpha channel last.
template <class T>
void BlendOver(T* dst, const T* src, int channels) {
  constexpr uint64_t Max = T(~T(0));
  const int a = channels - 1;
  const uint64_t sa = src[a], da = dst[a];
  if (sa == 0) return;
  if (sa == Max || da == 0) {
    std::memcpy(dst, src, sizeof(T) * size_t(channels));
    return;
  }
  const uint64_t u = sa * Max, v = (Max - sa) * da, al = u + v;
  for (int c = 0; c < a; ++c) dst[c] = T((src[c] * u + dst[c] * v) / al);
  dst[a] = T(al / Max);
}

void DrawFrame(TImageData& canvas, const TImageFormatInfo& info, const TfcTL& fc,
               const std::vector<uint8_t>& src) {
  const size_t bpp = size_t(info.BytesPerPixel);
  const size_t canvasStride = size_t(canvas.Width) * bpp, rowBytes = size_t(fc.Width) * bpp;
  const bool blend = fc.BlendOp == APNG_BLEND_OP_OVER && info.HasAlphaChannel;
  const bool wide = bpp == size_t(info.ChannelCount) * 2;
  for (uint32_t y = 0; y < fc.Height; ++y) {
    uint8_t* d = canvas.Bits() + size_t(fc.YOffset + y) * canvasStride + size_t(fc.XOffset) * bpp;
    const uint8_t* s = src.data() + size_t(y) * rowBytes;
    if (!blend) {
      std::memcpy(d, s, rowBytes);
      continue;
    }
    for (uint32_t x = 0; x < fc.Width; ++x, d += bpp, s += bpp) {
      if (wide) {
        uint16_t dp[4], sp[4];
        std::memcpy(dp, d, bpp);
        std::memcpy(sp, s, bpp);
        BlendOver<uint16_t>(dp, sp, info.ChannelCount);
        std::memcpy(d, dp, bpp);
      } else {
        BlendOver<uint8_t>(d, s, info.ChannelCount);
      }
    }
  }
}

void CopyRegion(const TImageData& canvas, size_t bpp, const TfcTL& fc, std::vector<uint8_t>& saved,
                bool restore) {
  const size_t canvasStride = size_t(canvas.Width) * bpp, rowBytes = size_t(fc.Width) * bpp;
  if (!restore) saved.resize(rowBytes * fc.Height);
  for (uint32_t y = 0; y < fc.Height; ++y) {
    uint8_t* c = canvas.Bits() + size_t(fc.YOffset + y) * canvasStride + size_t(fc.XOffset) * bpp;
    uint8_t* s = saved.data() + size_t(y) * rowBytes;
    if (restore)
      std::memcpy(c, s, rowBytes);
    else
      std::memcpy(s, c, rowBytes);
  }
}

}  // namespace

void AnimateAPNG(const std::vector<TFrameInfo>& frames, size_t used, TDynImageDataArray& images,
                 std::vector<int32_t>& imageIndexOfFrame) {
  imageIndexOfFrame.assign(frames.size(), -1);
  used = std::min(used, frames.size());
  if (used == 0 || images.size() != used) return;

  const TIHDR& ihdr = frames.front().IHDR;
  const TImageFormat canvasFormat = CanvasFormatFor(images.front().Format);
  const TImageFormatInfo* info = GetFormatInfo(canvasFormat);
  const auto end = frames.begin() + std::ptrdiff_t(used);
  const int64_t animated =
      std::count_if(frames.begin(), end, [](const TFrameInfo& f) { return f.HasfcTL; });
  const int64_t canvasBytes =
      PixelDataSize(canvasFormat, int32_t(ihdr.Width), int32_t(ihdr.Height));
  // Each composed frame is a whole canvas; the image data must be able to
  // describe that many pixels at deflate's best ratio on 1-bit data.
  int64_t dataBytes = 0;
  for (auto f = frames.begin(); f != end; ++f) dataBytes += int64_t(f->IDATMemory.size());
  RequireDataForFrames(ihdr.Width, ihdr.Height, animated + 1, dataBytes,
                       double(DeflateMaxBytesPerByte) * 8, "deflate");
  if (canvasBytes <= 0 || canvasBytes > MaxImageDataSize ||
      canvasBytes * (animated + 1) > MaxAnimationBytes)
    RaiseImageError("APNG animation of %d frames of %dx%d pixels is too large.",
                    {animated, int64_t(ihdr.Width), int64_t(ihdr.Height)});

  TImageData canvas;
  if (!NewImageData(int32_t(ihdr.Width), int32_t(ihdr.Height), canvasFormat, canvas))
    RaiseImageError("APNG canvas of %dx%d pixels cannot be made.",
                    {int64_t(ihdr.Width), int64_t(ihdr.Height)});
  // APNG starts from fully transparent black; a new image's fill is opaque.
  std::memset(canvas.Bits(), 0, size_t(canvas.Size));

  TDynImageDataArray result;
  std::vector<uint8_t> saved;
  for (size_t i = 0; i < used; ++i) {
    const TFrameInfo& frame = frames[i];
    if (!frame.HasfcTL) continue;  // a default image outside the animation
    const TfcTL& fc = frame.fcTL;
    if (images[i].Width != int32_t(fc.Width) || images[i].Height != int32_t(fc.Height) ||
        CanvasFormatFor(images[i].Format) != canvasFormat)
      RaiseImageError("APNG frame %d does not match its fcTL chunk.", {int64_t(i)});
    if (fc.DisposeOp == APNG_DISPOSE_OP_PREVIOUS)
      CopyRegion(canvas, size_t(info->BytesPerPixel), fc, saved, false);
    DrawFrame(canvas, *info, fc, FramePixels(images[i], canvasFormat));

    TImageData shot;
    if (!CopyImageData(canvas, shot))
      RaiseImageError("APNG frame %d cannot be copied.", {int64_t(i)});
    result.push_back(std::move(shot));
    imageIndexOfFrame[i] = int32_t(result.size() - 1);

    if (fc.DisposeOp == APNG_DISPOSE_OP_BACKGROUND) {
      const uint64_t zero[2] = {0, 0};
      FillImageRect(canvas, int32_t(fc.XOffset), int32_t(fc.YOffset), int32_t(fc.Width),
                    int32_t(fc.Height), zero);
    } else if (fc.DisposeOp == APNG_DISPOSE_OP_PREVIOUS) {
      // On the first frame the saved region is the empty canvas, which is
      // what the APNG rule (treat it as "background") asks for.
      CopyRegion(canvas, size_t(info->BytesPerPixel), fc, saved, true);
    }
  }
  images.clear();
  images = std::move(result);
}

}  // namespace imaging
