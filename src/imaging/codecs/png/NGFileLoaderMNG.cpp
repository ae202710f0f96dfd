// The chunks of the reader that only MNG and JNG streams have: JNG images
// (JHDR, JDAT, JDAA, JSEP) and, in MNG streams, the embedded images' bounds
// and the MNG-LC/VLC control chunks (DEFI, FRAM, BACK, TERM). Chunks of the
// full MNG profile that change images (deltas, clones, magnification...)
// are refused rather than shown wrongly.
#include <algorithm>
#include <string>

#include "imaging/codecs/png/NGFileHandlers.h"

namespace imaging {
namespace {

std::string Name(const TChunkCode& type) {
  std::string name(type.begin(), type.end());
  for (char& c : name)
    if (uint8_t(c) < 32 || uint8_t(c) > 126) c = '?';
  return name;
}

bool NeedsFullProfile(const TChunkCode& type) {
  static const TChunkCode codes[] = {
      MakeChunkCode("BASI"), MakeChunkCode("CLON"), MakeChunkCode("DHDR"), MakeChunkCode("PAST"),
      MakeChunkCode("MAGN"), MakeChunkCode("MOVE"), MakeChunkCode("CLIP"), MakeChunkCode("SHOW"),
      MakeChunkCode("PROM"), MakeChunkCode("PPLT"), MakeChunkCode("IPNG")};
  return std::find(std::begin(codes), std::end(codes), type) != std::end(codes);
}

// The JHDR values this reader decodes; anything else is refused by name.
void CheckJHDR(const TJHDR& h) {
  if (h.Width == 0 || h.Height == 0 || h.Width > 65535 || h.Height > 65535)
    RaiseImageError("Invalid JNG image size %dx%d.", {int64_t(h.Width), int64_t(h.Height)});
  if (h.ColorType != 8 && h.ColorType != 10 && h.ColorType != 12 && h.ColorType != 14)
    RaiseImageError("Invalid JNG colour type %d.", {int64_t(h.ColorType)});
  if (h.SampleDepth != 8 && h.SampleDepth != 20)
    RaiseImageError("Unsupported JNG sample depth %d (only 8-bit JPEG data is read).",
                    {int64_t(h.SampleDepth)});
  if (h.CompressionMethod != 8 || (h.InterlaceMethod != 0 && h.InterlaceMethod != 8))
    RaiseImageError("Invalid JNG compression %d or interlace method %d.",
                    {int64_t(h.CompressionMethod), int64_t(h.InterlaceMethod)});
  // Without an alpha colour type the alpha fields mean nothing; some
  // writers fill them in anyway.
  if (h.ColorType < 12) return;
  const uint8_t d = h.AlphaSampleDepth;
  const bool validDepth = d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
  if (!validDepth || (h.AlphaCompression != 0 && h.AlphaCompression != 8) ||
      (h.AlphaCompression == 8 && d != 8) || h.AlphaFilter != 0 || h.AlphaInterlace != 0)
    RaiseImageError("Invalid JNG alpha: depth %d, compression %d.",
                    {int64_t(d), int64_t(h.AlphaCompression)});
}

}  // namespace

void TNGFileLoader::StartMNGLayer(TFrameInfo& frame) {
  frame.MNGX = FDefiX;
  frame.MNGY = FDefiY;
  frame.FramingMode = FFramingMode;
  frame.NewSubframe = FPendingSubframe;
  frame.DelayTicks = FSubframeDelay;
  frame.Hidden = FDefiHidden;
  FPendingSubframe = false;
  FInsideImage = true;
  FSeenJSEP = false;
}

bool TNGFileLoader::HandleMNGOrJNGChunk(const TChunkCode& type, uint32_t length) {
  const bool mng = FileType == ngMNG;
  if (type == JHDRChunk) {
    ReadChunk(type, length, true);
    if (length != TJHDR::Size)
      RaiseImageError("JHDR chunk of %d bytes is invalid. File may be corrupted.",
                      {int64_t(length)});
    if ((!mng && !Frames.empty()) || FInsideImage)
      RaiseImageError("JHDR chunk inside another image. File may be corrupted.");
    TFrameInfo& frame = AddFrameInfo();
    frame.JHDR.Read(FData.data());
    CheckJHDR(frame.JHDR);
    frame.FrameWidth = frame.JHDR.Width;
    frame.FrameHeight = frame.JHDR.Height;
    frame.IsJpegFrame = true;
    StartMNGLayer(frame);
    return true;
  }
  if (type == JDATChunk || type == JDAAChunk) {
    TFrameInfo* frame = GetLastFrame();
    if (!frame || !frame->IsJpegFrame || (mng && !FInsideImage))
      RaiseImageError("%s chunk outside a JNG image. File may be corrupted.", {Name(type)});
    if (type == JDATChunk && FSeenJSEP) {
      SkipChunk(type, length);  // the 12-bit copy of the image; we read the 8-bit one
      return true;
    }
    ReadChunkInto(type, length, true, nullptr, 0,
                  type == JDATChunk ? frame->JDATMemory : frame->JDAAMemory);
    return true;
  }
  if (type == JSEPChunk) {
    FSeenJSEP = true;
    SkipChunk(type, length);
    return true;
  }
  if (!mng) return false;

  if (type == IHDRChunk) {
    if (FInsideImage) RaiseImageError("IHDR chunk inside another image. File may be corrupted.");
    HandleChunk(type, length);
    StartMNGLayer(Frames.back());
    return true;
  }
  if (type == IENDChunk) {
    FInsideImage = false;
    SkipChunk(type, length);
    return true;
  }
  if (type == MHDRChunk)
    RaiseImageError("Second MHDR chunk in an MNG stream. File may be corrupted.");
  if (NeedsFullProfile(type))
    RaiseImageError("MNG chunk %s needs the full MNG profile, which is not supported.",
                    {Name(type)});
  if (type == DEFIChunk) {
    ReadChunk(type, length, true);
    // Later images go where the last DEFI put them (the origin by default).
    FDefiX = FDefiY = 0;
    FDefiHidden = FData.size() >= 3 && FData[2] == 1;
    if (FData.size() >= 12) {
      FDefiX = int32_t(ReadBE32(FData.data() + 4));
      FDefiY = int32_t(ReadBE32(FData.data() + 8));
    }
    return true;
  }
  if (type == FRAMChunk) {
    ReadChunk(type, length, true);
    if (!FData.empty() && FData[0] >= 1 && FData[0] <= 4) FFramingMode = FData[0];
    FPendingSubframe = true;
    // After the mode: a name ended by a zero byte, then four change flags
    // and, when the first is set, the interframe delay (1: this subframe
    // only, 2: from now on).
    FSubframeDelay = FDefaultDelay;
    const auto separator =
        std::find(FData.begin() + std::min<size_t>(FData.size(), 1), FData.end(), 0);
    const size_t fields = size_t(separator - FData.begin()) + 1;
    if (fields + 8 <= FData.size() && FData[fields] != 0) {
      const uint32_t delay = ReadBE32(FData.data() + fields + 4);
      FSubframeDelay = delay;
      if (FData[fields] == 2) FDefaultDelay = delay;
    }
    return true;
  }
  if (type == BACKChunk) {
    ReadChunk(type, length, true);
    if (FData.size() < 6)
      RaiseImageError("BACK chunk of %d bytes is too short. File may be corrupted.",
                      {int64_t(FData.size())});
    HasBackground = true;
    Background.R = FData[0];  // high bytes of the 16-bit samples
    Background.G = FData[2];
    Background.B = FData[4];
    Background.A = 255;
    return true;
  }
  if (type == TERMChunk) {
    ReadChunk(type, length, true);
    // Action 3 repeats the sequence "iteration max" times, 2^31 - 1 meaning
    // for ever; the other actions play it once.
    if (FData.size() >= 10 && FData[0] == 3) {
      const uint32_t iterations = ReadBE32(FData.data() + 6);
      MNGLoops = iterations >= 0x7FFFFFFFu ? 0 : iterations;
    } else if (!FData.empty()) {
      MNGLoops = 1;
    }
    return true;
  }
  if (FInsideImage) {
    // Animation chunks of PNG mean nothing inside MNG.
    if (type == fcTLChunk || type == acTLChunk || type == fdATChunk) {
      SkipChunk(type, length);
      return true;
    }
    return false;
  }
  if (type == PLTEChunk || type == tRNSChunk) {
    // Between images these are the stream's global palette and transparency.
    ReadChunk(type, length, true);
    if (type == PLTEChunk) {
      GlobalPalette = FData;
      GlobalPaletteEntries = int32_t(FData.size() / 3);
    } else {
      GlobalTransparency = FData;
      GlobalTransparencySize = int32_t(FData.size());
    }
    return true;
  }
  if (type == IDATChunk) RaiseImageError("IDAT chunk outside an image. File may be corrupted.");
  SkipChunk(type, length);  // LOOP, ENDL, SAVE, SEEK and the other chunks we do not need
  return true;
}

}  // namespace imaging
