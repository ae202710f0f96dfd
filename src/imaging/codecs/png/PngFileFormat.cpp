// The PNG codec class: identity, options, the signature test, the choice of
// a savable pixel format, and the load and save sequences over the chunk
// reader and writer.
#include "imaging/codecs/png/PngFileFormat.h"

#include <algorithm>
#include <cstring>

#include "imaging/codecs/png/NGFileHandlers.h"
#include "imaging/core/Conversion.h"

namespace imaging {
namespace {

// Pixel formats a lossless save can write as they are, loaded into FSupportedFormats by
// InitFormat.
const TImageFormat LosslessFormats[] = {
    fmtIndex8,   fmtGray8,     fmtA8Gray8,      fmtGray16,    fmtA16Gray16,    fmtR8G8B8,
    fmtA8R8G8B8, fmtR16G16B16, fmtA16R16G16B16, fmtB16G16R16, fmtA16B16G16R16, fmtBinary};
// When lossy compression is on, ListSupportedFormats offers only these four 8-bit grey or RGB
// formats, with or without alpha.
const TImageFormat LossyFormats[] = {fmtGray8, fmtA8Gray8, fmtR8G8B8, fmtA8R8G8B8};

// CheckOptionsValidity falls back to these defaults when an option leaves its range.
constexpr int32_t DefaultPreFilter = 5;
constexpr int32_t DefaultCompressLevel = 5;
constexpr int32_t DefaultQuality = 90;

}  // namespace

void TNetworkGraphicsFileFormat::InitFormat() {
  FFeatures = {ffLoad, ffSave};
  FPreFilter = DefaultPreFilter;
  FCompressLevel = DefaultCompressLevel;
  FLossyCompression = OptionFalse;
  FLossyAlpha = OptionFalse;
  FQuality = DefaultQuality;
  FProgressive = OptionFalse;
  FZLibStrategy = 1;  // Z_FILTERED
  // Reset first, so that calling InitFormat again cannot leave stale bits from an earlier set.
  FSupportedFormats.reset();
  for (TImageFormat f : LosslessFormats) FSupportedFormats.set(f);
}

// Returns the bound lossless set unless lossy compression is on; in that case it builds a fresh
// set from LossyFormats.
TImageFormats TNetworkGraphicsFileFormat::ListSupportedFormats() const {
  if (!FLossyCompression) return FSupportedFormats;
  TImageFormats lossy;
  for (TImageFormat f : LossyFormats) lossy.set(f);
  return lossy;
}

// Picks the nearest savable format from the source's traits. For example, a grey image with alpha
// and more than two bytes per pixel becomes fmtA16Gray16, grey without alpha always becomes
// fmtGray16, and floating-point colour becomes 16-bit BGR.
void TNetworkGraphicsFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) {
  TImageFormat target;
  if (FLossyCompression) {
    if (info.HasGrayChannel)
      target = info.HasAlphaChannel ? fmtA8Gray8 : fmtGray8;
    else
      target = info.HasAlphaChannel ? fmtA8R8G8B8 : fmtR8G8B8;
  } else if (info.HasGrayChannel) {
    if (info.HasAlphaChannel)
      target = info.BytesPerPixel > 2 ? fmtA16Gray16 : fmtA8Gray8;
    else
      target = fmtGray16;
  } else if (info.IsFloatingPoint) {
    target = info.HasAlphaChannel ? fmtA16B16G16R16 : fmtB16G16R16;
  } else if (info.HasAlphaChannel || info.IsSpecial) {
    target = fmtA8R8G8B8;
  } else {
    target = fmtR8G8B8;
  }
  ConvertImageFormat(image, target);
}

// Returns false when fewer than eight bytes are available, so a short source never matches the
// signature.
bool TNetworkGraphicsFileFormat::TestFormat(TSource& source) {
  TNGSignature bytes{};
  const int32_t n = source.Peek(bytes.data(), 8);
  return n == 8 && bytes == FSignature;
}

// Out-of-range values are reset, not clamped: a compress level of 12 becomes 5, not 9.
void TNetworkGraphicsFileFormat::CheckOptionsValidity() {
  if (FPreFilter < 0 || FPreFilter > 6) FPreFilter = DefaultPreFilter;
  if (FCompressLevel < 0 || FCompressLevel > 9) FCompressLevel = DefaultCompressLevel;
  if (FQuality < 1 || FQuality > 100) FQuality = DefaultQuality;
}

void TPNGFileFormat::InitFormat() {
  // The base call runs first so its defaults are in place before this class overrides the features
  // and name.
  TNetworkGraphicsFileFormat::InitFormat();
  FName = "Portable Network Graphics";
  FFeatures = {ffLoad, ffSave, ffMultiImage};
  FSignature = PNGSignature;
  FLoadAnimated = OptionTrue;
  SetMasks("*.png");
  BindOption(PngPreFilterOption, &FPreFilter);
  BindOption(PngCompressLevelOption, &FCompressLevel);
  BindOption(PngLoadAnimatedOption, &FLoadAnimated);
  BindOption(PngZLibStrategyOption, &FZLibStrategy);
  // LossyAlpha, Quality and Progressive keep -1, so a save's options cannot override them for PNG.
  FOptionIds = {.PreFilter = PngPreFilterOption,
                .CompressLevel = PngCompressLevelOption,
                .ZLibStrategy = PngZLibStrategyOption};
}

bool TPNGFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                                TMetadata& facts) {
  TNGFileLoader loader(*this);
  std::vector<int32_t> imageIndexOfFrame;
  // Metadata is recorded whether or not decoding succeeds.
  struct MetaOnExit {
    TNGFileLoader& Loader;
    std::vector<int32_t>& Map;
    TMetadata& Facts;
    ~MetaOnExit() {
      try {
        Loader.LoadMetaData(Map, Facts);
      } catch (...) {
      }
    }
  } metaOnExit{loader, imageIndexOfFrame, facts};

  if (!loader.LoadFile(source) || loader.Frames.empty()) return false;

  // Whoever asks for one image gets the first composed frame (or, without
  // composition, the first frame): later frames are neither decoded nor
  // composed, so they cannot cost memory or time.
  const bool animate = loader.FileType == ngAPNG && LoadAnimated();
  size_t used = loader.Frames.size();
  // Starting from one frame, further frames are taken as long as the last one taken has no fcTL.
  if (onlyFirstLevel) {
    used = 1;
    if (animate)
      while (used < loader.Frames.size() && !loader.Frames[used - 1].HasfcTL) ++used;
  }

  // Decoded frames are ours until they are handed over at the end.
  TDynImageDataArray decoded;
  decoded.resize(used);
  for (size_t i = 0; i < used; ++i) {
    const TFrameInfo& frame = loader.Frames[i];
    // JPEG frames are skipped and keep an empty slot in decoded.
    if (frame.IsJpegFrame) continue;
    loader.LoadImageFromPNGFrame(frame, decoded[i]);
    loader.ApplyFrameSettings(frame, decoded[i]);
  }
  if (animate) {
    AnimateAPNG(loader.Frames, used, decoded, imageIndexOfFrame);
  } else {
    // Frames past used map to -1, meaning no image was produced for them.
    imageIndexOfFrame.assign(loader.Frames.size(), -1);
    for (size_t i = 0; i < decoded.size(); ++i) imageIndexOfFrame[i] = int32_t(i);
  }
  images.insert(images.end(), std::make_move_iterator(decoded.begin()),
                std::make_move_iterator(decoded.end()));
  return true;
}

// The write list is never changed: a frame that needs padding or conversion is copied into owned
// first.
bool TPNGFileFormat::WriteImages(TTarget& target, const TWriteList& images,
                                 const TWriteOptions& options, const TMetadata& facts) {
  TNGFileSaver saver(*this);
  const int32_t first = 0, last = int32_t(images.size()) - 1;
  // One image is written as plain PNG; two or more are written as APNG.
  saver.FileType = last - first + 1 < 2 ? ngPNG : ngAPNG;
  saver.SetFileOptions(options);

  // Animation frames share the first image's format and fit its canvas.
  int32_t canvasWidth = 0, canvasHeight = 0;
  // The canvas is the largest width and largest height over all images. For example, 100x50 and
  // 80x60 give a canvas of 100x60.
  for (int32_t i = first; i <= last; ++i) {
    canvasWidth = std::max(canvasWidth, (*images[size_t(i)]).Width);
    canvasHeight = std::max(canvasHeight, (*images[size_t(i)]).Height);
  }
  TImageFormat animationFormat = fmtUnknown;

  for (int32_t i = first; i <= last; ++i) {
    const TImageData& image = (*images[size_t(i)]);
    TImageData owned;  // a private copy when the frame has to change
    const TImageData* frame = &image;

    if (saver.FileType == ngAPNG) {
      if (i == first) {
        animationFormat = image.Format;
        // A smaller first frame is copied row by row into the top-left corner of a new
        // canvas-sized image, and its palette is copied with four bytes per entry.
        if (image.Width < canvasWidth || image.Height < canvasHeight) {
          if (!NewImageData(canvasWidth, canvasHeight, image.Format, owned)) return false;
          const size_t rowBytes = size_t(PixelDataSize(image.Format, image.Width, 1));
          const size_t canvasRow = size_t(PixelDataSize(image.Format, canvasWidth, 1));
          for (int32_t y = 0; y < image.Height; ++y)
            std::memcpy(owned.Bits() + size_t(y) * canvasRow, image.Bits() + size_t(y) * rowBytes,
                        rowBytes);
          if (image.Palette() && owned.Palette())
            std::memcpy(owned.Palette(), image.Palette(),
                        size_t(GetFormatInfo(image.Format)->PaletteEntries) * 4);
          frame = &owned;
        }
      } else if (image.Format != animationFormat) {
        // Later frames are converted to the first frame's format; any failure aborts the whole
        // write.
        if (!CopyImageData(image, owned) || !ConvertImageFormat(owned, animationFormat))
          return false;
        frame = &owned;
      }
    }
    saver.AddFrame(*frame, false);
  }
  saver.SaveFile(target, facts);
  return true;
}

void RegisterPngFileFormat() {
  RegisterFileFormatClass<TPNGFileFormat>();
}

}  // namespace imaging
