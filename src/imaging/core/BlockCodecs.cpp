// Block formats: S3 texture compression (DXT1/3/5), its one- and
// two-channel variants (ATI1N, ATI2N), block truncation coding (BTC) and
// 1-bit binary images. Decoders write fmtA8R8G8B8 or fmtGray8; encoders read
// the same. Blocks cover 4 x 4 pixels, left to right, top to bottom, pixels
// numbered row by row inside a block.
#include "imaging/core/BlockCodecs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "imaging/core/Conversion.h"
#include "imaging/core/PixelAccess.h"

namespace imaging::detail {
namespace {

// Colour channels held as plain ints, so the interpolation sums in ColorTable cannot overflow a
// byte before they are divided.
struct TRgb {
  int32_t R, G, B;
};

// Bytes per 4 x 4 block; the block loops step by this amount. Formats not listed give 0, so they
// never advance the block pointer.
int32_t BlockBytes(TImageFormat format) {
  switch (format) {
    case fmtDXT1:
    case fmtATI1N:
      return 8;
    case fmtDXT3:
    case fmtDXT5:
    case fmtATI2N:
      return 16;
    case fmtBTC:
      return 4;
    default:
      return 0;
  }
}

// Widens each 5- or 6-bit field to 0..255 by scaling, so the field's maximum becomes 255. For
// example, red field 16 gives 16 * 255 / 31 = 131.
TRgb Expand565(uint16_t w) {
  return TRgb{((w >> 11) & 31) * 255 / 31, ((w >> 5) & 63) * 255 / 63, (w & 31) * 255 / 31};
}

// Keeps the top 5, 6 and 5 bits of R, G and B. For example, R = 200 becomes 200 / 8 = 25.
uint16_t Pack565(const TColor32Rec& c) {
  return static_cast<uint16_t>(((c.R / 8) << 11) | ((c.G / 4) << 5) | (c.B / 8));
}

TColor32Rec MakeColor(const TRgb& c, uint8_t alpha) {
  TColor32Rec out;
  out.B = static_cast<uint8_t>(c.B);
  out.G = static_cast<uint8_t>(c.G);
  out.R = static_cast<uint8_t>(c.R);
  out.A = alpha;
  return out;
}

// The four colours of a colour block; three-colour mode (DXT1 only, first
// word not above the second) makes colour 3 transparent.
void ColorTable(uint16_t w0, uint16_t w1, bool threeColor, TColor32Rec table[4]) {
  const TRgb c0 = Expand565(w0), c1 = Expand565(w1);
  TRgb c2, c3;
  if (!threeColor) {
    // Four-colour mode: colour 2 lies one third of the way from c0 to c1, rounded. With red 255
    // and 0, this gives (510 + 1) / 3 = 170, and c3 gets (255 + 1) / 3 = 85.
    c2 = {(2 * c0.R + c1.R + 1) / 3, (2 * c0.G + c1.G + 1) / 3, (2 * c0.B + c1.B + 1) / 3};
  } else {
    c2 = {(c0.R + c1.R) >> 1, (c0.G + c1.G) >> 1, (c0.B + c1.B) >> 1};
  }
  c3 = {(c0.R + 2 * c1.R + 1) / 3, (c0.G + 2 * c1.G + 1) / 3, (c0.B + 2 * c1.B + 1) / 3};
  table[0] = MakeColor(c0, 255);
  table[1] = MakeColor(c1, 255);
  table[2] = MakeColor(c2, 255);
  table[3] = MakeColor(c3, threeColor ? 0 : 255);
}

void DecodeColorBlock(const uint8_t* block, bool dxt1, TColor32Rec out[16]) {
  const uint16_t w0 = LoadWord(block), w1 = LoadWord(block + 2);
  TColor32Rec table[4];
  // The three-colour mode is chosen only for DXT1. DXT3 and DXT5 colour halves always decode with
  // four colours, whatever the word order.
  ColorTable(w0, w1, dxt1 && w0 <= w1, table);
  uint32_t indices;
  // Two index bits per pixel: pixel k uses bits 2k and 2k+1 of bytes 4 to 7.
  std::memcpy(&indices, block + 4, 4);
  for (int k = 0; k < 16; ++k) out[k] = table[(indices >> (2 * k)) & 3];
}

// The order of the endpoints picks the mode. If a0 > a1, six interpolated values follow the
// endpoints. Otherwise four are interpolated, and slots 6 and 7 are fixed at 0 and 255. With 255
// and 0, table[2] = (1530 + 3) / 7 = 219.
void AlphaTable(int32_t a0, int32_t a1, int32_t table[8]) {
  table[0] = a0;
  table[1] = a1;
  if (a0 > a1) {
    for (int i = 1; i <= 6; ++i) table[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
  } else {
    for (int i = 1; i <= 4; ++i) table[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
    table[6] = 0;
    table[7] = 255;
  }
}

void DecodeAlphaBlock(const uint8_t* block, uint8_t out[16]) {
  int32_t table[8];
  AlphaTable(block[0], block[1], table);
  uint64_t bits = 0;
  // The six index bytes form a 48-bit number, three bits per pixel, with pixel k at bits 3k to
  // 3k+2.
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int k = 0; k < 16; ++k) out[k] = static_cast<uint8_t>(table[(bits >> (3 * k)) & 7]);
}

int32_t SquaredDistance(const TColor32Rec& a, const TColor32Rec& b) {
  const int32_t dr = a.R - b.R, dg = a.G - b.G, db = a.B - b.B;
  return dr * dr + dg * dg + db * db;
}

// Colour block: endpoints are the farthest pair of the block's pixels.
void EncodeColorBlock(const TColor32Rec px[16], bool dxt1, uint8_t* out) {
  bool transparent = false;
  if (dxt1)
    for (int k = 0; k < 16; ++k) transparent |= px[k].A < 128;
  // Starting best at -1 makes the first pair win even when every pixel is the same colour, so e0
  // and e1 always name two real pixels.
  int32_t best = -1, e0 = 0, e1 = 1;
  for (int i = 0; i < 16; ++i)
    for (int j = i + 1; j < 16; ++j) {
      const int32_t d = SquaredDistance(px[i], px[j]);
      if (d > best) {
        best = d;
        e0 = i;
        e1 = j;
      }
    }
  uint16_t w0 = Pack565(px[e0]), w1 = Pack565(px[e1]);
  // The decoder uses three-colour mode when w0 <= w1. Blocks with transparency are therefore
  // ordered low-high, and opaque blocks high-low.
  if (transparent ? w0 > w1 : w0 < w1) std::swap(w0, w1);
  TColor32Rec table[4];
  ColorTable(w0, w1, transparent, table);
  const int colors = transparent ? 3 : 4;
  uint32_t indices = 0;
  for (int k = 0; k < 16; ++k) {
    // Transparent pixels keep index 3, the transparent entry. The others search only the opaque
    // entries, and ties go to the lower index.
    uint32_t index = 3;
    if (!(transparent && px[k].A < 128)) {
      int32_t nearest = SquaredDistance(px[k], table[0]);
      index = 0;
      for (int c = 1; c < colors; ++c) {
        const int32_t d = SquaredDistance(px[k], table[c]);
        if (d < nearest) {
          nearest = d;
          index = static_cast<uint32_t>(c);
        }
      }
    }
    indices |= index << (2 * k);
  }
  StoreWord(out, w0);
  StoreWord(out + 2, w1);
  std::memcpy(out + 4, &indices, 4);
}

void EncodeAlphaBlock(const uint8_t values[16], uint8_t* out) {
  // Taking the maximum as a0 and the minimum as a1 gives a0 >= a1, so the eight-value mode is used
  // unless all 16 values are equal. In that case table[0] already matches every value.
  const int32_t a0 = *std::max_element(values, values + 16);
  const int32_t a1 = *std::min_element(values, values + 16);
  int32_t table[8];
  AlphaTable(a0, a1, table);
  uint64_t bits = 0;
  for (int k = 0; k < 16; ++k) {
    int32_t index = 0, nearest = std::abs(values[k] - table[0]);
    for (int i = 1; i < 8; ++i) {
      const int32_t d = std::abs(values[k] - table[i]);
      if (d < nearest) {
        nearest = d;
        index = i;
      }
    }
    bits |= static_cast<uint64_t>(index) << (3 * k);
  }
  out[0] = static_cast<uint8_t>(a0);
  out[1] = static_cast<uint8_t>(a1);
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Decodes one block into 16 pixels of the nearest format (4 or 1 bytes each).
void DecodeBlock(TImageFormat format, const uint8_t* block, uint8_t* pixels) {
  TColor32Rec colors[16];
  uint8_t a[16], b[16];
  switch (format) {
    case fmtDXT1:
      DecodeColorBlock(block, true, colors);
      // TColor32Rec is laid out B, G, R, A, which is the fmtA8R8G8B8 byte order, so 16 records
      // copy straight into 64 output bytes.
      std::memcpy(pixels, colors, 64);
      break;
    case fmtDXT3:
      DecodeColorBlock(block + 8, false, colors);
      for (int k = 0; k < 16; ++k)
        colors[k].A = static_cast<uint8_t>(((block[k / 2] >> (4 * (k & 1))) & 15) * 17);
      std::memcpy(pixels, colors, 64);
      break;
    case fmtDXT5:
      DecodeColorBlock(block + 8, false, colors);
      DecodeAlphaBlock(block, a);
      for (int k = 0; k < 16; ++k) colors[k].A = a[k];
      std::memcpy(pixels, colors, 64);
      break;
    case fmtATI1N:
      DecodeAlphaBlock(block, pixels);
      break;
    case fmtATI2N:
      DecodeAlphaBlock(block, a);
      DecodeAlphaBlock(block + 8, b);
      for (int k = 0; k < 16; ++k) {
        // The first channel block becomes red and the second green. Blue is set to 0 and alpha to
        // 255, mirroring what EncodeBlock reads.
        pixels[4 * k] = 0;
        pixels[4 * k + 1] = b[k];
        pixels[4 * k + 2] = a[k];
        pixels[4 * k + 3] = 255;
      }
      break;
    case fmtBTC: {
      const uint16_t mask = LoadWord(block + 2);
      // The two grey levels are in bytes 0 (low) and 1 (high). Bit k of the word at bytes 2 to 3
      // selects high for pixel k.
      for (int k = 0; k < 16; ++k) pixels[k] = (mask >> k) & 1 ? block[1] : block[0];
      break;
    }
    default:
      ImagingAssert(false, "block format");
  }
}

void EncodeBlock(TImageFormat format, const uint8_t* pixels, uint8_t* block) {
  TColor32Rec colors[16];
  uint8_t a[16];
  // Only these formats take 4-byte pixels; ATI1N and BTC read the grey bytes directly.
  if (format == fmtDXT1 || format == fmtDXT3 || format == fmtDXT5 || format == fmtATI2N)
    std::memcpy(colors, pixels, 64);
  switch (format) {
    case fmtDXT1:
      EncodeColorBlock(colors, true, block);
      break;
    case fmtDXT3:
      // The alpha nibbles are ORed in, so the 8 bytes must start at zero. An alpha of 200 is
      // stored as 12 and decodes to 204.
      std::memset(block, 0, 8);
      for (int k = 0; k < 16; ++k)
        block[k / 2] |= static_cast<uint8_t>((colors[k].A >> 4) << (4 * (k & 1)));
      EncodeColorBlock(colors, false, block + 8);
      break;
    case fmtDXT5:
      for (int k = 0; k < 16; ++k) a[k] = colors[k].A;
      EncodeAlphaBlock(a, block);
      EncodeColorBlock(colors, false, block + 8);
      break;
    case fmtATI1N:
      EncodeAlphaBlock(pixels, block);
      break;
    case fmtATI2N:
      for (int k = 0; k < 16; ++k) a[k] = colors[k].R;
      EncodeAlphaBlock(a, block);
      for (int k = 0; k < 16; ++k) a[k] = colors[k].G;
      EncodeAlphaBlock(a, block + 8);
      break;
    case fmtBTC: {
      int32_t sum = 0;
      for (int k = 0; k < 16; ++k) sum += pixels[k];
      // The floored mean is never below the smallest pixel, so at least one pixel is low and
      // lowCount cannot be zero. For example, eight 10s and eight 30s give a mean of 20, a low of
      // 10 and a high of 30.
      const int32_t mean = sum / 16;
      int32_t highSum = 0, highCount = 0;
      uint16_t mask = 0;
      for (int k = 0; k < 16; ++k)
        if (pixels[k] > mean) {
          mask |= static_cast<uint16_t>(1u << k);
          highSum += pixels[k];
          ++highCount;
        }
      const int32_t lowCount = 16 - highCount;  // at least the smallest pixel
      // If all pixels are equal, none is above the mean. The mask stays 0 and the high level is
      // never used.
      const int32_t high = highCount > 0 ? highSum / highCount : 0;
      const int32_t low = (sum - highSum) / lowCount;
      block[0] = static_cast<uint8_t>(std::clamp(low, 0, 255));
      block[1] = static_cast<uint8_t>(std::clamp(high, 0, 255));
      StoreWord(block + 2, mask);
      break;
    }
    default:
      ImagingAssert(false, "block format");
  }
}

}  // namespace

void DecodeBlocks(const TImageData& src, TImageData& out) {
  const int32_t width = src.Width, height = src.Height;
  if (src.Format == fmtBinary) {
    const int32_t rowBytes = (width + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = src.Bits() + static_cast<int64_t>(y) * rowBytes;
      uint8_t* dst = out.Bits() + static_cast<int64_t>(y) * width;
      // Each row is padded to whole bytes, and the most significant bit is the leftmost pixel. Set
      // bits become 255 and clear bits become 0.
      for (int32_t x = 0; x < width; ++x) dst[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
    return;
  }
  const int32_t blockBytes = BlockBytes(src.Format);
  const int32_t pixelBytes = out.Format == fmtGray8 ? 1 : 4;
  // Partial edge blocks still cover four pixels each way. For example, width 6 gives 2 block
  // columns, and the pixels that would fall at x = 6 and 7 are dropped below.
  const int32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
  uint8_t pixels[64];
  const uint8_t* block = src.Bits();
  for (int32_t by = 0; by < blocksY; ++by)
    for (int32_t bx = 0; bx < blocksX; ++bx, block += blockBytes) {
      DecodeBlock(src.Format, block, pixels);
      for (int k = 0; k < 16; ++k) {
        const int32_t x = bx * 4 + (k & 3), y = by * 4 + (k >> 2);
        if (x < width && y < height)
          std::memcpy(out.Bits() + (static_cast<int64_t>(y) * width + x) * pixelBytes,
                      pixels + k * pixelBytes, pixelBytes);
      }
    }
}

void EncodeBlocks(const TImageData& src, TImageData& dst) {
  const int32_t width = src.Width, height = src.Height;
  // The buffer is cleared first because binary pixels are ORed into their bytes.
  std::memset(dst.Bits(), 0, static_cast<size_t>(dst.Size));
  if (dst.Format == fmtBinary) {
    // Only source bytes strictly above the threshold become set bits. The source is read as one
    // byte per pixel.
    const int32_t threshold = std::clamp(BinaryThresholdOptionValue, 0, 255);
    const int32_t rowBytes = (dst.Width + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = src.Bits() + static_cast<int64_t>(y) * width;
      uint8_t* out = dst.Bits() + static_cast<int64_t>(y) * rowBytes;
      for (int32_t x = 0; x < width; ++x)
        if (row[x] > threshold) out[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
    return;
  }
  const int32_t blockBytes = BlockBytes(dst.Format);
  const int32_t pixelBytes = src.Format == fmtGray8 ? 1 : 4;
  const int32_t blocksX = (dst.Width + 3) / 4, blocksY = (dst.Height + 3) / 4;
  uint8_t pixels[64];
  uint8_t* block = dst.Bits();
  for (int32_t by = 0; by < blocksY; ++by)
    for (int32_t bx = 0; bx < blocksX; ++bx, block += blockBytes) {
      // Dimensions are multiples of 4 here; clamping only guards the edges.
      for (int k = 0; k < 16; ++k) {
        // If the source ends inside a block, the last column and row are repeated. This keeps the
        // missing pixels from pulling the endpoints towards black.
        const int32_t x = std::min(bx * 4 + (k & 3), width - 1);
        const int32_t y = std::min(by * 4 + (k >> 2), height - 1);
        std::memcpy(pixels + k * pixelBytes,
                    src.Bits() + (static_cast<int64_t>(y) * width + x) * pixelBytes, pixelBytes);
      }
      EncodeBlock(dst.Format, pixels, block);
    }
}

}  // namespace imaging::detail
