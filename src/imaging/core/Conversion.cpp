// Whole-image conversion between pixel formats: one pass per image with a
// routine chosen by source and destination kind, byte-exact fast paths for
// the common 8-bit cases, the red/blue partner shortcut and the block path.
// The result is built beside the old pixels, which are released only once
// it is complete, so a failure leaves the image as it was.
#include "imaging/core/Conversion.h"
#include "imaging/core/PixelMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "imaging/core/BlockCodecs.h"
#include "imaging/core/ColorReduction.h"
#include "imaging/core/PixelAccess.h"

namespace imaging {

// Bound by the option table to ColorReductionMaskOption and
// BinaryThresholdOption; only a caller of the option table writes them.
int32_t ColorReductionMaskOptionValue = 255;
int32_t BinaryThresholdOptionValue = 128;

namespace {

// Pixel blocks and palettes come from malloc, as TImageData expects.
// Allocating here instead of through NewImageData keeps the block path out
// of NewImageData's fill, which itself converts block images.
void AllocateImage(int32_t width, int32_t height, const TImageFormatInfo& info, TImageData& out) {
  // out is emptied first, so if the size check or an allocation throws, the caller holds an empty
  // image.
  out = TImageData{};
  const int64_t size = info.GetPixelsSize(info.Format, width, height);
  if (size <= 0 || size > MaxImageDataSize)
    RaiseImageError("Pixel data of %d bytes exceeds the limit of %d bytes.",
                    {size, MaxImageDataSize});
  // The pixel block is released again below if the palette allocation fails, so neither block
  // leaks.
  void* bits = detail::AllocatePixels(size, true);
  void* palette = nullptr;
  if (info.PaletteEntries > 0) {
    // Palette entries are 4 bytes each and start zeroed.
    palette = std::calloc(static_cast<size_t>(info.PaletteEntries), 4);
    if (!palette) {
      std::free(bits);
      throw std::bad_alloc();
    }
  }
  // AdoptBlocks takes both blocks into out; from here on out owns and releases them.
  out = detail::AdoptBlocks(width, height, info.Format, static_cast<int32_t>(size),
                            static_cast<uint8_t*>(bits), static_cast<PPalette32>(palette));
}

// One run of pixels to convert, old block and palette to new ones.
struct TRun {
  // The fields Src/SrcPal/SI describe the source and Dst/DstPal/DI the destination; N counts
  // pixels, not bytes. SI and DI are references, so a TRun must not outlive the format records it
  // names.
  const uint8_t* Src;
  const TColor32Rec* SrcPal;
  const TImageFormatInfo& SI;
  uint8_t* Dst;
  TColor32Rec* DstPal;
  const TImageFormatInfo& DI;
  int64_t N;
};

// Uses byte copies for 3-byte to 4-byte pixels and back, and 16-bit-per-channel read and write for
// every other pair of channel formats.
void ChannelToChannel(const TRun& r) {
  const int32_t sb = r.SI.BytesPerPixel, db = r.DI.BytesPerPixel;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  if (sb == 3 && db == 4) {
    // With an alpha channel the new fourth byte is 255 (opaque); a padding byte is set to 0.
    const uint8_t alpha = r.DI.HasAlphaChannel ? 255 : 0;
    // Whole words for all but the last pixel, whose fourth byte would lie
    // past the source block.
    const uint32_t alphaBits = static_cast<uint32_t>(alpha) << 24;
    int64_t i = 0;
    // Each 4-byte load also takes the first byte of the next pixel, which the mask discards. The
    // last pixel has no next pixel, so it is copied bytewise below.
    for (; i + 1 < r.N; ++i, s += 3, d += 4) {
      uint32_t v;
      std::memcpy(&v, s, 4);
      v = (v & 0x00FFFFFFu) | alphaBits;
      std::memcpy(d, &v, 4);
    }
    for (; i < r.N; ++i, s += 3, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = alpha;
    }
    return;
  }
  // Dropping from 4 bytes to 3 discards the fourth byte (alpha or padding).
  if (sb == 4 && db == 3) {
    for (int64_t i = 0; i < r.N; ++i, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
    return;
  }
  TColor16x4Rec pix;
  for (int64_t i = 0; i < r.N; ++i, s += sb, d += db) {
    ReadChannelPixel(s, r.SI, pix);
    WriteChannelPixel(d, r.DI, pix);
  }
}

void ChannelToGray(const TRun& r) {
  const int32_t sb = r.SI.BytesPerPixel, db = r.DI.BytesPerPixel;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  // In 3- and 4-byte pixels bytes 2, 1 and 0 are R, G and B, so each grey value comes straight
  // from the bytes.
  if ((sb == 3 || sb == 4) && r.DI.Format == fmtGray8) {
    for (int64_t i = 0; i < r.N; ++i, s += sb, ++d)
      *d = static_cast<uint8_t>(GrayValue(s[2], s[1], s[0]));
    return;
  }
  TColor16x4Rec pix;
  for (int64_t i = 0; i < r.N; ++i, s += sb, d += db) {
    ReadChannelPixel(s, r.SI, pix);
    // The grey writer takes the grey value in gray.A and the alpha as a separate argument, the
    // same split the reader uses.
    TColor16x4Rec gray = pix;
    gray.A = static_cast<uint16_t>(GrayValue(pix.R, pix.G, pix.B));
    WriteGrayPixel(d, r.DI, gray, pix.A);
  }
}

void ChannelToFloat(const TRun& r) {
  const int32_t sb = r.SI.BytesPerPixel, db = r.DI.BytesPerPixel;
  TColor16x4Rec pix;
  TColorFPRec f;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  for (int64_t i = 0; i < r.N; ++i, s += sb, d += db) {
    ReadChannelPixel(s, r.SI, pix);
    // The 16-bit range maps onto 0..1, so 65535 becomes 1.0.
    f.B = pix.B * OneDiv65535;
    f.G = pix.G * OneDiv65535;
    f.R = pix.R * OneDiv65535;
    f.A = pix.A * OneDiv65535;
    WriteFloatPixel(d, r.DI, f);
  }
}

void GrayToChannel(const TRun& r) {
  const int32_t sb = r.SI.BytesPerPixel, db = r.DI.BytesPerPixel;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  // Grey 8 into 3- or 4-byte pixels repeats the grey byte as B, G and R. The fourth byte is 255
  // with alpha and 0 without.
  if (r.SI.Format == fmtGray8 && (db == 3 || db == 4)) {
    const uint8_t alpha = r.DI.HasAlphaChannel ? 255 : 0;
    for (int64_t i = 0; i < r.N; ++i, ++s, d += db) {
      d[0] = d[1] = d[2] = *s;
      if (db == 4) d[3] = alpha;
    }
    return;
  }
  TColor16x4Rec gray, pix;
  uint16_t alpha;
  for (int64_t i = 0; i < r.N; ++i, s += sb, d += db) {
    ReadGrayPixel(s, r.SI, gray, alpha);
    pix.B = pix.G = pix.R = gray.A;
    pix.A = alpha;
    WriteChannelPixel(d, r.DI, pix);
  }
}

void GrayToGray(const TRun& r) {
  const int32_t sb = r.SI.BytesPerPixel, db = r.DI.BytesPerPixel;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  if (r.SI.Format == fmtGray8 && r.DI.Format == fmtGray16) {
    // A grey 8 value moves to the top of a 16-bit word: 0xFF becomes 0xFF00, not 0xFFFF.
    for (int64_t i = 0; i < r.N; ++i, ++s, d += 2) StoreWord(d, static_cast<uint16_t>(*s << 8));
    return;
  }
  if (r.SI.Format == fmtGray16 && r.DI.Format == fmtGray8) {
    // Keeps byte 1 of each 2-byte sample, the byte the 8-to-16 step above fills.
    for (int64_t i = 0; i < r.N; ++i, s += 2, ++d) *d = s[1];
    return;
  }
  TColor16x4Rec gray;
  uint16_t alpha;
  for (int64_t i = 0; i < r.N; ++i, s += sb, d += db) {
    ReadGrayPixel(s, r.SI, gray, alpha);
    WriteGrayPixel(d, r.DI, gray, alpha);
  }
}

void GrayToFloat(const TRun& r) {
  const int32_t sb = r.SI.BytesPerPixel, db = r.DI.BytesPerPixel;
  TColor16x4Rec gray;
  uint16_t alpha;
  TColorFPRec f;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  for (int64_t i = 0; i < r.N; ++i, s += sb, d += db) {
    ReadGrayPixel(s, r.SI, gray, alpha);
    f.B = f.G = f.R = gray.A * OneDiv65535;
    f.A = alpha * OneDiv65535;
    WriteFloatPixel(d, r.DI, f);
  }
}

// The destination palette is filled with greys first. Grey 8 bytes are then copied unchanged as
// indices; other grey formats keep the top indexBits bits of their 16-bit value.
void GrayToIndexed(const TRun& r) {
  MakeGrayPalette(r.DstPal, r.DI.PaletteEntries);
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  if (r.SI.Format == fmtGray8) {
    std::memcpy(d, s, static_cast<size_t>(r.N));
    return;
  }
  // indexBits is the smallest count of bits that covers all palette entries. For example, 256
  // entries give 8 bits, so the value is shifted right by 8; 16 entries give 4 bits, shifted right
  // by 12.
  int32_t indexBits = 0;
  while ((1 << indexBits) < r.DI.PaletteEntries) ++indexBits;
  const int32_t sb = r.SI.BytesPerPixel;
  TColor16x4Rec gray;
  uint16_t alpha;
  for (int64_t i = 0; i < r.N; ++i, s += sb, ++d) {
    ReadGrayPixel(s, r.SI, gray, alpha);
    *d = static_cast<uint8_t>(gray.A >> (16 - indexBits));
  }
}

void FloatToChannel(const TRun& r) {
  const int32_t sb = r.SI.BytesPerPixel, db = r.DI.BytesPerPixel;
  TColorFPRec f;
  TColor16x4Rec pix;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  for (int64_t i = 0; i < r.N; ++i, s += sb, d += db) {
    ReadFloatPixel(s, r.SI, f);
    // Each channel is clamped to 0..1, scaled to 65535 and rounded, so -0.2 becomes 0 and 1.5
    // becomes 65535.
    pix.B = static_cast<uint16_t>(RoundClamp(Clamp01(f.B) * 65535.0, 65535));
    pix.G = static_cast<uint16_t>(RoundClamp(Clamp01(f.G) * 65535.0, 65535));
    pix.R = static_cast<uint16_t>(RoundClamp(Clamp01(f.R) * 65535.0, 65535));
    pix.A = static_cast<uint16_t>(RoundClamp(Clamp01(f.A) * 65535.0, 65535));
    WriteChannelPixel(d, r.DI, pix);
  }
}

void FloatToGray(const TRun& r) {
  const int32_t sb = r.SI.BytesPerPixel, db = r.DI.BytesPerPixel;
  TColorFPRec f;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  for (int64_t i = 0; i < r.N; ++i, s += sb, d += db) {
    ReadFloatPixel(s, r.SI, f);
    // Grey is the weighted sum of the clamped R, G and B; alpha is clamped and scaled separately.
    const double sum = GrayWeightedSum(Clamp01(f.R), Clamp01(f.G), Clamp01(f.B));
    TColor16x4Rec gray{0, 0, 0, static_cast<uint16_t>(RoundClamp(sum * 65535, 65535))};
    WriteGrayPixel(d, r.DI, gray, static_cast<uint16_t>(RoundClamp(Clamp01(f.A) * 65535.0, 65535)));
  }
}

void FloatToFloat(const TRun& r) {
  const int32_t sb = r.SI.BytesPerPixel, db = r.DI.BytesPerPixel;
  TColorFPRec f;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  for (int64_t i = 0; i < r.N; ++i, s += sb, d += db) {
    ReadFloatPixel(s, r.SI, f);
    WriteFloatPixel(d, r.DI, f);
  }
}

void IndexedToChannel(const TRun& r) {
  const int32_t db = r.DI.BytesPerPixel;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  // A palette entry is 4 bytes in B, G, R, A order. A 3-byte pixel therefore takes its first three
  // bytes and a 4-byte pixel takes all four.
  if (r.DI.Format == fmtR8G8B8 || r.DI.Format == fmtA8R8G8B8) {
    for (int64_t i = 0; i < r.N; ++i, ++s, d += db) std::memcpy(d, &r.SrcPal[*s], db);
    return;
  }
  for (int64_t i = 0; i < r.N; ++i, ++s, d += db) {
    const TColor32Rec& e = r.SrcPal[*s];
    // Palette bytes widen to 16 bits by a shift of 8, so 0xFF becomes 0xFF00.
    const TColor16x4Rec pix{static_cast<uint16_t>(e.B << 8), static_cast<uint16_t>(e.G << 8),
                            static_cast<uint16_t>(e.R << 8), static_cast<uint16_t>(e.A << 8)};
    WriteChannelPixel(d, r.DI, pix);
  }
}

void IndexedToGray(const TRun& r) {
  const int32_t db = r.DI.BytesPerPixel;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  if (r.DI.Format == fmtGray8) {
    // Each palette entry's grey is computed once, and every pixel is then a table lookup.
    uint8_t grays[256];
    for (int i = 0; i < 256; ++i)
      grays[i] = static_cast<uint8_t>(GrayValue(r.SrcPal[i].R, r.SrcPal[i].G, r.SrcPal[i].B));
    for (int64_t i = 0; i < r.N; ++i) d[i] = grays[s[i]];
    return;
  }
  for (int64_t i = 0; i < r.N; ++i, ++s, d += db) {
    const TColor32Rec& e = r.SrcPal[*s];
    // GrayValue gives 0..255, scaled up to 16 bits: 255 * 65535 / 255 = 65535.
    TColor16x4Rec gray{0, 0, 0, static_cast<uint16_t>(GrayValue(e.R, e.G, e.B) * 65535 / 255)};
    WriteGrayPixel(d, r.DI, gray, static_cast<uint16_t>(e.A << 8));
  }
}

void IndexedToFloat(const TRun& r) {
  const int32_t db = r.DI.BytesPerPixel;
  const uint8_t* s = r.Src;
  uint8_t* d = r.Dst;
  TColorFPRec f;
  for (int64_t i = 0; i < r.N; ++i, ++s, d += db) {
    const TColor32Rec& e = r.SrcPal[*s];
    f.B = e.B * OneDiv255;
    f.G = e.G * OneDiv255;
    f.R = e.R * OneDiv255;
    f.A = e.A * OneDiv255;
    WriteFloatPixel(d, r.DI, f);
  }
}

// Index bytes are copied as they are. Only as many palette entries as both formats hold are
// copied, and the rest of the destination palette keeps its zero fill.
void IndexedToIndexed(const TRun& r) {
  std::memcpy(r.Dst, r.Src, static_cast<size_t>(r.N));
  const int32_t entries = std::min(r.SI.PaletteEntries, r.DI.PaletteEntries);
  std::memcpy(r.DstPal, r.SrcPal, static_cast<size_t>(entries) * 4);
}

// Colour reduction is done in one call running all four actions. The number of palette entries
// bounds the colour count, and the mask option value selects the channel bits that are kept.
void ReduceColors(const TRun& r) {
  QuantizeColors(static_cast<int32_t>(r.N), r.Src, r.Dst, r.SI, r.DI, r.DI.PaletteEntries,
                 static_cast<uint8_t>(ColorReductionMaskOptionValue), r.DstPal, raAllActions);
}

using TRoutine = void (*)(const TRun&);

// Rows: source kind; columns: destination kind (indexed, grey, float, channel).
TRoutine RoutineFor(TPixelKind src, TPixelKind dst) {
  static constexpr TRoutine table[4][4] = {
      // to:  indexed           grey           float           channel
      {IndexedToIndexed, IndexedToGray, IndexedToFloat, IndexedToChannel},  // indexed
      {GrayToIndexed, GrayToGray, GrayToFloat, GrayToChannel},              // grey
      {ReduceColors, FloatToGray, FloatToFloat, FloatToChannel},            // float
      {ReduceColors, ChannelToGray, ChannelToFloat, ChannelToChannel},      // channel
  };
  // Pixel kinds are numbered from 1 in the table's row order, hence the -1 on both indices.
  const int s = static_cast<int>(src) - 1, d = static_cast<int>(dst) - 1;
  return table[s][d];
}

void ConvertCopy(const TImageData& src, const TImageFormatInfo& si, const TImageFormatInfo& di,
                 TImageData& out);

// Brings an intermediate image to the dimensions a block format accepts,
// sampling the nearest pixel when they change.
void FitDimensions(TImageData& image, const TImageFormatInfo& blockInfo) {
  // CheckDimensions may change width and height in place to sizes the block format accepts.
  // Resampling picks the nearest source pixel: widening 10 to 12 maps x = 11 to 11 * 10 / 12 = 9.
  int32_t width = image.Width, height = image.Height;
  blockInfo.CheckDimensions(blockInfo.Format, width, height);
  if (width == image.Width && height == image.Height) return;
  const TImageFormatInfo& info = *GetFormatInfo(image.Format);
  TImageData resized;
  AllocateImage(width, height, info, resized);
  const int32_t bpp = info.BytesPerPixel;
  for (int32_t y = 0; y < height; ++y) {
    const int64_t sy = static_cast<int64_t>(y) * image.Height / height;
    for (int32_t x = 0; x < width; ++x) {
      const int64_t sx = static_cast<int64_t>(x) * image.Width / width;
      std::memcpy(resized.Bits() + (static_cast<int64_t>(y) * width + x) * bpp,
                  image.Bits() + (sy * image.Width + sx) * bpp, bpp);
    }
  }
  // An indexed intermediate keeps its palette, as its pixels are indices into it.
  if (info.PaletteEntries > 0)
    std::memcpy(resized.Palette(), image.Palette(), static_cast<size_t>(info.PaletteEntries) * 4);
  image = std::move(resized);
}

// Brings the image to dimensions the block format accepts, then encodes it into a newly allocated
// block image.
void EncodeInto(TImageData& nearest, const TImageFormatInfo& di, TImageData& out) {
  FitDimensions(nearest, di);
  AllocateImage(nearest.Width, nearest.Height, di, out);
  detail::EncodeBlocks(nearest, out);
}

// Three cases: block to plain (decode, then convert), block to block (decode, convert to the
// target's nearest format, encode), and plain to block (convert to the target's nearest format,
// then encode).
void ConvertBlockPath(const TImageData& src, const TImageFormatInfo& si, const TImageFormatInfo& di,
                      TImageData& out) {
  TImageData middle;
  if (si.IsSpecial) {
    // Blocks are decoded into the source format's nearest plain format.
    AllocateImage(src.Width, src.Height, *GetFormatInfo(si.SpecialNearestFormat), middle);
    detail::DecodeBlocks(src, middle);
    if (di.IsSpecial) {
      if (middle.Format != di.SpecialNearestFormat)
        ConvertImageFormat(middle, di.SpecialNearestFormat);
      EncodeInto(middle, di, out);
    } else {
      if (middle.Format != di.Format) ConvertImageFormat(middle, di.Format);
      out = std::move(middle);
    }
  } else {
    // The plain source is first converted to the plain format the block format is built from, so
    // the encoder always sees that format.
    ConvertCopy(src, si, *GetFormatInfo(di.SpecialNearestFormat), middle);
    EncodeInto(middle, di, out);
  }
}

// Builds out, a new image holding src's pixels in format di; src is untouched.
void ConvertCopy(const TImageData& src, const TImageFormatInfo& si, const TImageFormatInfo& di,
                 TImageData& out) {
  out = TImageData{};
  // Equal format records mean the same format, so a plain copy is enough.
  if (&si == &di) {
    CopyImageData(src, out);
    return;
  }
  if (si.IsSpecial || di.IsSpecial) {
    ConvertBlockPath(src, si, di, out);
    return;
  }
  ImagingAssert(!si.IsIndexed || src.Palette() != nullptr, "indexed image has a palette");
  TImageData result;
  AllocateImage(src.Width, src.Height, di, result);
  // The whole image is one run: width × height pixels, in 64 bits so large images do not overflow
  // the count.
  const TRun run{src.Bits(),
                 src.Palette(),
                 si,
                 result.Bits(),
                 result.Palette(),
                 di,
                 static_cast<int64_t>(src.Width) * src.Height};
  // Picks the routine by source and destination kind and converts every pixel into result.
  RoutineFor(PixelKind(si), PixelKind(di))(run);
  // out receives the result only after the routine has finished, so a throw leaves out empty.
  out = std::move(result);
}

}  // namespace

// Returns false for an invalid image and true when it is already in destFormat. Otherwise it
// converts in place.
bool ConvertImageFormat(TImageData& image, TImageFormat destFormat) {
  ImagingAssert(GetFormatInfo(destFormat) != nullptr, "destination pixel format must be known");
  if (!IsImageValid(image)) return false;
  const TImageFormatInfo& si = *GetFormatInfo(image.Format);
  const TImageFormatInfo& di = *GetFormatInfo(destFormat);
  if (&si == &di) return true;
  try {
    // Formats that are each other's red/blue partner differ only in the order of R and B, so R and
    // B are swapped in place and the format is relabelled without a new block.
    if (di.Format == si.RBSwapFormat && di.RBSwapFormat == si.Format) {
      const bool swapped = SwapImageChannels(image, 2, 0);
      image.Format = di.Format;
      return swapped;
    }
    TImageData result;
    // The image is replaced only once the new pixels are complete, so a throw keeps the old pixels
    // and format.
    ConvertCopy(image, si, di, result);
    image = std::move(result);
  } catch (...) {
    // The caught error is annotated with the target format's name and a description of the image.
    AnnotateException("Error while converting image to format \"%s\". %s",
                      {PixelFormatName(di.Format), DescribeImage(image)});
  }
  return true;
}

}  // namespace imaging
