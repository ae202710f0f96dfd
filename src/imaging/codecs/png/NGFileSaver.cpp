// The chunk writer: one frame per image, written as an ordinary PNG
// (IHDR, PLTE, tRNS, pHYs when asked for, one IDAT, IEND) or, for two or
// more images, as an animated PNG with acTL, fcTL and fdAT chunks; a JNG
// file holds one JPEG frame, an MNG stream a sequence of embedded PNG or
// JNG images after its MHDR.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/codecs/png/NGFileHandlers.h"
#include "imaging/codecs/png/PngPixelCoding.h"

namespace imaging {
namespace {

// Gives an integer value as it is and rounds a double to the nearest integer (2.6 becomes 3). Any
// other kind of value, including an absent one, yields fallback.
int64_t MetaInteger(const TMetaValue& value, int64_t fallback) {
  if (const int64_t* i = std::get_if<int64_t>(&value)) return *i;
  if (const double* d = std::get_if<double>(&value)) return int64_t(std::nearbyint(*d));
  return fallback;
}

// A stream or block that stops taking bytes fails the save; a cut file is
// never reported as written.
void WriteAll(TTarget& target, const void* data, int32_t count) {
  // A zero count writes nothing. A short write raises, so later chunks are never appended after a
  // gap.
  if (count > 0 && target.Write(data, count) != count)
    RaiseImageError("Error when writing PNG data: only part of %d bytes was accepted.",
                    {int64_t{count}});
}

}  // namespace

// Must run before AddFrame, because AddFrame compresses the pixels with PreFilter, CompressLevel
// and ZLibStrategy as they stand at that moment.
void TNGFileSaver::SetFileOptions(const TWriteOptions& options) {
  const TNetworkGraphicsFileFormat::TOptionIds& ids = FileFormat.OptionIds();
  // A value out of range falls back to the format's own, which the save
  // has already made valid.
  const auto given = [&](int32_t id, int32_t own, int32_t low, int32_t high) {
    const int32_t value = options.Get(id, own);
    return value < low || value > high ? own : value;
  };
  // A PreFilter of 7, for example, lies outside 0..6, so the format's own value is kept.
  // LossyAlpha and Progressive take any nonzero value as true.
  PreFilter = given(ids.PreFilter, FileFormat.PreFilter(), 0, 6);
  CompressLevel = given(ids.CompressLevel, FileFormat.CompressLevel(), 0, 9);
  LossyAlpha = options.Get(ids.LossyAlpha, FileFormat.LossyAlpha() ? 1 : 0) != 0;
  Quality = given(ids.Quality, FileFormat.Quality(), 1, 100);
  Progressive = options.Get(ids.Progressive, FileFormat.Progressive() ? 1 : 0) != 0;
  ZLibStrategy = options.Get(ids.ZLibStrategy, FileFormat.ZLibStrategy());
}

void TNGFileSaver::StoreImageToPNGFrame(const TIHDR& ihdr, const uint8_t* bits,
                                        const TImageFormatInfo& info, std::vector<uint8_t>& idat) {
  EncodePngPixels(ihdr, bits, info, PreFilter, CompressLevel, ZLibStrategy, idat);
}

// Appends one frame per call, so the call order sets the frame order of the file. A JPEG frame is
// encoded entirely by StoreImageToJNGFrame and gets no PNG header.
void TNGFileSaver::AddFrame(const TImageData& image, bool isJpegFrame) {
  const TImageFormatInfo* info = GetFormatInfo(image.Format);
  TFrameInfo& frame = AddFrameInfo();
  frame.IsJpegFrame = isJpegFrame;
  if (isJpegFrame) {
    StoreImageToJNGFrame(image, frame);
    return;
  }
  if (!info || !MakePngHeader(*info, image.Width, image.Height, frame.IHDR))
    RaiseImageError("Pixel format %s cannot be stored in PNG.", {PixelFormatName(image.Format)});
  frame.FrameWidth = frame.IHDR.Width;
  frame.FrameHeight = frame.IHDR.Height;
  // The compressed image data is kept in the frame until SaveFile writes it, and becomes an IDAT
  // or fdAT chunk there.
  StoreImageToPNGFrame(frame.IHDR, image.Bits(), *info, frame.IDATMemory);

  // PLTE receives the RGB of every entry the format declares. tRNS is filled only when at least
  // one entry is not fully opaque, and then it holds all entries' alpha. With 16 entries and one
  // of them at alpha 0, tRNS carries 16 bytes.
  if (info->IsIndexed && image.Palette()) {
    const int32_t entries = info->PaletteEntries;
    frame.Palette.resize(size_t(entries) * 3);
    frame.PaletteEntries = entries;
    bool anyAlpha = false;
    for (int32_t i = 0; i < entries; ++i) {
      frame.Palette[size_t(i) * 3] = image.Palette()[i].R;
      frame.Palette[size_t(i) * 3 + 1] = image.Palette()[i].G;
      frame.Palette[size_t(i) * 3 + 2] = image.Palette()[i].B;
      anyAlpha |= image.Palette()[i].A != 0xFF;
    }
    if (anyAlpha) {
      frame.Transparency.resize(size_t(entries));
      for (int32_t i = 0; i < entries; ++i) frame.Transparency[size_t(i)] = image.Palette()[i].A;
      frame.TransparencySize = entries;
    }
  }
}

// Writes the big-endian length, the type, the data and a CRC computed over type and data. A length
// of 0 skips the data loop, so data may be null. A 3 GiB body goes out in three writes of 2^30
// bytes.
void TNGFileSaver::WriteChunk(const TChunkCode& type, const uint8_t* data, uint32_t length) {
  uint8_t head[8];
  WriteBE32(head, length);
  std::memcpy(head + 4, type.data(), 4);
  WriteAll(*FTarget, head, 8);
  // Writes go in pieces a 32-bit count can carry.
  for (uint32_t done = 0; done < length;) {
    const uint32_t piece = std::min<uint32_t>(length - done, 1u << 30);
    WriteAll(*FTarget, data + done, int32_t(piece));
    done += piece;
  }
  uint8_t crc[4];
  WriteBE32(crc, ChunkCRC(type, data, length));
  WriteAll(*FTarget, crc, 4);
}

// Converts to dots per metre, which is unit specifier 1. When the save list has no physical pixel
// size, no chunk is written.
void TNGFileSaver::WritePhysicalSize() {
  double xSize, ySize;
  if (!FFacts->GetPhysicalPixelSize(ruDpm, xSize, ySize, true, 0)) return;
  TpHYs phys;
  phys.PixelsPerUnitX = uint32_t(std::nearbyint(xSize));
  phys.PixelsPerUnitY = uint32_t(std::nearbyint(ySize));
  phys.UnitSpecifier = 1;
  uint8_t bytes[TpHYs::Size];
  phys.Write(bytes);
  WriteChunk(pHYsChunk, bytes, TpHYs::Size);
}

// Only a standalone JNG carries pHYs here. Alpha stored as PNG follows the JDAT data as IDAT,
// while JPEG alpha goes in JDAA. The closing IEND ends the embedded image in MNG and the whole
// file in JNG.
void TNGFileSaver::WriteFrameChunks(TFrameInfo& frame) {
  if (frame.IsJpegFrame) {
    uint8_t jhdr[TJHDR::Size];
    frame.JHDR.Write(jhdr);
    WriteChunk(JHDRChunk, jhdr, TJHDR::Size);
    if (FileType == ngJNG) WritePhysicalSize();
    WriteChunk(JDATChunk, frame.JDATMemory.data(), uint32_t(frame.JDATMemory.size()));
    if (!frame.IDATMemory.empty())
      WriteChunk(IDATChunk, frame.IDATMemory.data(), uint32_t(frame.IDATMemory.size()));
    if (!frame.JDAAMemory.empty())
      WriteChunk(JDAAChunk, frame.JDAAMemory.data(), uint32_t(frame.JDAAMemory.size()));
  } else {
    uint8_t ihdr[TIHDR::Size];
    frame.IHDR.Write(ihdr);
    WriteChunk(IHDRChunk, ihdr, TIHDR::Size);
    if (frame.PaletteEntries > 0)
      WriteChunk(PLTEChunk, frame.Palette.data(), uint32_t(frame.PaletteEntries) * 3);
    if (frame.TransparencySize > 0)
      WriteChunk(tRNSChunk, frame.Transparency.data(), uint32_t(frame.TransparencySize));
    WriteChunk(IDATChunk, frame.IDATMemory.data(), uint32_t(frame.IDATMemory.size()));
  }
  WriteChunk(IENDChunk, nullptr, 0);
}

// Frames must already have been added. FTarget and FFacts serve WriteChunk and WritePhysicalSize
// during this call, and FileType picks the layout.
void TNGFileSaver::SaveFile(TTarget& target, const TMetadata& facts) {
  FTarget = &target;
  FFacts = &facts;
  if (FileType == ngJNG || FileType == ngMNG) {
    const bool mng = FileType == ngMNG;
    WriteAll(target, (mng ? MNGSignature : JNGSignature).data(), 8);
    if (mng) {
      TMHDR mhdr;
      bool transparent = false, jpeg = false;
      for (const TFrameInfo& frame : Frames) {
        // The canvas is the largest width and the largest height over all frames: 100x50 and 80x70
        // give 100x70.
        mhdr.FrameWidth = std::max(mhdr.FrameWidth, frame.FrameWidth);
        mhdr.FrameHeight = std::max(mhdr.FrameHeight, frame.FrameHeight);
        jpeg |= frame.IsJpegFrame;
        // A PNG frame counts as transparent when it has tRNS or its colour type is 4 or 6, grey or
        // RGB with alpha.
        transparent |= frame.IsJpegFrame
                           ? frame.JHDR.AlphaSampleDepth > 0
                           : frame.TransparencySize > 0 || frame.IHDR.ColorType == 4 ||
                                 frame.IHDR.ColorType == 6;
      }
      mhdr.TicksPerSecond = 1000;  // delays in milliseconds
      mhdr.NominalLayerCount = mhdr.NominalFrameCount = uint32_t(Frames.size());
      // A valid low-complexity profile: simple features (the FRAM below),
      // no complex ones, no delta images.
      mhdr.SimplicityProfile = 1u | 2u | (transparent ? 8u : 0u) | (jpeg ? 16u : 0u);
      uint8_t bytes[TMHDR::Size];
      mhdr.Write(bytes);
      WriteChunk(MHDRChunk, bytes, TMHDR::Size);
      // Repeat the frames "AnimationLoops" times (0 or none: for ever),
      // showing the last frame at the end.
      const int64_t loops = MetaInteger(FFacts->GetSaveMetaById("AnimationLoops"), 0);
      // The TERM data is action 3, after-action 0, delay 0 and then the iteration maximum. Loops
      // of 5 store 5. Zero or none stores 2^31 - 1, which the reader turns into 0, meaning for
      // ever.
      uint8_t term[10] = {3, 0};
      WriteBE32(term + 2, 0);
      WriteBE32(term + 6, loops > 0 && loops < 0x7FFFFFFF ? uint32_t(loops) : 0x7FFFFFFFu);
      WriteChunk(TERMChunk, term, sizeof term);
    }
    for (size_t i = 0; i < Frames.size(); ++i) {
      if (mng) {
        // Framing mode 3: every image is a frame of its own on a fresh
        // background, so no frame shows through another; it lasts its
        // "FrameDelay" milliseconds, else a third of a second, as our
        // animated PNGs do.
        const int64_t delay =
            MetaInteger(FFacts->GetSaveMetaByIdMulti("FrameDelay", int32_t(i)), -1);
        // The bytes are mode 3, an empty name ended by 0, and then the change-delay flag 1 with
        // three zero flags. The reader finds the name end at byte 1, takes the flag at byte 2, and
        // reads the delay at byte 6. A FrameDelay of 1500 becomes 1500 ticks, which is 1.5 s at
        // 1000 ticks per second.
        uint8_t fram[10] = {3, 0, 1, 0, 0, 0};
        WriteBE32(fram + 6, delay >= 0 && delay <= INT32_MAX ? uint32_t(delay) : 333u);
        WriteChunk(FRAMChunk, fram, sizeof fram);
      }
      WriteFrameChunks(Frames[i]);
    }
    if (mng) WriteChunk(MENDChunk, nullptr, 0);
    return;
  }
  // Ordinary PNGs and animated PNGs both come this way. In an animation, only frame 0 writes IHDR,
  // PLTE, tRNS, pHYs and acTL, and later frames reuse that header.
  WriteAll(target, PNGSignature.data(), 8);
  const bool animated = FileType == ngAPNG;
  const TMetadata& meta = facts;
  uint32_t sequence = 0;

  for (size_t i = 0; i < Frames.size(); ++i) {
    TFrameInfo& frame = Frames[i];
    if (i == 0 || !animated) {
      uint8_t ihdr[TIHDR::Size];
      frame.IHDR.Write(ihdr);
      WriteChunk(IHDRChunk, ihdr, TIHDR::Size);
      if (frame.PaletteEntries > 0)
        WriteChunk(PLTEChunk, frame.Palette.data(), uint32_t(frame.PaletteEntries) * 3);
      if (frame.TransparencySize > 0)
        WriteChunk(tRNSChunk, frame.Transparency.data(), uint32_t(frame.TransparencySize));
      double xSize, ySize;
      if (meta.GetPhysicalPixelSize(ruDpm, xSize, ySize, true, 0)) {
        TpHYs phys;
        phys.PixelsPerUnitX = uint32_t(std::nearbyint(xSize));
        phys.PixelsPerUnitY = uint32_t(std::nearbyint(ySize));
        phys.UnitSpecifier = 1;
        uint8_t bytes[TpHYs::Size];
        phys.Write(bytes);
        WriteChunk(pHYsChunk, bytes, TpHYs::Size);
      }
      if (animated) {
        TacTL ac;
        ac.NumFrames = uint32_t(Frames.size());
        // APNG reads a NumPlay of 0 as endless repetition, which is also what a missing
        // AnimationLoops produces.
        ac.NumPlay = uint32_t(MetaInteger(meta.GetSaveMetaById("AnimationLoops"), 0));
        uint8_t bytes[TacTL::Size];
        ac.Write(bytes);
        WriteChunk(acTLChunk, bytes, TacTL::Size);
      }
    }
    if (animated) {
      TfcTL& fc = frame.fcTL;
      // fcTL and fdAT chunks share one counter. Frame 0 takes fcTL 0, frame 1 takes fcTL 1 and
      // fdAT 2, and frame 2 takes 3 and 4. This is the gapless numbering the reader checks.
      fc.SeqNumber = sequence++;
      fc.Width = frame.IHDR.Width;
      fc.Height = frame.IHDR.Height;
      fc.XOffset = fc.YOffset = 0;
      const int64_t delay = MetaInteger(meta.GetSaveMetaByIdMulti("FrameDelay", int32_t(i)), -1);
      // A delay of 100 ms is stored as 100/1000. Above 65535 ms it no longer fits the 16-bit
      // numerator and becomes 1/3 s.
      if (delay >= 0 && delay <= 0xFFFF) {
        fc.DelayNumer = uint16_t(delay);
        fc.DelayDenom = 1000;
      } else {
        fc.DelayNumer = 1;  // a third of a second
        fc.DelayDenom = 3;
      }
      // Each frame covers the whole canvas from the origin and replaces it outright, so nothing
      // left from an earlier frame shows through.
      fc.DisposeOp = APNG_DISPOSE_OP_NONE;
      fc.BlendOp = APNG_BLEND_OP_SOURCE;
      uint8_t bytes[TfcTL::Size];
      fc.Write(bytes);
      WriteChunk(fcTLChunk, bytes, TfcTL::Size);
    }
    if (i == 0 || !animated) {
      WriteChunk(IDATChunk, frame.IDATMemory.data(), uint32_t(frame.IDATMemory.size()));
    } else {
      // The fdAT data is the 4-byte sequence number followed by the frame's compressed image data.
      std::vector<uint8_t> data(frame.IDATMemory.size() + 4);
      WriteBE32(data.data(), sequence++);
      if (!frame.IDATMemory.empty())
        std::memcpy(data.data() + 4, frame.IDATMemory.data(), frame.IDATMemory.size());
      WriteChunk(fdATChunk, data.data(), uint32_t(data.size()));
    }
    if (!animated) WriteChunk(IENDChunk, nullptr, 0);
  }
  if (animated) WriteChunk(IENDChunk, nullptr, 0);
}

}  // namespace imaging
