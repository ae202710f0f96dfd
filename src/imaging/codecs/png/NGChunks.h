// Chunk records of the network-graphics family (PNG, animated PNG, MNG and
// JNG), the per-frame data a reader collects, and the byte-order and CRC helpers of
// the chunk layout: length, type, data, CRC-32 over type and data.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace imaging {

using TChunkCode = std::array<char, 4>;

constexpr TChunkCode MakeChunkCode(const char (&text)[5]) {
  return {text[0], text[1], text[2], text[3]};
}

inline constexpr TChunkCode IHDRChunk = MakeChunkCode("IHDR");
inline constexpr TChunkCode IENDChunk = MakeChunkCode("IEND");
inline constexpr TChunkCode IDATChunk = MakeChunkCode("IDAT");
inline constexpr TChunkCode PLTEChunk = MakeChunkCode("PLTE");
inline constexpr TChunkCode tRNSChunk = MakeChunkCode("tRNS");
inline constexpr TChunkCode bKGDChunk = MakeChunkCode("bKGD");
inline constexpr TChunkCode pHYsChunk = MakeChunkCode("pHYs");
inline constexpr TChunkCode acTLChunk = MakeChunkCode("acTL");
inline constexpr TChunkCode fcTLChunk = MakeChunkCode("fcTL");
inline constexpr TChunkCode fdATChunk = MakeChunkCode("fdAT");
inline constexpr TChunkCode MENDChunk = MakeChunkCode("MEND");
inline constexpr TChunkCode JHDRChunk = MakeChunkCode("JHDR");
inline constexpr TChunkCode JDATChunk = MakeChunkCode("JDAT");
inline constexpr TChunkCode JDAAChunk = MakeChunkCode("JDAA");
inline constexpr TChunkCode JSEPChunk = MakeChunkCode("JSEP");
inline constexpr TChunkCode MHDRChunk = MakeChunkCode("MHDR");
inline constexpr TChunkCode DEFIChunk = MakeChunkCode("DEFI");
inline constexpr TChunkCode FRAMChunk = MakeChunkCode("FRAM");
inline constexpr TChunkCode BACKChunk = MakeChunkCode("BACK");
inline constexpr TChunkCode TERMChunk = MakeChunkCode("TERM");

using TNGSignature = std::array<uint8_t, 8>;
inline constexpr TNGSignature PNGSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr TNGSignature MNGSignature = {0x8A, 0x4D, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr TNGSignature JNGSignature = {0x8B, 0x4A, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Records hold native numbers; Read/Write convert from/to the big-endian
// bytes of the file.
struct TIHDR {
  static constexpr int32_t Size = 13;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t Compression = 0;
  uint8_t Filter = 0;
  uint8_t Interlacing = 0;
  void Read(const uint8_t* p);
  void Write(uint8_t* p) const;
};

struct TpHYs {
  static constexpr int32_t Size = 9;
  uint32_t PixelsPerUnitX = 0;
  uint32_t PixelsPerUnitY = 0;
  uint8_t UnitSpecifier = 0;  // 1 = metre
  void Read(const uint8_t* p);
  void Write(uint8_t* p) const;
};

struct TacTL {
  static constexpr int32_t Size = 8;
  uint32_t NumFrames = 0;
  uint32_t NumPlay = 0;
  void Read(const uint8_t* p);
  void Write(uint8_t* p) const;
};

struct TfcTL {
  static constexpr int32_t Size = 26;
  uint32_t SeqNumber = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t XOffset = 0;
  uint32_t YOffset = 0;
  uint16_t DelayNumer = 0;
  uint16_t DelayDenom = 0;
  uint8_t DisposeOp = 0;
  uint8_t BlendOp = 0;
  void Read(const uint8_t* p);
  void Write(uint8_t* p) const;
};

// JNG header: JPEG colour data and optional alpha (PNG- or JPEG-coded).
struct TJHDR {
  static constexpr int32_t Size = 16;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t ColorType = 0;          // 8 grey, 10 colour, 12 grey + alpha, 14 colour + alpha
  uint8_t SampleDepth = 0;        // 8, 12 or 20 (8 and 12)
  uint8_t CompressionMethod = 0;  // 8 = JPEG
  uint8_t InterlaceMethod = 0;    // 0 sequential, 8 progressive
  uint8_t AlphaSampleDepth = 0;   // 0 (none), 1, 2, 4, 8, 16
  uint8_t AlphaCompression = 0;   // 0 PNG (IDAT), 8 JPEG (JDAA)
  uint8_t AlphaFilter = 0;
  uint8_t AlphaInterlace = 0;
  void Read(const uint8_t* p);
  void Write(uint8_t* p) const;
};

// MNG header: the canvas, timing and what the stream uses.
struct TMHDR {
  static constexpr int32_t Size = 28;
  uint32_t FrameWidth = 0;
  uint32_t FrameHeight = 0;
  uint32_t TicksPerSecond = 0;
  uint32_t NominalLayerCount = 0;
  uint32_t NominalFrameCount = 0;
  uint32_t NominalPlayTime = 0;
  uint32_t SimplicityProfile = 0;
  void Read(const uint8_t* p);
  void Write(uint8_t* p) const;
};

// APNG frame operations.
enum : uint8_t {
  APNG_DISPOSE_OP_NONE = 0,
  APNG_DISPOSE_OP_BACKGROUND = 1,
  APNG_DISPOSE_OP_PREVIOUS = 2
};
enum : uint8_t { APNG_BLEND_OP_SOURCE = 0, APNG_BLEND_OP_OVER = 1 };

// One frame as read from (or to be written to) the file; owns its buffers.
struct TFrameInfo {
  int32_t Index = 0;
  uint32_t FrameWidth = 0;
  uint32_t FrameHeight = 0;
  bool IsJpegFrame = false;
  TIHDR IHDR;
  bool HasfcTL = false;
  TfcTL fcTL;
  TpHYs pHYs;
  std::vector<uint8_t> Palette;  // raw PLTE bytes, red-green-blue
  int32_t PaletteEntries = 0;
  std::vector<uint8_t> Transparency;  // raw tRNS bytes
  int32_t TransparencySize = 0;
  std::vector<uint8_t> Background;  // raw bKGD bytes
  int32_t BackgroundSize = 0;
  std::vector<uint8_t> IDATMemory;  // concatenated compressed image data
  TJHDR JHDR;                       // JPEG frames
  std::vector<uint8_t> JDATMemory;  // JPEG colour data
  std::vector<uint8_t> JDAAMemory;  // JPEG-coded alpha
  // MNG layers: where the image goes, the framing mode in force, and
  // whether a FRAM chunk came between the previous layer and this one.
  int32_t MNGX = 0;
  int32_t MNGY = 0;
  uint8_t FramingMode = 1;
  bool NewSubframe = false;
  uint32_t DelayTicks = 1;  // interframe delay in force, in MHDR ticks
  bool Hidden = false;      // DEFI asked for the image not to be shown

  // Takes the headers, palette and transparency of another frame (APNG
  // frames after the first share them).
  void AssignSharedProps(const TFrameInfo& source);
};

inline uint32_t ReadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t ReadBE16(const uint8_t* p) {
  return uint16_t(p[0] << 8 | p[1]);
}
inline void WriteBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void WriteBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// CRC-32 of the PNG standard (reflected polynomial 0xEDB88320, initial value
// all ones, final complement) over the chunk type and then the data.
uint32_t ChunkCRC(const TChunkCode& type, const uint8_t* data, size_t size);
// Extends a CRC by more bytes of the same chunk.
uint32_t ContinueCRC(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace imaging
