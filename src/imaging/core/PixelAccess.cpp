// Pixel read and write rules of every non-block kind, the four per-pixel
// function families of the format descriptions, and ConvertPixelValue.
#include "imaging/core/PixelAccess.h"

#include <utility>

#include "imaging/core/Conversion.h"
#include "imaging/core/PixelSlots.h"

namespace imaging {

// binary16: 1 sign bit, 5 exponent bits (bias 15), 10 mantissa bits.
float HalfToFloat(uint16_t half) {
  // Moves the sign from bit 15 of the half to bit 31 of the single; exponent and mantissa are
  // rebuilt below from the 5- and 10-bit fields.
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  int32_t exponent = (half >> 10) & 0x1F;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits;
  // An all-ones exponent maps to the single's all-ones exponent, with the 10 mantissa bits shifted
  // up 13 to the top of the 23-bit field.
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (mantissa << 13);  // infinity or NaN, payload kept
  } else if (exponent != 0) {
    // Normal half: rebias the exponent from 15 to 127 and widen the mantissa. For 0x3C00 the
    // exponent is 15, so the single exponent is 127 with mantissa 0, which is 1.0.
    bits = sign | (static_cast<uint32_t>(exponent - 15 + 127) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;  // signed zero
  } else {
    // Subnormal half: normalise it, every one is a normal single.
    exponent = 1;
    // Exponent 1 carries the subnormal scale 2^-14; each left shift until the implicit bit 0x400
    // appears lowers it by one. For 0x0001, ten shifts give exponent -9, single exponent 103,
    // which is 2^-24.
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    mantissa &= 0x3FFu;
    bits = sign | (static_cast<uint32_t>(exponent - 15 + 127) << 23) | (mantissa << 13);
  }
  float result;
  std::memcpy(&result, &bits, 4);
  return result;
}

// Narrowing drops 13 mantissa bits rounding half up (a carry may move into
// the exponent); overflow gives infinity, and anything smaller than the
// smallest subnormal (2^-24) gives a signed zero.
uint16_t FloatToHalf(float value) {
  // Sign moves from bit 31 to bit 15; the 8-bit exponent and 23-bit mantissa are split out.
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
  const uint32_t mantissa = bits & 0x7FFFFFu;
  // Infinity keeps a zero mantissa; a NaN keeps its top 10 mantissa bits as payload.
  if (exponent == 0xFF) {
    if (mantissa == 0) return sign | 0x7C00u;
    uint16_t payload = static_cast<uint16_t>(mantissa >> 13);
    if (payload == 0) payload = 0x200;  // keep it a NaN when only low bits were set
    return sign | 0x7C00u | payload;
  }
  const int32_t halfExponent = exponent - 127 + 15;
  // 31 and above cannot be a finite half: 65536.0f has exponent 143, giving 31, so the result is
  // infinity.
  if (halfExponent >= 0x1F) return sign | 0x7C00u;
  if (halfExponent <= 0) {
    // Subnormal half: value = m * 2^-24 with the implicit bit made explicit.
    if (halfExponent < -9) return sign;  // below 2^-24
    const uint32_t full = mantissa | 0x800000u;
    // With the implicit bit at 2^23, m = full >> (14 - halfExponent). For 2^-24, halfExponent is
    // -9, the shift is 23 and m is 1; for halfExponent 0 the shift is 14.
    const int32_t shift = 14 - halfExponent;
    uint32_t m = full >> shift;
    // The bit just below the kept ones decides rounding, so an exact half rounds up in magnitude
    // rather than to even.
    if ((full >> (shift - 1)) & 1u) ++m;
    return static_cast<uint16_t>(sign | m);  // a carry to 0x400 is the smallest normal
  }
  // Exponent goes to bits 10 to 14 with the top 10 mantissa bits below it; the remaining 13 bits
  // are dropped.
  uint32_t h = (static_cast<uint32_t>(halfExponent) << 10) | (mantissa >> 13);
  // 0x1000 is the highest dropped bit; a kept mantissa of 0x3FF plus this increment becomes 0x400,
  // which adds one to the exponent field.
  if (mantissa & 0x1000u) ++h;  // may carry into the exponent, up to infinity
  return static_cast<uint16_t>(sign | h);
}

namespace {

// Isolates the field, scales it to 0..255 by integer division by its divisor, then multiplies by
// 256, so the top is 65280 rather than 65535. A 5-bit field of 16 with divisor 31 gives 16*255/31
// = 131, then 33536.
inline uint16_t Channel16FromField(uint32_t pixel, uint32_t mask, uint8_t shift, uint8_t divisor) {
  const uint32_t v = (pixel & mask) >> shift;
  return static_cast<uint16_t>(v * 255 / divisor * 256);
}

// Keeps the top bitCount bits of the channel's high byte: 65280 gives 255, and for 5 bits 255 << 5
// >> 8 is 31. The result stays below 2^bitCount, so no mask is needed; a bit count of 0 yields 0.
inline uint32_t FieldFromChannel16(uint16_t c16, uint8_t bitCount, uint8_t shift) {
  const uint32_t c8 = c16 >> 8;
  return ((c8 << bitCount) >> 8) << shift;
}

// Exact inverse of the *257 widening used in this file: 257*x*255/65535 is x. Other values
// truncate.
inline uint8_t Byte16To8(uint32_t c16) {
  return static_cast<uint8_t>(c16 * 255 / 65535);
}

}  // namespace

// Returns the pixel as 16-bit B, G, R, A whatever the stored width: 1 and 2 bytes are packed
// fields described by PixelFormat, 3 and 4 bytes are 8-bit channels in B, G, R, A order, 6 and 8
// bytes are 16-bit words in the same order.
void ReadChannelPixel(const uint8_t* src, const TImageFormatInfo& info, TColor16x4Rec& pix) {
  switch (info.BytesPerPixel) {
    case 1:
    case 2: {
      const uint32_t px = info.BytesPerPixel == 1 ? src[0] : LoadWord(src);
      const TPixelFormatInfo& pf = *info.PixelFormat;
      pix.A = Channel16FromField(px, pf.ABitMask, pf.AShift, pf.ARecDiv);
      pix.R = Channel16FromField(px, pf.RBitMask, pf.RShift, pf.RRecDiv);
      pix.G = Channel16FromField(px, pf.GBitMask, pf.GShift, pf.GRecDiv);
      // Blue is the lowest field, so it is never shifted.
      pix.B = Channel16FromField(px, pf.BBitMask, 0, pf.BRecDiv);
      break;
    }
    case 3:
    case 4:
      pix.B = static_cast<uint16_t>(src[0] * 257);
      pix.G = static_cast<uint16_t>(src[1] * 257);
      pix.R = static_cast<uint16_t>(src[2] * 257);
      pix.A = info.BytesPerPixel == 4 ? static_cast<uint16_t>(src[3] * 257) : 0;
      break;
    case 6:
    case 8:
      pix.B = LoadWord(src);
      pix.G = LoadWord(src + 2);
      pix.R = LoadWord(src + 4);
      pix.A = info.BytesPerPixel == 8 ? LoadWord(src + 6) : 0;
      break;
    default:
      ImagingAssert(false, "channel pixel size");
  }
  // Formats without alpha read as opaque, overriding the padding byte or word of X formats and the
  // 0 set for 3- and 6-byte pixels.
  if (!info.HasAlphaChannel) pix.A = 65535;
  // Formats stored red-first are swapped so callers always get blue in B.
  if (info.IsRBSwapped) std::swap(pix.R, pix.B);
}

void WriteChannelPixel(uint8_t* dst, const TImageFormatInfo& info, const TColor16x4Rec& pixel) {
  TColor16x4Rec pix = pixel;
  // Swapping before packing restores the stored order that ReadChannelPixel undoes.
  if (info.IsRBSwapped) std::swap(pix.R, pix.B);
  switch (info.BytesPerPixel) {
    case 1:
    case 2: {
      const TPixelFormatInfo& pf = *info.PixelFormat;
      // Each 16-bit channel is cut to its field width and ORed in at its shift.
      const uint32_t px = FieldFromChannel16(pix.A, pf.ABitCount, pf.AShift) |
                          FieldFromChannel16(pix.R, pf.RBitCount, pf.RShift) |
                          FieldFromChannel16(pix.G, pf.GBitCount, pf.GShift) |
                          FieldFromChannel16(pix.B, pf.BBitCount, 0);
      if (info.BytesPerPixel == 1)
        dst[0] = static_cast<uint8_t>(px);
      else
        StoreWord(dst, static_cast<uint16_t>(px));
      break;
    }
    case 3:
    case 4:
      // Narrowing truncates; values built as x*257 come back as x exactly.
      dst[0] = Byte16To8(pix.B);
      dst[1] = Byte16To8(pix.G);
      dst[2] = Byte16To8(pix.R);
      if (info.BytesPerPixel == 4) dst[3] = Byte16To8(pix.A);
      break;
    case 6:
    case 8:
      StoreWord(dst, pix.B);
      StoreWord(dst + 2, pix.G);
      StoreWord(dst + 4, pix.R);
      if (info.BytesPerPixel == 8) StoreWord(dst + 6, pix.A);
      break;
    default:
      ImagingAssert(false, "channel pixel size");
  }
}

// The grey value travels in gray.A with alpha separate; for 32- and 64-bit grey the lower words
// ride in gray.R, or gray.B, G and R, so WriteGrayPixel can put back every bit.
void ReadGrayPixel(const uint8_t* src, const TImageFormatInfo& info, TColor16x4Rec& gray,
                   uint16_t& alpha) {
  gray = TColor16x4Rec{0, 0, 0, 0};
  alpha = 65535;
  switch (info.BytesPerPixel) {
    case 1:
      gray.A = static_cast<uint16_t>(src[0] * 257);
      break;
    case 2:
      if (info.HasAlphaChannel) {
        gray.A = static_cast<uint16_t>(src[0] * 257);
        alpha = static_cast<uint16_t>(src[1] * 257);
      } else {
        gray.A = LoadWord(src);
      }
      break;
    case 4:
      // Four bytes are either a grey word then an alpha word, or a 32-bit grey whose word at
      // offset 2 is the value and whose word at offset 0 is kept in gray.R.
      if (info.HasAlphaChannel) {
        gray.A = LoadWord(src);
        alpha = LoadWord(src + 2);
      } else {
        gray.A = LoadWord(src + 2);
        gray.R = LoadWord(src);
      }
      break;
    case 8:
      // Eight bytes: four words, the one at offset 6 serving as the grey value.
      gray.B = LoadWord(src);
      gray.G = LoadWord(src + 2);
      gray.R = LoadWord(src + 4);
      gray.A = LoadWord(src + 6);
      break;
    default:
      ImagingAssert(false, "grey pixel size");
  }
  if (!info.HasAlphaChannel) alpha = 65535;
}

// Mirror of ReadGrayPixel; for wide grey the low words come from gray.R, or gray.B, G and R, so a
// record with those zero writes zeros there.
void WriteGrayPixel(uint8_t* dst, const TImageFormatInfo& info, const TColor16x4Rec& gray,
                    uint16_t alpha) {
  switch (info.BytesPerPixel) {
    case 1:
      dst[0] = Byte16To8(gray.A);
      break;
    case 2:
      if (info.HasAlphaChannel) {
        dst[0] = Byte16To8(gray.A);
        dst[1] = Byte16To8(alpha);
      } else {
        StoreWord(dst, gray.A);
      }
      break;
    case 4:
      if (info.HasAlphaChannel) {
        StoreWord(dst, gray.A);
        StoreWord(dst + 2, alpha);
      } else {
        StoreWord(dst + 2, gray.A);
        StoreWord(dst, gray.R);
      }
      break;
    case 8:
      StoreWord(dst, gray.B);
      StoreWord(dst + 2, gray.G);
      StoreWord(dst + 4, gray.R);
      StoreWord(dst + 6, gray.A);
      break;
    default:
      ImagingAssert(false, "grey pixel size");
  }
}

// Zero-filled first, so channels a format does not store stay 0.
void ReadFloatPixel(const uint8_t* src, const TImageFormatInfo& info, TColorFPRec& pix) {
  pix = TColorFPRec{};
  switch (info.BytesPerPixel) {
    // The 2- and 4-byte forms are single-channel and land in R, leaving G and B at 0.
    case 2:
      pix.R = HalfToFloat(LoadWord(src));
      break;
    case 4:
      pix.R = LoadFloat(src);
      break;
    // Eight bytes are four halves in B, G, R, A order; 12 and 16 bytes are three or four singles
    // in the same order.
    case 8:
      pix.B = HalfToFloat(LoadWord(src));
      pix.G = HalfToFloat(LoadWord(src + 2));
      pix.R = HalfToFloat(LoadWord(src + 4));
      pix.A = HalfToFloat(LoadWord(src + 6));
      break;
    case 12:
    case 16:
      pix.B = LoadFloat(src);
      pix.G = LoadFloat(src + 4);
      pix.R = LoadFloat(src + 8);
      if (info.BytesPerPixel == 16) pix.A = LoadFloat(src + 12);
      break;
    default:
      ImagingAssert(false, "float pixel size is not 2, 4, 8, 12 or 16 bytes");
  }
  if (!info.HasAlphaChannel) pix.A = 1.0f;
  if (info.IsRBSwapped) std::swap(pix.R, pix.B);
}

void WriteFloatPixel(uint8_t* dst, const TImageFormatInfo& info, const TColorFPRec& pixel) {
  TColorFPRec pix = pixel;
  // Swap first to restore the stored order; the single-channel forms keep only R and drop the
  // rest.
  if (info.IsRBSwapped) std::swap(pix.R, pix.B);
  switch (info.BytesPerPixel) {
    case 2:
      StoreWord(dst, FloatToHalf(pix.R));
      break;
    case 4:
      StoreFloat(dst, pix.R);
      break;
    case 8:
      StoreWord(dst, FloatToHalf(pix.B));
      StoreWord(dst + 2, FloatToHalf(pix.G));
      StoreWord(dst + 4, FloatToHalf(pix.R));
      StoreWord(dst + 6, FloatToHalf(pix.A));
      break;
    case 12:
    case 16:
      StoreFloat(dst, pix.B);
      StoreFloat(dst + 4, pix.G);
      StoreFloat(dst + 8, pix.R);
      if (info.BytesPerPixel == 16) StoreFloat(dst + 12, pix.A);
      break;
    default:
      ImagingAssert(false, "float pixel size is not 2, 4, 8, 12 or 16 bytes");
  }
}

// ---- per-pixel function families ----

namespace {

TColor32Rec Color32(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  TColor32Rec c;
  c.B = b;
  c.G = g;
  c.R = r;
  c.A = a;
  return c;
}

// Maps [0, 1] to 0..255 in double precision through RoundClamp with a limit of 255; RoundWord does
// the same for 0..65535.
uint8_t RoundByte(float c) {
  return static_cast<uint8_t>(RoundClamp(static_cast<double>(c) * 255, 255));
}
uint16_t RoundWord(float c) {
  return static_cast<uint16_t>(RoundClamp(static_cast<double>(c) * 65535, 65535));
}

// Index write: a palette without any entry near enough yields -1; index 0
// is the only safe choice then.
void WriteNearestIndex(uint8_t* bits, const TImageFormatInfo* info, const TColor32Rec* palette,
                       const TColor32Rec& color) {
  // The palette size comes from the format's PaletteEntries; the palette must hold that many
  // entries.
  const int32_t index = NearestPaletteIndex(palette, info->PaletteEntries, color);
  bits[0] = static_cast<uint8_t>(index < 0 ? 0 : index);
}

// Direct family: fmtA8R8G8B8.
TColor32Rec DirectGetPixel32(const uint8_t* bits, const TImageFormatInfo*, const TColor32Rec*) {
  // A8R8G8B8 stores bytes in the same B, G, R, A order as TColor32Rec, so they map one to one.
  return Color32(bits[0], bits[1], bits[2], bits[3]);
}
void DirectSetPixel32(uint8_t* bits, const TImageFormatInfo*, const TColor32Rec*,
                      const TColor32Rec& color) {
  bits[0] = color.B;
  bits[1] = color.G;
  bits[2] = color.R;
  bits[3] = color.A;
}
TColorFPRec DirectGetPixelFP(const uint8_t* bits, const TImageFormatInfo*, const TColor32Rec*) {
  TColorFPRec c;
  c.B = bits[0] * OneDiv255;
  c.G = bits[1] * OneDiv255;
  c.R = bits[2] * OneDiv255;
  c.A = bits[3] * OneDiv255;
  return c;
}
void DirectSetPixelFP(uint8_t* bits, const TImageFormatInfo*, const TColor32Rec*,
                      const TColorFPRec& color) {
  bits[0] = RoundByte(color.B);
  bits[1] = RoundByte(color.G);
  bits[2] = RoundByte(color.R);
  bits[3] = RoundByte(color.A);
}

// 8-bit family: fmtGray8, fmtA8Gray8, fmtR8G8B8, fmtX8R8G8B8.
TColor32Rec Byte8GetPixel32(const uint8_t* bits, const TImageFormatInfo* info, const TColor32Rec*) {
  // Grey formats repeat their one byte in B, G and R; alpha is the second byte of A8Gray8 and 255
  // otherwise.
  if (info->HasGrayChannel)
    return Color32(bits[0], bits[0], bits[0], info->HasAlphaChannel ? bits[1] : 255);
  return Color32(bits[0], bits[1], bits[2], 255);
}
void Byte8SetPixel32(uint8_t* bits, const TImageFormatInfo* info, const TColor32Rec*,
                     const TColor32Rec& color) {
  if (info->HasGrayChannel) {
    // Grey comes from GrayValue of R, G and B; the alpha byte is written only when the format has
    // one.
    bits[0] = static_cast<uint8_t>(GrayValue(color.R, color.G, color.B));
    if (info->HasAlphaChannel) bits[1] = color.A;
  } else {
    // Only three bytes are written, so the fourth byte of X8R8G8B8 keeps its value.
    bits[0] = color.B;
    bits[1] = color.G;
    bits[2] = color.R;
  }
}
TColorFPRec Byte8GetPixelFP(const uint8_t* bits, const TImageFormatInfo* info, const TColor32Rec*) {
  TColorFPRec c;
  if (info->HasGrayChannel) {
    c.B = c.G = c.R = bits[0] / 255.0f;
    c.A = info->HasAlphaChannel ? bits[1] / 255.0f : 1.0f;
  } else {
    c.B = bits[0] / 255.0f;
    c.G = bits[1] / 255.0f;
    c.R = bits[2] / 255.0f;
    c.A = 1.0f;
  }
  return c;
}
void Byte8SetPixelFP(uint8_t* bits, const TImageFormatInfo* info, const TColor32Rec*,
                     const TColorFPRec& color) {
  if (info->HasGrayChannel) {
    if (info->HasAlphaChannel) bits[1] = RoundByte(color.A);
    // Grey is GrayWeightedSum of the float channels, scaled by 255, then rounded and clamped to
    // 0..255.
    bits[0] =
        static_cast<uint8_t>(RoundClamp(GrayWeightedSum(color.R, color.G, color.B) * 255, 255));
  } else {
    bits[0] = RoundByte(color.B);
    bits[1] = RoundByte(color.G);
    bits[2] = RoundByte(color.R);
  }
}

// Float family (fmtR32F and the 32-bit float formats): FP slots are the
// plain float rules; the 32-bit slots are generic.
TColorFPRec FloatGetPixelFP(const uint8_t* bits, const TImageFormatInfo* info, const TColor32Rec*) {
  TColorFPRec c;
  ReadFloatPixel(bits, *info, c);
  return c;
}
void FloatSetPixelFP(uint8_t* bits, const TImageFormatInfo* info, const TColor32Rec*,
                     const TColorFPRec& color) {
  WriteFloatPixel(bits, *info, color);
}

}  // namespace

TColor32Rec GenericGetPixel32(const uint8_t* bits, const TImageFormatInfo* info,
                              const TColor32Rec* palette) {
  // A8R8G8B8 and R8G8B8 go to the byte routines before PixelKind is consulted; every other format
  // goes by its kind.
  if (info->Format == fmtA8R8G8B8) return DirectGetPixel32(bits, info, palette);
  if (info->Format == fmtR8G8B8) return Byte8GetPixel32(bits, info, palette);
  switch (PixelKind(*info)) {
    case TPixelKind::Float: {
      TColorFPRec f;
      ReadFloatPixel(bits, *info, f);
      // A single-channel float gives a red-only colour with G and B at 0 and, lacking alpha, 255
      // alpha.
      return Color32(RoundByte(f.B), RoundByte(f.G), RoundByte(f.R), RoundByte(f.A));
    }
    case TPixelKind::Gray: {
      TColor16x4Rec gray;
      uint16_t alpha;
      ReadGrayPixel(bits, *info, gray, alpha);
      const uint8_t g = Byte16To8(gray.A);
      return Color32(g, g, g, Byte16To8(alpha));
    }
    case TPixelKind::Indexed:
      // The byte indexes palette, which must be non-null and cover it.
      return palette[bits[0]];
    case TPixelKind::Channel: {
      TColor16x4Rec c;
      ReadChannelPixel(bits, *info, c);
      return Color32(Byte16To8(c.B), Byte16To8(c.G), Byte16To8(c.R), Byte16To8(c.A));
    }
    case TPixelKind::Block:
      break;
  }
  // Block formats have no per-pixel layout and reach the assertion; the empty record after it is
  // what a caller gets if the assertion returns.
  ImagingAssert(false, "pixel access to a block format");
  return TColor32Rec{};
}

void GenericSetPixel32(uint8_t* bits, const TImageFormatInfo* info, const TColor32Rec* palette,
                       const TColor32Rec& color) {
  if (info->Format == fmtA8R8G8B8) return DirectSetPixel32(bits, info, palette, color);
  if (info->Format == fmtR8G8B8) return Byte8SetPixel32(bits, info, palette, color);
  switch (PixelKind(*info)) {
    case TPixelKind::Float: {
      TColorFPRec f;
      f.B = color.B * OneDiv255;
      f.G = color.G * OneDiv255;
      f.R = color.R * OneDiv255;
      f.A = color.A * OneDiv255;
      WriteFloatPixel(bits, *info, f);
      return;
    }
    case TPixelKind::Gray: {
      TColor16x4Rec gray{0, 0, 0, 0};
      // The grey byte is widened by 257, so 128 becomes 32896; the low words of 32- and 64-bit
      // grey are written as 0.
      gray.A = static_cast<uint16_t>(GrayValue(color.R, color.G, color.B) * 257);
      WriteGrayPixel(bits, *info, gray, static_cast<uint16_t>(color.A * 257));
      return;
    }
    case TPixelKind::Indexed:
      WriteNearestIndex(bits, info, palette, color);
      return;
    case TPixelKind::Channel: {
      // Widening by 257 turns 255 into 65535, so a later Byte16To8 gives the byte back exactly.
      const TColor16x4Rec c{
          static_cast<uint16_t>(color.B * 257), static_cast<uint16_t>(color.G * 257),
          static_cast<uint16_t>(color.R * 257), static_cast<uint16_t>(color.A * 257)};
      WriteChannelPixel(bits, *info, c);
      return;
    }
    case TPixelKind::Block:
      break;
  }
  ImagingAssert(false, "pixel access to a block format");
}

// No byte fast paths here: each non-block format is read through its kind and scaled to [0, 1],
// grey and channel values by OneDiv65535, palette entries by OneDiv255.
TColorFPRec GenericGetPixelFP(const uint8_t* bits, const TImageFormatInfo* info,
                              const TColor32Rec* palette) {
  TColorFPRec f{};
  switch (PixelKind(*info)) {
    case TPixelKind::Float:
      ReadFloatPixel(bits, *info, f);
      return f;
    case TPixelKind::Gray: {
      TColor16x4Rec gray;
      uint16_t alpha;
      ReadGrayPixel(bits, *info, gray, alpha);
      f.B = f.G = f.R = gray.A * OneDiv65535;
      f.A = alpha * OneDiv65535;
      return f;
    }
    case TPixelKind::Indexed: {
      const TColor32Rec& e = palette[bits[0]];
      f.B = e.B * OneDiv255;
      f.G = e.G * OneDiv255;
      f.R = e.R * OneDiv255;
      f.A = e.A * OneDiv255;
      return f;
    }
    case TPixelKind::Channel: {
      TColor16x4Rec c;
      ReadChannelPixel(bits, *info, c);
      f.B = c.B * OneDiv65535;
      f.G = c.G * OneDiv65535;
      f.R = c.R * OneDiv65535;
      f.A = c.A * OneDiv65535;
      return f;
    }
    case TPixelKind::Block:
      break;
  }
  ImagingAssert(false, "pixel access to a block format");
  return f;
}

void GenericSetPixelFP(uint8_t* bits, const TImageFormatInfo* info, const TColor32Rec* palette,
                       const TColorFPRec& color) {
  switch (PixelKind(*info)) {
    case TPixelKind::Float:
      WriteFloatPixel(bits, *info, color);
      return;
    case TPixelKind::Gray: {
      TColor16x4Rec gray{0, 0, 0, 0};
      // Grey is GrayWeightedSum scaled to 0..65535, rounded and clamped; the other gray fields
      // stay 0, so wide grey gets zero low words.
      gray.A = static_cast<uint16_t>(
          RoundClamp(GrayWeightedSum(color.R, color.G, color.B) * 65535, 65535));
      WriteGrayPixel(bits, *info, gray, RoundWord(color.A));
      return;
    }
    case TPixelKind::Indexed:
      // The float colour is rounded to bytes first, since palette matching works on 32-bit
      // colours.
      WriteNearestIndex(
          bits, info, palette,
          Color32(RoundByte(color.B), RoundByte(color.G), RoundByte(color.R), RoundByte(color.A)));
      return;
    case TPixelKind::Channel: {
      const TColor16x4Rec c{RoundWord(color.B), RoundWord(color.G), RoundWord(color.R),
                            RoundWord(color.A)};
      WriteChannelPixel(bits, *info, c);
      return;
    }
    case TPixelKind::Block:
      break;
  }
  ImagingAssert(false, "pixel access to a block format");
}

// Converts one pixel by reading it into the float record and writing that record in the target
// format, rather than going through 8-bit bytes. Both formats must be known and non-block, with
// fmtDefault resolved by GetFormatInfo; palettes are read only for indexed formats.
void ConvertPixelValue(const void* src, void* dst, TImageFormat srcFormat, TImageFormat dstFormat,
                       const TColor32Rec* srcPalette, const TColor32Rec* dstPalette) {
  const TImageFormatInfo* srcInfo = GetFormatInfo(srcFormat);
  const TImageFormatInfo* dstInfo = GetFormatInfo(dstFormat);
  ImagingAssert(srcInfo != nullptr && dstInfo != nullptr, "ConvertPixelValue: known formats");
  ImagingAssert(!srcInfo->IsSpecial && !dstInfo->IsSpecial, "ConvertPixelValue: no block format");
  const TColorFPRec color =
      GenericGetPixelFP(static_cast<const uint8_t*>(src), srcInfo, srcPalette);
  GenericSetPixelFP(static_cast<uint8_t*>(dst), dstInfo, dstPalette, color);
}

namespace detail {

// Clears all four slots first, so a block format keeps them null and a repeated call leaves no
// stale pointer.
void AssignPixelFunctions(TImageFormatInfo& info) {
  info.GetPixel32 = nullptr;
  info.SetPixel32 = nullptr;
  info.GetPixelFP = nullptr;
  info.SetPixelFP = nullptr;
  if (info.IsSpecial) return;
  switch (info.Format) {
    case fmtA8R8G8B8:
      info.GetPixel32 = DirectGetPixel32;
      info.SetPixel32 = DirectSetPixel32;
      info.GetPixelFP = DirectGetPixelFP;
      info.SetPixelFP = DirectSetPixelFP;
      return;
    case fmtGray8:
    case fmtA8Gray8:
    case fmtR8G8B8:
    case fmtX8R8G8B8:
      info.GetPixel32 = Byte8GetPixel32;
      info.SetPixel32 = Byte8SetPixel32;
      info.GetPixelFP = Byte8GetPixelFP;
      info.SetPixelFP = Byte8SetPixelFP;
      return;
    // The 32-bit float formats use the float reader and writer for FP access and the generic rules
    // for 32-bit access.
    case fmtR32F:
    case fmtA32R32G32B32F:
    case fmtA32B32G32R32F:
    case fmtR32G32B32F:
    case fmtB32G32R32F:
      info.GetPixel32 = GenericGetPixel32;
      info.SetPixel32 = GenericSetPixel32;
      info.GetPixelFP = FloatGetPixelFP;
      info.SetPixelFP = FloatSetPixelFP;
      return;
    // Every other non-block format uses the generic rules, which dispatch by PixelKind on each
    // call.
    default:
      info.GetPixel32 = GenericGetPixel32;
      info.SetPixel32 = GenericSetPixel32;
      info.GetPixelFP = GenericGetPixelFP;
      info.SetPixelFP = GenericSetPixelFP;
  }
}

}  // namespace detail
}  // namespace imaging
