// Read and write rules of one pixel of every non-block format kind, the
// intermediate colours they pass through, half-float coding and the grey
// value of a colour. Whole-image conversion and colour reduction are built
// on these rules; the per-pixel slots of the format descriptions too.
#pragma once

#include <cstdint>
#include <cstring>

#include "imaging/core/ImageData.h"

namespace imaging {

// Kind of a pixel format, decided from its flags in this order.
enum class TPixelKind : uint8_t { Block, Indexed, Gray, Float, Channel };

inline TPixelKind PixelKind(const TImageFormatInfo& info) {
  if (info.IsSpecial) return TPixelKind::Block;
  if (info.IsIndexed) return TPixelKind::Indexed;
  if (info.HasGrayChannel) return TPixelKind::Gray;
  if (info.IsFloatingPoint) return TPixelKind::Float;
  return TPixelKind::Channel;
}

// Grey weights are stored as singles and widened to double for the sum, so
// the operands are exactly 0.29899999499320984, 0.5870000123977661 and
// 0.11400000005960464.
inline constexpr double GrayWeightR = static_cast<double>(0.299f);
inline constexpr double GrayWeightG = static_cast<double>(0.587f);
inline constexpr double GrayWeightB = static_cast<double>(0.114f);

// Round half to even for |x| < 2^51: adding and removing 1.5 * 2^52 drops
// the fraction with the FPU's default round-to-nearest-even mode.
inline double RoundHalfEven(double x) {
  constexpr double magic = 6755399441055744.0;
  return x >= 0 ? (x + magic) - magic : -((-x + magic) - magic);
}

// Round(x) clamped to 0..maxValue; NaN counts as 0.
inline int32_t RoundClamp(double x, int32_t maxValue) {
  if (!(x > 0)) return 0;
  if (x >= maxValue) return maxValue;
  return static_cast<int32_t>(RoundHalfEven(x));
}

inline float Clamp01(float c) {
  return c > 0 ? (c < 1 ? c : 1.0f) : 0.0f;
}

// Weighted sum of a colour, before any scaling or rounding.
inline double GrayWeightedSum(double r, double g, double b) {
  return GrayWeightR * r + GrayWeightG * g + GrayWeightB * b;
}

// Grey value of 8-bit or 16-bit channels (the result has the inputs' width).
inline int32_t GrayValue(int32_t r, int32_t g, int32_t b) {
  return static_cast<int32_t>(RoundHalfEven(GrayWeightedSum(r, g, b)));
}

// 1/65535 and 1/255 as single-precision constants.
inline constexpr float OneDiv65535 = 1.0f / 65535.0f;
inline constexpr float OneDiv255 = 1.0f / 255.0f;

// IEEE 754 binary16 coding.
float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);

inline uint16_t LoadWord(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void StoreWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline float LoadFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
inline void StoreFloat(uint8_t* p, float f) {
  std::memcpy(p, &f, 4);
}

// Channel kind (packed, 24/32-bit, 16-bit per channel) <-> 16-bit B, G, R, A.
void ReadChannelPixel(const uint8_t* src, const TImageFormatInfo& info, TColor16x4Rec& pix);
void WriteChannelPixel(uint8_t* dst, const TImageFormatInfo& info, const TColor16x4Rec& pix);

// Grey kind <-> a record whose A field is the grey value, plus an alpha.
void ReadGrayPixel(const uint8_t* src, const TImageFormatInfo& info, TColor16x4Rec& gray,
                   uint16_t& alpha);
void WriteGrayPixel(uint8_t* dst, const TImageFormatInfo& info, const TColor16x4Rec& gray,
                    uint16_t alpha);

// Float kind <-> single-precision B, G, R, A.
void ReadFloatPixel(const uint8_t* src, const TImageFormatInfo& info, TColorFPRec& pix);
void WriteFloatPixel(uint8_t* dst, const TImageFormatInfo& info, const TColorFPRec& pix);

// The generic family of per-pixel functions, valid for every non-block format.
TColor32Rec GenericGetPixel32(const uint8_t* bits, const TImageFormatInfo* info,
                              const TColor32Rec* palette);
void GenericSetPixel32(uint8_t* bits, const TImageFormatInfo* info, const TColor32Rec* palette,
                       const TColor32Rec& color);
TColorFPRec GenericGetPixelFP(const uint8_t* bits, const TImageFormatInfo* info,
                              const TColor32Rec* palette);
void GenericSetPixelFP(uint8_t* bits, const TImageFormatInfo* info, const TColor32Rec* palette,
                       const TColorFPRec& color);

}  // namespace imaging
