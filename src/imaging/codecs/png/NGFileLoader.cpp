// The chunk reader: walks the chunks of a PNG or animated PNG file, collects
// per frame its header, palette, transparency, background, resolution and
// compressed image data, then hands each frame to the pixel decoder.
//
// Every length is checked against what is left of the input before anything
// is allocated, and the CRC of every chunk whose data we use is verified (a
// corrupt header or image data must not decode as if it were sound).
// Chunks we skip are not checked, as other readers do for ancillary chunks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/codecs/png/NGFileHandlers.h"
#include "imaging/codecs/png/PngPixelCoding.h"

namespace imaging {
namespace {

// The PNG standard limits chunk lengths to 2^31 - 1.
constexpr uint32_t MaxChunkLength = 0x7FFFFFFFu;

std::string ChunkName(const TChunkCode& type) {
  std::string name(type.begin(), type.end());
  for (char& c : name)
    if (uint8_t(c) < 32 || uint8_t(c) > 126) c = '?';
  return name;
}

[[noreturn]] void CorruptChunk(const TChunkCode& type) {
  RaiseImageError("Error when reading %s chunk data. File may be corrupted.", {ChunkName(type)});
}

}  // namespace

void TNGFileHandler::Clear() {
  Frames.clear();
  GlobalPalette.clear();
  GlobalPaletteEntries = 0;
  GlobalTransparency.clear();
  GlobalTransparencySize = 0;
  acTL = {};
}

TFrameInfo& TNGFileHandler::AddFrameInfo() {
  Frames.emplace_back();
  Frames.back().Index = int32_t(Frames.size() - 1);
  return Frames.back();
}

void TNGFileHandler::LoadMetaData(const std::vector<int32_t>& imageIndexOfFrame, TMetadata& meta) {
  if (FileType == ngAPNG) meta.SetMetaItem("AnimationLoops", int64_t(acTL.NumPlay));
  for (const TFrameInfo& frame : Frames) {
    // A zero density has no pixel size; skipping it avoids a division by zero.
    if (frame.pHYs.UnitSpecifier == 1 && frame.pHYs.PixelsPerUnitX > 0 &&
        frame.pHYs.PixelsPerUnitY > 0)
      meta.SetPhysicalPixelSize(ruDpm, frame.pHYs.PixelsPerUnitX, frame.pHYs.PixelsPerUnitY, false,
                                0);
  }
  if (FileType != ngAPNG) return;
  for (size_t i = 0; i < Frames.size(); ++i) {
    // Delays belong to the images they go with, so a default image that is
    // not part of the animation does not shift them.
    int32_t image = i < imageIndexOfFrame.size() ? imageIndexOfFrame[i] : int32_t(i);
    if (image < 0) continue;
    const TfcTL& fc = Frames[i].fcTL;
    double denom = fc.DelayDenom == 0 ? 100.0 : double(fc.DelayDenom);
    meta.SetMetaItem("FrameDelay", int64_t(std::nearbyint(fc.DelayNumer / denom * 1000.0)), image);
  }
}

void TNGFileLoader::ReadChunkInto(const TChunkCode& type, uint32_t length, bool verify,
                                  uint8_t* head, uint32_t headBytes, std::vector<uint8_t>& dest) {
  const int64_t left = FInputSize - FSource->Tell();
  if (int64_t(length) > left || headBytes > length) CorruptChunk(type);
  if (headBytes > 0 && FSource->Read(head, int32_t(headBytes)) != int32_t(headBytes))
    CorruptChunk(type);
  const size_t old = dest.size(), rest = length - headBytes;
  dest.resize(old + rest);
  if (rest > 0 && FSource->Read(dest.data() + old, int32_t(rest)) != int32_t(rest))
    CorruptChunk(type);
  uint8_t crc[4];
  const bool haveCrc = FSource->Read(crc, 4) == 4;
  if (!verify) return;
  if (!haveCrc) CorruptChunk(type);
  uint32_t actual = ChunkCRC(type, head, headBytes);
  if (rest > 0) actual = ContinueCRC(actual, dest.data() + old, rest);
  if (ReadBE32(crc) != actual)
    RaiseImageError("CRC error in %s chunk. File may be corrupted.", {ChunkName(type)});
}

void TNGFileLoader::ReadChunk(const TChunkCode& type, uint32_t length, bool verify) {
  FData.clear();
  ReadChunkInto(type, length, verify, nullptr, 0, FData);
}

TFrameInfo& TNGFileLoader::RequireFrame(const TChunkCode& type) {
  TFrameInfo* frame = GetLastFrame();
  if (!frame)
    RaiseImageError("%s chunk found before IHDR. File may be corrupted.", {ChunkName(type)});
  return *frame;
}

void TNGFileLoader::CheckSequence(uint32_t number, const TChunkCode& type) {
  // fcTL and fdAT chunks are numbered from 0 without gaps; anything else
  // means frames are missing, repeated or out of order.
  if (number != FNextSequence)
    RaiseImageError("APNG %s chunk has sequence number %d where %d was expected.",
                    {ChunkName(type), int64_t(number), int64_t(FNextSequence)});
  ++FNextSequence;
}

void TNGFileLoader::HandleChunk(const TChunkCode& type, uint32_t length) {
  auto requireLength = [&](uint32_t minimum) {
    if (FData.size() < minimum)
      RaiseImageError("%s chunk of %d bytes is too short. File may be corrupted.",
                      {ChunkName(type), int64_t(FData.size())});
  };

  if (type == IHDRChunk) {
    ReadChunk(type, length, true);
    if (length != TIHDR::Size)
      RaiseImageError("IHDR chunk of %d bytes is invalid. File may be corrupted.",
                      {int64_t(length)});
    TFrameInfo& frame = AddFrameInfo();
    frame.IHDR.Read(FData.data());
    frame.FrameWidth = frame.IHDR.Width;
    frame.FrameHeight = frame.IHDR.Height;
    frame.IsJpegFrame = false;
  } else if (type == fcTLChunk) {
    ReadChunk(type, length, true);
    requireLength(TfcTL::Size);
    if (Frames.empty())
      RaiseImageError("%s chunk found before IHDR. File may be corrupted.", {ChunkName(type)});
    TfcTL fc;
    fc.Read(FData.data());
    CheckSequence(fc.SeqNumber, type);
    const TIHDR& canvas = Frames.front().IHDR;
    if (fc.Width == 0 || fc.Height == 0 || uint64_t(fc.XOffset) + fc.Width > canvas.Width ||
        uint64_t(fc.YOffset) + fc.Height > canvas.Height)
      RaiseImageError("APNG frame %dx%d at %d,%d lies outside the %dx%d image.",
                      {int64_t(fc.Width), int64_t(fc.Height), int64_t(fc.XOffset),
                       int64_t(fc.YOffset), int64_t(canvas.Width), int64_t(canvas.Height)});
    TFrameInfo* frame;
    if (Frames.size() == 1 && Frames[0].IDATMemory.empty() && !Frames[0].HasfcTL) {
      frame = &Frames[0];  // the default image is the first animation frame
    } else {
      frame = &AddFrameInfo();
      frame->AssignSharedProps(Frames.front());
    }
    frame->fcTL = fc;
    frame->HasfcTL = true;
    frame->FrameWidth = fc.Width;
    frame->FrameHeight = fc.Height;
    frame->IsJpegFrame = false;
  } else if (type == IDATChunk) {
    // Image data goes straight to its frame: no second copy of large data.
    TFrameInfo& frame = RequireFrame(type);
    ReadChunkInto(type, length, true, nullptr, 0, frame.IDATMemory);
    FSeenIDAT = true;
  } else if (type == fdATChunk) {
    TFrameInfo& frame = RequireFrame(type);
    if (length < 4)
      RaiseImageError("%s chunk of %d bytes is too short. File may be corrupted.",
                      {ChunkName(type), int64_t(length)});
    uint8_t sequence[4];
    ReadChunkInto(type, length, true, sequence, 4, frame.IDATMemory);
    CheckSequence(ReadBE32(sequence), type);
    if (frame.Index == 0 || !frame.HasfcTL)
      RaiseImageError("fdAT chunk without an fcTL chunk of its own. File may be corrupted.");
  } else if (type == PLTEChunk || type == tRNSChunk) {
    ReadChunk(type, length, true);
    const bool isPalette = type == PLTEChunk;
    TFrameInfo* frame = GetLastFrame();
    std::vector<uint8_t>& global = isPalette ? GlobalPalette : GlobalTransparency;
    int32_t& globalCount = isPalette ? GlobalPaletteEntries : GlobalTransparencySize;
    const int32_t count = isPalette ? int32_t(FData.size() / 3) : int32_t(FData.size());
    if (frame) {
      std::vector<uint8_t>& own = isPalette ? frame->Palette : frame->Transparency;
      int32_t& ownCount = isPalette ? frame->PaletteEntries : frame->TransparencySize;
      if (own.empty()) {
        if (FData.empty() && !global.empty()) {
          own = global;
          ownCount = globalCount;
        } else {
          own = FData;
          ownCount = count;
        }
      }
    } else {
      global = FData;
      globalCount = count;
    }
  } else if (type == bKGDChunk) {
    ReadChunk(type, length, true);
    TFrameInfo& frame = RequireFrame(type);
    if (frame.Background.empty()) {
      frame.Background = FData;
      frame.BackgroundSize = int32_t(FData.size());
    }
  } else if (type == acTLChunk) {
    ReadChunk(type, length, true);
    requireLength(TacTL::Size);
    // An acTL after the image data does not make an animation (APNG rule);
    // the file stays an ordinary PNG.
    if (!FSeenIDAT) {
      FileType = ngAPNG;
      acTL.Read(FData.data());
      FSeenacTL = true;
    }
  } else if (type == pHYsChunk) {
    ReadChunk(type, length, true);
    requireLength(TpHYs::Size);
    RequireFrame(type).pHYs.Read(FData.data());
  } else {
    SkipChunk(type, length);
  }
}

void TNGFileLoader::SkipChunk(const TChunkCode& type, uint32_t length) {
  if (int64_t(length) + 4 > FInputSize - FSource->Tell()) CorruptChunk(type);
  FSource->Seek(int64_t(length) + 4, smFromCurrent);
}

bool TNGFileLoader::LoadFile(TSource& source) {
  Clear();
  FSource = &source;
  FInputSize = source.Size();
  FNextSequence = 0;
  FSeenIDAT = FSeenacTL = false;
  FInsideImage = FSeenJSEP = false;
  FDefiX = FDefiY = 0;
  FDefiHidden = false;
  FFramingMode = 1;
  FDefaultDelay = FSubframeDelay = 1;
  FPendingSubframe = false;
  HasBackground = false;
  MNGLoops = -1;
  MHDR = {};

  // Each codec of the family reads only its own kind of stream.
  TNGSignature signature;
  if (source.Read(signature.data(), 8) != 8) return false;
  if (signature != FileFormat.Signature()) return false;
  if (signature == PNGSignature)
    FileType = ngPNG;
  else if (signature == MNGSignature)
    FileType = ngMNG;
  else if (signature == JNGSignature)
    FileType = ngJNG;
  else
    return false;
  const bool mngOrJng = FileType == ngMNG || FileType == ngJNG;

  bool first = true;
  for (;;) {
    if (source.Eof()) break;
    uint8_t head[8];
    if (source.Read(head, 8) != 8) break;  // a torn chunk header ends the file
    const uint32_t length = ReadBE32(head);
    const TChunkCode type = {char(head[4]), char(head[5]), char(head[6]), char(head[7])};
    if (length > MaxChunkLength) CorruptChunk(type);
    if (FileType == ngMNG && first) {
      // An MNG stream opens with its header; a short early-draft MHDR is
      // read with the missing fields as 0.
      if (type != MHDRChunk || length < 12)
        RaiseImageError("MNG stream does not start with an MHDR chunk. File may be corrupted.");
      ReadChunk(type, length, true);
      FData.resize(std::max<size_t>(FData.size(), TMHDR::Size), 0);
      MHDR.Read(FData.data());
      first = false;
      continue;
    }
    first = false;
    if (type == IENDChunk && FileType != ngMNG) break;
    if (type == MENDChunk && FileType == ngMNG) break;
    if (!mngOrJng || !HandleMNGOrJNGChunk(type, length)) HandleChunk(type, length);
    FData.clear();
  }
  FData = {};
  if (FileType == ngJNG && (Frames.size() != 1 || !Frames[0].IsJpegFrame))
    RaiseImageError("JNG file does not hold exactly one JHDR image. File may be corrupted.");

  if (FileType == ngAPNG) {
    const int64_t declared = acTL.NumFrames;
    int64_t animated =
        std::count_if(Frames.begin(), Frames.end(), [](const TFrameInfo& f) { return f.HasfcTL; });
    if (declared == 0 || declared > INT32_MAX) {
      FileType = ngPNG;  // not a usable animation: the default image stands alone
    } else if (animated < declared) {
      RaiseImageError("APNG declares %d frames but holds %d. File may be corrupted.",
                      {declared, animated});
    } else {
      // Frames beyond the declared count are not part of the animation.
      while (animated > declared && !Frames.empty() && Frames.back().HasfcTL) {
        Frames.pop_back();
        --animated;
      }
    }
  }
  // An ordinary PNG is one image, whatever animation chunks it carries.
  if (FileType == ngPNG && Frames.size() > 1) Frames.resize(1);
  return true;
}

void TNGFileLoader::LoadImageFromPNGFrame(const TFrameInfo& frame, TImageData& image) {
  DecodePngPixels(int32_t(frame.FrameWidth), int32_t(frame.FrameHeight), frame.IHDR,
                  frame.Palette.data(), frame.PaletteEntries, frame.IDATMemory, image);
}

void TNGFileLoader::ApplyFrameSettings(const TFrameInfo& frame, TImageData& image) {
  ApplyPngFrameSettings(frame, image);
}

}  // namespace imaging
