// The MNG and JNG codec classes: identity, options, and the load and save
// sequences over the chunk reader and writer.
#include "imaging/codecs/png/MngJngFileFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/codecs/png/NGFileHandlers.h"
#include "imaging/core/Conversion.h"

namespace imaging {
namespace {

// Decodes every frame the loader found, PNG or JNG, in file order.
void DecodeFrames(TNGFileLoader& loader, TDynImageDataArray& decoded) {
  // decoded[i] belongs to loader.Frames[i]. ComposeMNG relies on this by indexing handler.Frames
  // with the layer index.
  decoded.resize(loader.Frames.size());
  for (size_t i = 0; i < loader.Frames.size(); ++i) {
    const TFrameInfo& frame = loader.Frames[i];
    if (frame.IsJpegFrame) {
      // JNG frames are not passed to ApplyFrameSettings; only PNG frames are.
      loader.LoadImageFromJNGFrame(frame, decoded[i]);
    } else {
      loader.LoadImageFromPNGFrame(frame, decoded[i]);
      loader.ApplyFrameSettings(frame, decoded[i]);
    }
  }
}

// Metadata is recorded whether or not decoding succeeds.
struct MetaOnExit {
  TNGFileLoader& Loader;
  TMetadata& Facts;
  // The destructor runs both on a normal return and while an exception from decoding unwinds the
  // stack.
  ~MetaOnExit() {
    try {
      // Errors are swallowed here, because a second exception thrown during unwinding would end
      // the program.
      Loader.LoadMetaData({}, Facts);
    } catch (...) {
    }
  }
};

}  // namespace

void TMNGFileFormat::InitFormat() {
  // The base class is set up first, and the fields below then override its values.
  TNetworkGraphicsFileFormat::InitFormat();
  FName = "Multiple Network Graphics";
  FFeatures = {ffLoad, ffSave, ffMultiImage};
  FSignature = MNGSignature;
  SetMasks("*.mng");
  // Each option id is bound to the field that stores its value.
  BindOption(MNGLossyCompressionOption, &FLossyCompression);
  BindOption(MNGLossyAlphaOption, &FLossyAlpha);
  BindOption(MNGPreFilterOption, &FPreFilter);
  BindOption(MNGCompressLevelOption, &FCompressLevel);
  BindOption(MNGQualityOption, &FQuality);
  BindOption(MNGProgressiveOption, &FProgressive);
  FOptionIds = {.PreFilter = MNGPreFilterOption,
                .CompressLevel = MNGCompressLevelOption,
                .LossyAlpha = MNGLossyAlphaOption,
                .Quality = MNGQualityOption,
                .Progressive = MNGProgressiveOption};
}

bool TMNGFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool,
                                TMetadata& facts) {
  TNGFileLoader loader(*this);
  MetaOnExit metaOnExit{loader, facts};
  // When LoadFile fails, the function returns false. MetaOnExit still records whatever metadata
  // was read.
  if (!loader.LoadFile(source)) return false;
  if (loader.Frames.empty()) RaiseImageError("MNG stream holds no image. File may be truncated.");
  TDynImageDataArray layers, frames;
  DecodeFrames(loader, layers);
  std::vector<int32_t> layerOfFrame;
  // layerOfFrame is filled in step with frames, giving for each frame the index of the last layer
  // drawn into it.
  ComposeMNG(loader, layers, frames, layerOfFrame);
  if (frames.empty()) return false;
  if (loader.MNGLoops >= 0) facts.SetMetaItem("AnimationLoops", loader.MNGLoops);
  // A frame lasts the interframe delay in force for its last layer.
  if (loader.MHDR.TicksPerSecond > 0)
    for (size_t i = 0; i < frames.size(); ++i) {
      // The delay is converted from ticks to milliseconds and rounded. For example, 5 ticks at 100
      // ticks per second gives 50 ms.
      const double ticks = loader.Frames[size_t(layerOfFrame[i])].DelayTicks;
      facts.SetMetaItem("FrameDelay",
                        int64_t(std::nearbyint(ticks * 1000.0 / loader.MHDR.TicksPerSecond)),
                        int32_t(i));
    }
  // The frames are moved, not copied, onto the end of images.
  images.insert(images.end(), std::make_move_iterator(frames.begin()),
                std::make_move_iterator(frames.end()));
  return true;
}

bool TMNGFileFormat::WriteImages(TTarget& target, const TWriteList& images,
                                 const TWriteOptions& options, const TMetadata& facts) {
  TNGFileSaver saver(*this);
  saver.FileType = ngMNG;
  saver.SetFileOptions(options);
  // Every frame fills the whole canvas, so none shows what lay before it.
  int32_t width = 0, height = 0;
  // The canvas size is the largest width and the largest height over all the images, which need
  // not both come from the same image.
  for (int32_t i = 0; i < int32_t(images.size()); ++i) {
    width = std::max(width, (*images[size_t(i)]).Width);
    height = std::max(height, (*images[size_t(i)]).Height);
  }
  for (int32_t i = 0; i < int32_t(images.size()); ++i) {
    const TImageData& image = (*images[size_t(i)]);
    const TImageData* frame = &image;
    TImageData padded;
    if (image.Width < width || image.Height < height) {
      // When the padded image cannot be made, the whole write fails.
      if (!NewImageData(width, height, image.Format, padded)) return false;
      const TImageFormatInfo* info = GetFormatInfo(image.Format);
      const size_t rowBytes = size_t(PixelDataSize(image.Format, image.Width, 1));
      const size_t paddedRow = size_t(PixelDataSize(image.Format, width, 1));
      // fmtBinary rows pack pixels into bits, so copying whole bytes per row would not line the
      // pixels up. Such an image is padded as fmtGray8 instead.
      if (image.Format == fmtBinary) {
        // Rows of bits: pad through a byte format instead.
        padded.Reset();
        TImageData grey;
        if (!CopyImageData(image, grey) || !ConvertImageFormat(grey, fmtGray8) ||
            !NewImageData(width, height, fmtGray8, padded))
          return false;
        // In fmtGray8 the row stride is the width in bytes, both for the source and for the padded
        // image.
        for (int32_t y = 0; y < grey.Height; ++y)
          std::memcpy(padded.Bits() + size_t(y) * width, grey.Bits() + size_t(y) * grey.Width,
                      size_t(grey.Width));
      } else {
        // Each source row goes to the start of a wider row. The bytes to the right and the rows
        // below are left as NewImageData made them.
        for (int32_t y = 0; y < image.Height; ++y)
          std::memcpy(padded.Bits() + size_t(y) * paddedRow, image.Bits() + size_t(y) * rowBytes,
                      rowBytes);
        // The palette is copied as PaletteEntries entries of 4 bytes each.
        if (image.Palette() && padded.Palette())
          std::memcpy(padded.Palette(), image.Palette(), size_t(info->PaletteEntries) * 4);
      }
      frame = &padded;
    }
    // A nonzero FLossyCompression makes every frame a JNG frame.
    saver.AddFrame(*frame, FLossyCompression != 0);
  }
  saver.SaveFile(target, facts);
  return true;
}

void TJNGFileFormat::InitFormat() {
  TNetworkGraphicsFileFormat::InitFormat();
  FName = "JPEG Network Graphics";
  FFeatures = {ffLoad, ffSave};
  FSignature = JNGSignature;
  // The colour data of a JNG is always JPEG.
  FLossyCompression = OptionTrue;
  SetMasks("*.jng");
  BindOption(JNGLossyAlphaOption, &FLossyAlpha);
  BindOption(JNGAlphaPreFilterOption, &FPreFilter);
  BindOption(JNGAlphaCompressLevelOption, &FCompressLevel);
  BindOption(JNGQualityOption, &FQuality);
  BindOption(JNGProgressiveOption, &FProgressive);
  FOptionIds = {.PreFilter = JNGAlphaPreFilterOption,
                .CompressLevel = JNGAlphaCompressLevelOption,
                .LossyAlpha = JNGLossyAlphaOption,
                .Quality = JNGQualityOption,
                .Progressive = JNGProgressiveOption};
}

bool TJNGFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool,
                                TMetadata& facts) {
  TNGFileLoader loader(*this);
  MetaOnExit metaOnExit{loader, facts};
  // Only the first frame is decoded; any further frames are not read into images.
  if (!loader.LoadFile(source) || loader.Frames.empty()) return false;
  TImageData image;
  loader.LoadImageFromJNGFrame(loader.Frames[0], image);
  images.push_back(std::move(image));
  return true;
}

bool TJNGFileFormat::WriteImages(TTarget& target, const TWriteList& images,
                                 const TWriteOptions& options, const TMetadata& facts) {
  TNGFileSaver saver(*this);
  saver.FileType = ngJNG;
  saver.SetFileOptions(options);
  // Only the first image in the list is written, and always as a JNG frame.
  saver.AddFrame(*images.front(), true);
  saver.SaveFile(target, facts);
  return true;
}

void RegisterMNGFileFormat() {
  RegisterFileFormatClass<TMNGFileFormat>();
}

void RegisterJNGFileFormat() {
  RegisterFileFormatClass<TJNGFileFormat>();
}

}  // namespace imaging
