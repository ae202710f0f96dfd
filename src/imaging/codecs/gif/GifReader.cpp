// The GIF reader: the block loop over extensions and image descriptors, the
// frames with their palettes and graphic control data, and the composition
// of the frames into full-size 32-bit images the way an animation shows them.
#include <algorithm>
#include <cstring>

#include "imaging/codecs/InputBounds.h"
#include "imaging/codecs/gif/GifFileFormat.h"
#include "imaging/codecs/gif/GifLzw.h"

namespace imaging {

namespace {

// A code of at most 12 bits stands for at most 4096 pixels; twice that
// ratio leaves a wide margin.
constexpr double LzwMaxPixelsPerByte = 2 * 4096.0 * 8.0 / 12.0;
constexpr uint8_t GifExtensionIntroducer = 0x21;
constexpr uint8_t GifImageDescriptor = 0x2C;
constexpr uint8_t GifTrailer = 0x3B;
constexpr uint8_t GifPlainTextLabel = 0x01;
constexpr uint8_t GifGraphicControlLabel = 0xF9;
constexpr uint8_t GifCommentLabel = 0xFE;
constexpr uint8_t GifApplicationLabel = 0xFF;
constexpr int32_t GifPaletteEntries = 256;
constexpr int32_t GifAppIdentifierSize = 11;  // 8-byte name and 3-byte code
// Every frame of a tiny file may claim the whole screen, so a long animation
// could ask for any amount of memory; all frames of one load together stay
// below this (a single image is limited to 2 GiB by the image layer).
constexpr int64_t MaxAnimationBytes = int64_t{4} << 30;

enum TDisposalMethod : uint8_t {
  dmNoRemoval = 0,
  dmLeave = 1,
  dmRestoreBackground = 2,
  dmRestorePrevious = 3,
};

struct TFrameInfo {
  uint32_t Left = 0, Top = 0, Width = 0, Height = 0;
  uint8_t Disposal = dmNoRemoval;
  bool HasTransparency = false;
  bool HasLocalPal = false;
  int32_t TransIndex = 0;
  int32_t BackIndex = 0;
};

struct TGraphicControl {
  bool Present = false;
  uint8_t Packed = 0;
  uint16_t Delay = 0;
  uint8_t TransIndex = 0;
};

uint16_t Word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool IsExtensionLabel(uint8_t b) {
  return b == GifGraphicControlLabel || b == GifCommentLabel || b == GifApplicationLabel ||
         b == GifPlainTextLabel;
}

// Reads through the source of the load; a short read is reported
// to the caller, which treats it as the end of the file.
class TGifInput {
 public:
  explicit TGifInput(TSource& source) : FSource(source) {}

  int32_t ReadSome(void* buffer, int32_t count) {
    const int32_t n = FSource.Read(buffer, count);
    return n < 0 ? 0 : n;
  }
  bool Read(void* buffer, int32_t count) { return ReadSome(buffer, count) == count; }
  bool ReadByte(uint8_t& b) { return Read(&b, 1); }
  void Skip(int64_t count) { FSource.Seek(count, smFromCurrent); }

  void SkipSubBlocks() {
    uint8_t len;
    while (ReadByte(len) && len != 0) Skip(len);
  }

  // The code size byte and the sub-block contents, joined, up to the
  // zero-length sub-block or the end of the input.
  void ReadImageData(std::vector<uint8_t>& data) {
    data.clear();
    // The data cannot be longer than what is left of the input; reserving
    // that once spares the copies of a growing buffer on large images.
    const int64_t left = FSource.Size() - FSource.Tell();
    if (left > 0 && static_cast<uint64_t>(left) > data.capacity())
      data.reserve(static_cast<size_t>(left));
    uint8_t b;
    if (!ReadByte(b)) return;
    data.push_back(b);
    uint8_t len;
    while (ReadByte(len) && len != 0) {
      const size_t at = data.size();
      data.resize(at + len);
      const int32_t got = ReadSome(data.data() + at, len);
      if (got < len) {
        data.resize(at + got);
        return;
      }
    }
  }

 private:
  TSource& FSource;
};

// One load: the screen, the frames read so far and the composition cache.
class TGifLoader {
 public:
  TGifLoader(TGifInput& input, TMetadata& metadata, bool keepAllFrames)
      : FIn(input), FMeta(metadata), FKeepAllFrames(keepAllFrames) {}

  void Read();
  // Moves the composed frames (or the indexed ones) into images.
  void TakeImages(TDynImageDataArray& images, bool compose);

 private:
  bool ReadId(uint8_t& id);
  void ReadExtensions(uint8_t& id);
  void ReadApplication(bool& loopSeen);
  void ReadFrame();
  void AnimateFrame(int32_t i, TImageData& canvas);
  void PrepareCanvas(int32_t i, TImageData& canvas, bool cacheUsable);
  bool HidesCanvas(int32_t i, const TImageData& canvas) const;
  void DrawFrame(int32_t j, TImageData& canvas);
  void FillFrameRect(int32_t j, TImageData& canvas, TColor32Rec color);

  TGifInput& FIn;
  TMetadata& FMeta;
  bool FKeepAllFrames;
  uint32_t FScreenWidth = 0, FScreenHeight = 0;
  uint32_t FCanvasWidth = 0, FCanvasHeight = 0;
  int32_t FBackIndex = 0;
  int32_t FGlobalBits = 0;
  bool FHasGlobalPal = false;
  TColor32Rec FGlobalPal[GifPaletteEntries] = {};
  TGraphicControl FControl;
  // Frames kept so far; FrameCount may run ahead of FFrames when only the
  // first frame is wanted and later ones are read for their extents only.
  TDynImageDataArray FFrames;
  std::vector<TFrameInfo> FInfos;
  int32_t FFrameCount = 0;
  int64_t FKeptBytes = 0;
  int64_t FDataBytes = 0;  // LZW data of every frame
  std::vector<uint8_t> FData;
  TImageData FCache;
  int32_t FLastIndex = -1;
};

bool TGifLoader::ReadId(uint8_t& id) {
  if (!FIn.ReadByte(id)) id = GifTrailer;
  return id != GifTrailer;
}

void TGifLoader::Read() {
  uint8_t header[13];
  if (!FIn.Read(header, sizeof(header))) return;
  FScreenWidth = FCanvasWidth = Word(header + 6);
  FScreenHeight = FCanvasHeight = Word(header + 8);
  FBackIndex = header[11];
  FGlobalBits = (header[10] & 7) + 1;
  FHasGlobalPal = (header[10] & 0x80) != 0;
  if (FHasGlobalPal) {
    uint8_t rgb[GifPaletteEntries * 3] = {};
    FIn.ReadSome(rgb, 3 << FGlobalBits);
    for (int32_t i = 0; i < (1 << FGlobalBits); ++i)
      FGlobalPal[i] = TColor32Rec{{rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3], 255}};
  }

  uint8_t id;
  ReadId(id);
  while (id != GifExtensionIntroducer && id != GifImageDescriptor && id != GifTrailer) ReadId(id);
  while (id != GifTrailer) {
    ReadExtensions(id);
    if (id == GifTrailer) break;
    if (id == GifImageDescriptor) ReadFrame();
    ReadId(id);
    if (id != GifExtensionIntroducer && id != GifImageDescriptor) id = GifTrailer;
  }
}

void TGifLoader::ReadExtensions(uint8_t& id) {
  FControl = TGraphicControl{};
  bool loopSeen = false;
  while (id == GifExtensionIntroducer) {
    uint8_t label;
    if (!FIn.ReadByte(label)) {
      id = GifTrailer;
      return;
    }
    if (!IsExtensionLabel(label)) {
      // Unknown extensions have the same sub-block layout as the known ones,
      // so they are skipped whole rather than scanned byte by byte.
      FIn.SkipSubBlocks();
      if (!FIn.ReadByte(id)) id = GifTrailer;
      continue;
    }
    while (IsExtensionLabel(label)) {
      if (label == GifGraphicControlLabel) {
        uint8_t block[6];
        if (!FIn.Read(block, sizeof(block))) {
          id = GifTrailer;
          return;
        }
        FControl.Present = true;
        FControl.Packed = block[1];
        FControl.Delay = Word(block + 2);
        FControl.TransIndex = block[4];
      } else if (label == GifApplicationLabel && !loopSeen) {
        ReadApplication(loopSeen);
      } else {
        FIn.SkipSubBlocks();
      }
      if (!FIn.ReadByte(id)) {
        id = GifTrailer;
        return;
      }
      if (!IsExtensionLabel(id)) break;
      label = id;
    }
  }
}

// NETSCAPE2.0 and ANIMEXTS1.0 carry the loop count in sub-block id 1; any
// other application block is skipped.
void TGifLoader::ReadApplication(bool& loopSeen) {
  uint8_t size;
  if (!FIn.ReadByte(size)) return;
  if (size < GifAppIdentifierSize) {
    FIn.Skip(-1);
    FIn.SkipSubBlocks();
    return;
  }
  char ident[GifAppIdentifierSize];
  if (!FIn.Read(ident, sizeof(ident))) return;
  if (std::memcmp(ident, "NETSCAPE2.0", 11) != 0 && std::memcmp(ident, "ANIMEXTS1.0", 11) != 0) {
    FIn.Skip(-1 - GifAppIdentifierSize);
    FIn.SkipSubBlocks();
    return;
  }
  FIn.Skip(size - GifAppIdentifierSize);  // a longer identifier block
  uint8_t len;
  if (FIn.ReadByte(len)) {
    int32_t n = len;
    uint8_t sub;
    while (n > 0 && FIn.ReadByte(sub)) {
      --n;
      if (sub == 1 && n >= 2) {
        uint8_t count[2];
        if (!FIn.Read(count, 2)) break;
        n -= 2;
        // The count is unsigned: read as signed, counts from 32768 up would turn
        // negative. The item holds the number of showings, 0 meaning endless.
        const int64_t loops = Word(count);
        FMeta.SetMetaItem("AnimationLoops", loops > 0 ? loops + 1 : loops, 0);
      } else if (sub == 2) {
        const int32_t skip = std::min(n, 2);
        FIn.Skip(skip);
        n -= skip;
      }
    }
    if (n > 0) FIn.Skip(n);
    if (len != 0) FIn.SkipSubBlocks();
  }
  loopSeen = true;
}

void TGifLoader::ReadFrame() {
  uint8_t desc[9];
  if (!FIn.Read(desc, sizeof(desc))) return;
  TFrameInfo info;
  info.Left = Word(desc);
  info.Top = Word(desc + 2);
  info.Width = Word(desc + 4);
  info.Height = Word(desc + 6);
  info.HasLocalPal = (desc[8] & 0x80) != 0;
  const bool interlaced = (desc[8] & 0x40) != 0;
  const int32_t localEntries = 1 << ((desc[8] & 7) + 1);
  if (info.Width == 0 || info.Width > FScreenWidth) info.Width = FScreenWidth;
  if (info.Height == 0 || info.Height > FScreenHeight) info.Height = FScreenHeight;
  info.BackIndex = FBackIndex;

  TColor32Rec localPal[GifPaletteEntries] = {};
  if (info.HasLocalPal) {
    uint8_t rgb[GifPaletteEntries * 3] = {};
    FIn.ReadSome(rgb, localEntries * 3);
    for (int32_t i = 0; i < localEntries; ++i)
      localPal[i] = TColor32Rec{{rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3], 255}};
  }
  FIn.ReadImageData(FData);

  // A frame placed beyond the screen, or one without area (possible only on
  // a screen of zero size), has nothing to show.
  if (info.Left > FScreenWidth + 1 || info.Top > FScreenHeight + 1 || info.Width == 0 ||
      info.Height == 0)
    return;
  FCanvasWidth = std::max(FCanvasWidth, info.Left + info.Width);
  FCanvasHeight = std::max(FCanvasHeight, info.Top + info.Height);
  FDataBytes += int64_t(FData.size());
  RequireDataForImage(info.Width, info.Height, int64_t{info.Width} * info.Height,
                      int64_t(FData.size()), LzwMaxPixelsPerByte, "LZW");

  TImageData frame;
  NewImageData(static_cast<int32_t>(info.Width), static_cast<int32_t>(info.Height), fmtIndex8,
               frame);
  if (info.HasLocalPal)
    std::memcpy(frame.Palette(), localPal, sizeof(localPal));
  else if (FHasGlobalPal)
    std::memcpy(frame.Palette(), FGlobalPal, sizeof(FGlobalPal));
  else
    MakeBitLayoutPalette(frame.Palette(), 1 << FGlobalBits, 3, 3, 2, 255);

  if (FControl.Present) {
    info.HasTransparency = (FControl.Packed & 1) != 0;
    info.Disposal = (FControl.Packed >> 2) & 7;
    if (info.HasTransparency) {
      info.TransIndex = FControl.TransIndex;
      frame.Palette()[info.TransIndex].A = 0;
    }
    FMeta.SetMetaItem("FrameDelay", int64_t{FControl.Delay} * 10, FFrameCount);
  }

  try {
    GifLzwDecode(FData.data(), FData.size(), frame.Width, frame.Height, interlaced, frame.Bits());
  } catch (const EImagingError&) {
    return;  // a frame that cannot be decoded is left out; the others stay
  }
  ++FFrameCount;
  // When only the first image is wanted, later frames still count for the
  // canvas size and the metadata, but their pixels are not kept.
  if (FKeepAllFrames || FFrames.empty()) {
    FKeptBytes += frame.Size;
    if (FKeptBytes > MaxAnimationBytes)
      RaiseImageError("GIF frames need more than %d bytes of memory.", {MaxAnimationBytes});
    FFrames.push_back(std::move(frame));
    FInfos.push_back(info);
  }
}

void TGifLoader::FillFrameRect(int32_t j, TImageData& canvas, TColor32Rec color) {
  const TFrameInfo& f = FInfos[j];
  FillImageRect(canvas, static_cast<int32_t>(f.Left), static_cast<int32_t>(f.Top),
                static_cast<int32_t>(f.Width), static_cast<int32_t>(f.Height), &color);
}

// Pixels whose palette entry is transparent leave the canvas as it is.
void TGifLoader::DrawFrame(int32_t j, TImageData& canvas) {
  const TImageData& frame = FFrames[j];
  const TFrameInfo& f = FInfos[j];
  const int32_t width = std::min<int64_t>(frame.Width, int64_t{canvas.Width} - f.Left);
  const int32_t height = std::min<int64_t>(frame.Height, int64_t{canvas.Height} - f.Top);
  auto* dst = reinterpret_cast<TColor32Rec*>(canvas.Bits());
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = frame.Bits() + static_cast<size_t>(y) * frame.Width;
    TColor32Rec* row = dst + static_cast<size_t>(f.Top + y) * canvas.Width + f.Left;
    for (int32_t x = 0; x < width; ++x) {
      const TColor32Rec entry = frame.Palette()[src[x]];
      if (entry.A != 0) row[x] = entry;
    }
  }
}

// The canvas before frame i is drawn: the previous result with the last
// frame's disposal applied, or rebuilt from the last full-screen frame that
// cleared to the background.
void TGifLoader::PrepareCanvas(int32_t i, TImageData& canvas, bool cacheUsable) {
  if (cacheUsable) std::memcpy(canvas.Bits(), FCache.Bits(), canvas.Size);
  TColor32Rec c = FFrames[i].Palette()[FInfos[i].BackIndex];
  if (cacheUsable) {
    const TFrameInfo& last = FInfos[FLastIndex];
    if (last.Disposal == dmRestoreBackground) {
      if (last.HasTransparency) c = FFrames[FLastIndex].Palette()[last.TransIndex];
      FillFrameRect(FLastIndex, canvas, c);
    }
    return;
  }
  if (FInfos[i].HasTransparency) c = FFrames[i].Palette()[FInfos[i].TransIndex];
  FillImageRect(canvas, 0, 0, canvas.Width, canvas.Height, &c);
  int32_t s = 0;
  for (int32_t j = i - 1; j >= 1; --j) {
    if (FFrames[j].Width == canvas.Width && FFrames[j].Height == canvas.Height &&
        FInfos[j].Disposal == dmRestoreBackground) {
      s = j;
      break;
    }
  }
  for (int32_t j = s; j < i; ++j) {
    if (FInfos[j].Disposal == dmNoRemoval || FInfos[j].Disposal == dmLeave)
      DrawFrame(j, canvas);
    else if (FInfos[j].Disposal == dmRestoreBackground && j > s)
      FillFrameRect(j, canvas, c);
  }
}

bool TGifLoader::HidesCanvas(int32_t i, const TImageData& canvas) const {
  const TFrameInfo& f = FInfos[i];
  if (f.Left != 0 || f.Top != 0 || FFrames[i].Width != canvas.Width ||
      FFrames[i].Height != canvas.Height)
    return false;
  for (int32_t k = 0; k < GifPaletteEntries; ++k)
    if (FFrames[i].Palette()[k].A == 0) return false;
  return true;
}

// The previous result is reused when it belongs to the frame just before and
// that frame did not ask to be undone.
void TGifLoader::AnimateFrame(int32_t i, TImageData& canvas) {
  const bool cacheUsable = IsImageValid(FCache) && FLastIndex >= 0 && FLastIndex == i - 1 &&
                           FInfos[FLastIndex].Disposal != dmRestorePrevious;
  if (!cacheUsable) FCache.Reset();
  // A frame that covers the whole canvas with opaque entries only hides
  // everything below it, so the canvas need not be prepared.
  if (!HidesCanvas(i, canvas)) PrepareCanvas(i, canvas, cacheUsable);
  DrawFrame(i, canvas);
  // The last frame's result is never needed again.
  if (i + 1 < static_cast<int32_t>(FFrames.size())) CopyImageData(canvas, FCache);
  FLastIndex = i;
}

void TGifLoader::TakeImages(TDynImageDataArray& images, bool compose) {
  if (!compose) {
    images.insert(images.end(), std::make_move_iterator(FFrames.begin()),
                  std::make_move_iterator(FFrames.end()));
    FFrames.clear();
    return;
  }
  // Every composed frame is a whole canvas: a screen far larger than the
  // frames could paint, or more composed frames than the data could
  // describe, is refused before any canvas is made.
  RequireDataForFrames(FCanvasWidth, FCanvasHeight, int64_t(FFrames.size()), FDataBytes,
                       LzwMaxPixelsPerByte, "LZW");
  const int64_t canvasBytes = int64_t{FCanvasWidth} * FCanvasHeight * 4;
  if (canvasBytes * static_cast<int64_t>(FFrames.size()) > MaxAnimationBytes)
    RaiseImageError("GIF frames need more than %d bytes of memory.", {MaxAnimationBytes});
  TDynImageDataArray canvases;
  for (int32_t i = 0; i < static_cast<int32_t>(FFrames.size()); ++i) {
    canvases.emplace_back();
    NewImageData(static_cast<int32_t>(FCanvasWidth), static_cast<int32_t>(FCanvasHeight),
                 fmtA8R8G8B8, canvases.back());
    AnimateFrame(i, canvases.back());
  }
  FCache.Reset();
  images.insert(images.end(), std::make_move_iterator(canvases.begin()),
                std::make_move_iterator(canvases.end()));
}

}  // namespace

bool TGIFFileFormat::ReadImages(TSource& source, TDynImageDataArray& images, bool onlyFirstLevel,
                                TMetadata& facts) {
  TGifInput input(source);
  // Whoever asks for one image gets the first composed frame, which depends
  // only on the first frame and the extents of all; the others are read
  // but not kept, so long animations cost no memory for that.
  TGifLoader loader(input, facts, !onlyFirstLevel || !LoadAnimated());
  loader.Read();
  loader.TakeImages(images, LoadAnimated());
  return true;
}

}  // namespace imaging
