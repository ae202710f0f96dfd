// Conversions of the chunk records between file bytes and native numbers.
#include "imaging/codecs/png/NGChunks.h"

#include <zlib.h>

namespace imaging {

// The 13 bytes are laid out as width at 0, height at 4, then one byte each for depth, colour type,
// compression, filter and interlace at 8 to 12.
void TIHDR::Read(const uint8_t* p) {
  Width = ReadBE32(p);
  Height = ReadBE32(p + 4);
  BitDepth = p[8];
  ColorType = p[9];
  Compression = p[10];
  Filter = p[11];
  Interlacing = p[12];
}

void TIHDR::Write(uint8_t* p) const {
  WriteBE32(p, Width);
  WriteBE32(p + 4, Height);
  p[8] = BitDepth;
  p[9] = ColorType;
  p[10] = Compression;
  p[11] = Filter;
  p[12] = Interlacing;
}

void TpHYs::Read(const uint8_t* p) {
  PixelsPerUnitX = ReadBE32(p);
  PixelsPerUnitY = ReadBE32(p + 4);
  UnitSpecifier = p[8];
}

void TpHYs::Write(uint8_t* p) const {
  WriteBE32(p, PixelsPerUnitX);
  WriteBE32(p + 4, PixelsPerUnitY);
  p[8] = UnitSpecifier;
}

void TacTL::Read(const uint8_t* p) {
  NumFrames = ReadBE32(p);
  NumPlay = ReadBE32(p + 4);
}

void TacTL::Write(uint8_t* p) const {
  WriteBE32(p, NumFrames);
  WriteBE32(p + 4, NumPlay);
}

// There are five 32-bit fields at offsets 0 to 16, two 16-bit delay halves at 20 and 22, and the
// dispose and blend bytes at 24 and 25, for 26 bytes in all.
void TfcTL::Read(const uint8_t* p) {
  SeqNumber = ReadBE32(p);
  Width = ReadBE32(p + 4);
  Height = ReadBE32(p + 8);
  XOffset = ReadBE32(p + 12);
  YOffset = ReadBE32(p + 16);
  DelayNumer = ReadBE16(p + 20);
  DelayDenom = ReadBE16(p + 22);
  DisposeOp = p[24];
  BlendOp = p[25];
}

void TfcTL::Write(uint8_t* p) const {
  WriteBE32(p, SeqNumber);
  WriteBE32(p + 4, Width);
  WriteBE32(p + 8, Height);
  WriteBE32(p + 12, XOffset);
  WriteBE32(p + 16, YOffset);
  WriteBE16(p + 20, DelayNumer);
  WriteBE16(p + 22, DelayDenom);
  p[24] = DisposeOp;
  p[25] = BlendOp;
}

// Width and height take the first 8 bytes, and the other eight fields are one byte each, in
// declaration order, for 16 bytes.
void TJHDR::Read(const uint8_t* p) {
  Width = ReadBE32(p);
  Height = ReadBE32(p + 4);
  ColorType = p[8];
  SampleDepth = p[9];
  CompressionMethod = p[10];
  InterlaceMethod = p[11];
  AlphaSampleDepth = p[12];
  AlphaCompression = p[13];
  AlphaFilter = p[14];
  AlphaInterlace = p[15];
}

void TJHDR::Write(uint8_t* p) const {
  WriteBE32(p, Width);
  WriteBE32(p + 4, Height);
  p[8] = ColorType;
  p[9] = SampleDepth;
  p[10] = CompressionMethod;
  p[11] = InterlaceMethod;
  p[12] = AlphaSampleDepth;
  p[13] = AlphaCompression;
  p[14] = AlphaFilter;
  p[15] = AlphaInterlace;
}

// The MHDR is seven consecutive 32-bit words, 28 bytes in all.
void TMHDR::Read(const uint8_t* p) {
  FrameWidth = ReadBE32(p);
  FrameHeight = ReadBE32(p + 4);
  TicksPerSecond = ReadBE32(p + 8);
  NominalLayerCount = ReadBE32(p + 12);
  NominalFrameCount = ReadBE32(p + 16);
  NominalPlayTime = ReadBE32(p + 20);
  SimplicityProfile = ReadBE32(p + 24);
}

void TMHDR::Write(uint8_t* p) const {
  WriteBE32(p, FrameWidth);
  WriteBE32(p + 4, FrameHeight);
  WriteBE32(p + 8, TicksPerSecond);
  WriteBE32(p + 12, NominalLayerCount);
  WriteBE32(p + 16, NominalFrameCount);
  WriteBE32(p + 20, NominalPlayTime);
  WriteBE32(p + 24, SimplicityProfile);
}

// Only the two headers, the palette and the transparency are copied. pHYs, the background, the
// data buffers and the MNG layer fields keep their own values.
void TFrameInfo::AssignSharedProps(const TFrameInfo& source) {
  IHDR = source.IHDR;
  JHDR = source.JHDR;
  Palette = source.Palette;
  PaletteEntries = source.PaletteEntries;
  Transparency = source.Transparency;
  TransparencySize = source.TransparencySize;
}

uint32_t ChunkCRC(const TChunkCode& type, const uint8_t* data, size_t size) {
  // zlib's crc32 is exactly the PNG CRC (same polynomial, pre- and
  // post-conditioning), and much faster than a byte table of our own.
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
  // zlib's crc32_z returns the initial value when given a null buffer. Skipping empty data keeps a
  // null data pointer from discarding the CRC of the type.
  if (size > 0) crc = crc32_z(crc, data, size);
  // uLong may be wider than 32 bits, but the CRC value always fits in 32.
  return uint32_t(crc);
}

uint32_t ContinueCRC(uint32_t crc, const uint8_t* data, size_t size) {
  // The same zero-length guard applies here, so empty or null data returns the CRC unchanged.
  return size > 0 ? uint32_t(crc32_z(crc, data, size)) : crc;
}

}  // namespace imaging
