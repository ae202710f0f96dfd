// PNG pixel coding: the format table, the filters, small bit depths, sample
// order, Adam7 against a plain reference interlacer, the frame's palette and
// transparency, and encoder-decoder round trips for every savable format.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "imaging/codecs/png/PngPixelCoding.h"
#include "imaging/codecs/png/ZLibBuffers.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace {

// Returns a complete zlib stream at level 9. compressBound sizes the buffer for the worst case,
// and the vector is then shrunk to the bytes actually written. A compression failure is reported
// but does not stop the test.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// Leaves Filter at its default value, which the intrapixel tests set themselves afterwards.
TIHDR Header(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t interlace = 0) {
  TIHDR ihdr;
  ihdr.Width = w;
  ihdr.Height = h;
  ihdr.BitDepth = depth;
  ihdr.ColorType = colorType;
  ihdr.Interlacing = interlace;
  return ihdr;
}

// Decodes rows given with their filter bytes.
void DecodeRaw(const TIHDR& ihdr, const std::vector<uint8_t>& raw, TImageData& image,
               const std::vector<uint8_t>& plte = {}) {
  // DecodePngPixels takes the compressed stream, so the rows are deflated first. The palette entry
  // count is the byte count divided by three, so an empty palette passes zero entries.
  DecodePngPixels(int32_t(ihdr.Width), int32_t(ihdr.Height), ihdr, plte.data(),
                  int32_t(plte.size() / 3), Deflate(raw), image);
}

// One row of the layout table. A refused colour type and depth pair is marked by fmtUnknown
// together with 0 bits per pixel.
struct LayoutCase {
  uint8_t colorType, depth;
  std::vector<uint8_t> plte;
  TImageFormat format;
  int32_t bpp;
};

TEST(PngPixelLayout, FollowsTheColourTypeAndDepthTable) {
  // The bw and wb palettes differ only in order. A 1-bit palette becomes fmtBinary only when entry
  // 0 is black and entry 1 is white; wb stays fmtIndex8. At depth 2, even bw stays fmtIndex8.
  const std::vector<uint8_t> bw = {0, 0, 0, 255, 255, 255}, wb = {255, 255, 255, 0, 0, 0};
  // clang-format off
  const LayoutCase cases[] = {
      {0, 1, {}, fmtBinary, 1},     {0, 2, {}, fmtGray8, 2},      {0, 4, {}, fmtGray8, 4},
      {0, 8, {}, fmtGray8, 8},      {0, 16, {}, fmtGray16, 16},   {2, 8, {}, fmtR8G8B8, 24},
      {2, 16, {}, fmtR16G16B16, 48},{3, 1, bw, fmtBinary, 1},     {3, 1, wb, fmtIndex8, 1},
      {3, 2, bw, fmtIndex8, 2},     {3, 4, {}, fmtIndex8, 4},     {3, 8, {}, fmtIndex8, 8},
      {4, 8, {}, fmtA8Gray8, 16},   {4, 16, {}, fmtA16Gray16, 32},{6, 8, {}, fmtA8R8G8B8, 32},
      {6, 16, {}, fmtA16R16G16B16, 64},
      {0, 3, {}, fmtUnknown, 0},    {1, 8, {}, fmtUnknown, 0},    {2, 4, {}, fmtUnknown, 0},
      {3, 16, {}, fmtUnknown, 0},   {4, 4, {}, fmtUnknown, 0},    {6, 1, {}, fmtUnknown, 0},
      {9, 8, {}, fmtUnknown, 0},    {0, 0, {}, fmtUnknown, 0},
  };
  // clang-format on
  for (const LayoutCase& c : cases) {
    TPngPixelLayout layout;
    // The 1x1 size is a placeholder here; only the depth, the colour type and the palette decide
    // the layout.
    bool ok = GetPngPixelLayout(Header(1, 1, c.depth, c.colorType), c.plte.data(),
                                int32_t(c.plte.size() / 3), layout);
    // For refused pairs, the call must return false and the layout must still read fmtUnknown and
    // 0 bits afterwards.
    EXPECT_EQ(ok, c.format != fmtUnknown) << int(c.colorType) << "/" << int(c.depth);
    EXPECT_EQ(layout.Format, c.format) << int(c.colorType) << "/" << int(c.depth);
    EXPECT_EQ(layout.BitsPerPixel, c.bpp) << int(c.colorType) << "/" << int(c.depth);
  }
}

// The arguments are left, above and upper-left, with p = a + b - c. The predictor is the neighbour
// nearest to p, and ties prefer a, then b.
TEST(PngFilters, PaethPicksTheNearestNeighbour) {
  EXPECT_EQ(png::Paeth(10, 20, 10), 20);  // p = 20: b is exact
  EXPECT_EQ(png::Paeth(20, 10, 10), 20);  // p = 20: a is exact
  EXPECT_EQ(png::Paeth(10, 10, 20), 10);  // tie between a and b goes to a
  // p = 0 + 255 - 255 = 0, so a matches exactly, even though both other neighbours are 255.
  EXPECT_EQ(png::Paeth(0, 255, 255), 0);
  EXPECT_EQ(png::Paeth(100, 50, 80), 80);  // p = 70: c is nearest
}

// Each filter type is run forward and then back, over random rows and random rows above. The
// inverse must restore the source byte for byte.
TEST(PngFilters, UnfilterUndoesFilterForEveryTypeAndPixelSize) {
  // The fixed seed keeps the random rows, and any failure, reproducible.
  std::mt19937 rng(1);
  for (int32_t u : {1, 2, 3, 4, 6, 8}) {
    // n = 1 is shorter than every u above 1, so there is no left neighbour at all. 3u + 1 ends one
    // byte into a pixel, and 64 is a long row.
    for (int32_t n : {1, u, 3 * u + 1, 64}) {
      std::vector<uint8_t> src(n), above(n), filtered(n), back(n);
      for (auto& b : src) b = uint8_t(rng());
      for (auto& b : above) b = uint8_t(rng());
      for (uint8_t type = 0; type <= 4; ++type) {
        png::FilterRow(type, u, src.data(), above.data(), filtered.data(), n);
        png::UnfilterRow(type, u, filtered.data(), above.data(), back.data(), n);
        EXPECT_EQ(back, src) << "type " << int(type) << " u " << u << " n " << n;
        // In place, as the interlaced path does it.
        png::UnfilterRow(type, u, filtered.data(), above.data(), filtered.data(), n);
        EXPECT_EQ(filtered, src) << "in place, type " << int(type);
      }
    }
  }
}

// The Average filter adds floor((left + above) / 2) to the stored byte. The first byte has no left
// neighbour, so it counts left as 0.
TEST(PngFilters, AverageAndUpFollowTheirFormulas) {
  const uint8_t above[4] = {200, 100, 255, 1};
  const uint8_t stored[4] = {1, 2, 3, 4};
  uint8_t out[4];
  png::UnfilterRow(png::FilterAverage, 1, stored, above, out, 4);
  // o0 = 1 + 200/2; o1 = 2 + (101 + 100)/2; o2 = 3 + (102 + 255)/2; o3 = 4 + (181 + 1)/2
  EXPECT_EQ(out[0], 101);
  EXPECT_EQ(out[1], 102);
  // 102 + 255 = 357 must be summed wider than a byte. Wrapping it to 101 would give 3 + 50 = 53
  // instead of 181.
  EXPECT_EQ(out[2], 181);
  EXPECT_EQ(out[3], 95);
  png::UnfilterRow(png::FilterUp, 1, stored, above, out, 4);
  EXPECT_EQ(out[0], 201);
  // 3 + 255 = 258, and 258 - 256 = 2.
  EXPECT_EQ(out[2], 2);  // modulo 256
}

// Filter type 5 is outside 0 to 4.
TEST(PngFilters, UnknownTypeLeavesTheRowAlone) {
  const uint8_t stored[3] = {7, 8, 9}, above[3] = {1, 1, 1};
  uint8_t out[3] = {0, 0, 0};
  // The output was zeroed beforehand, so the check shows that nothing was even copied into it.
  png::UnfilterRow(5, 1, stored, above, out, 3);
  EXPECT_EQ(out[0] | out[1] | out[2], 0);
}

// The call returns the chosen type and leaves that filter's bytes in out. The scratch vector is
// working space that the caller owns.
TEST(PngFilters, AdaptiveChoiceTakesTheSmallestSignedSum) {
  std::vector<uint8_t> scratch, out(8);
  const std::vector<uint8_t> zero(8, 0);
  // A ramp: Sub leaves 0,1,1,1,... which beats every other filter.
  const uint8_t ramp[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  // With a zero row above, Paeth also predicts from the left and ties with Sub at a sum of 7. Sub
  // wins because ties go to the lower type.
  EXPECT_EQ(png::ChooseAdaptiveFilter(1, ramp, zero.data(), out.data(), 8, scratch), 1);
  EXPECT_EQ(out[1], 1);
  // Equal to the row above: Up leaves zeros (None ties only when above is zero).
  const uint8_t above[8] = {9, 40, 3, 77, 5, 90, 1, 60};
  // The row is passed as its own row above. Paeth then predicts from above as well and also yields
  // zeros, so Up (2) wins the tie against Paeth (4).
  EXPECT_EQ(png::ChooseAdaptiveFilter(1, above, above, out.data(), 8, scratch), 2);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0));
  // All zero: every filter sums to 0, the lowest type wins.
  EXPECT_EQ(png::ChooseAdaptiveFilter(1, zero.data(), zero.data(), out.data(), 8, scratch), 0);
}

// A 2-bit level v widens as v × 85, so 0, 1, 2 and 3 become 0, 85, 170 and 255.
TEST(PngDecode, SmallGreyDepthsWidenToFullRange) {
  imaging::TImageData img;
  DecodeRaw(Header(4, 1, 2, 0), {0, 0b00011011}, img);
  EXPECT_EQ(img.Format, fmtGray8);
  EXPECT_EQ(std::vector<uint8_t>(img.Bits(), img.Bits() + 4),
            (std::vector<uint8_t>{0, 85, 170, 255}));

  imaging::TImageData four;
  // A 4-bit level widens as v × 17. The bytes 0x0F and 0x70 hold the nibbles 0, F and 7, and the
  // fourth nibble is padding past width 3.
  DecodeRaw(Header(3, 1, 4, 0), {0, 0x0F, 0x70}, four);
  EXPECT_EQ(std::vector<uint8_t>(four.Bits(), four.Bits() + 3),
            (std::vector<uint8_t>{0, 255, 7 * 17}));
}

// Palette indices are unpacked one per byte but are never scaled. Four all-black entries keep the
// format at fmtIndex8 rather than fmtBinary.
TEST(PngDecode, SmallPaletteDepthsKeepIndices) {
  imaging::TImageData img;
  std::vector<uint8_t> plte(4 * 3, 0);
  // The first byte yields 0, 1, 2 and 3. The top two bits of 0b10000000 give the fifth index, 2,
  // and the rest is padding.
  DecodeRaw(Header(5, 1, 2, 3), {0, 0b00011011, 0b10000000}, img, plte);
  EXPECT_EQ(img.Format, fmtIndex8);
  EXPECT_EQ(std::vector<uint8_t>(img.Bits(), img.Bits() + 5),
            (std::vector<uint8_t>{0, 1, 2, 3, 2}));
}

// For both grey and a black-then-white palette, 1-bit rows keep their packed bytes, padding bits
// included.
TEST(PngDecode, BlackAndWhiteStaysPacked) {
  // 10 pixels: two bytes per row, the rest of the last byte is padding.
  const std::vector<uint8_t> bw = {0, 0, 0, 255, 255, 255};
  for (uint8_t colorType : {uint8_t(0), uint8_t(3)}) {
    imaging::TImageData img;
    // The rows are 0xA5 0xC0 with filter 0, and 0x0F 0x00 with filter 1. Sub adds the previous
    // byte, so the second row becomes 0x0F, 0x0F + 0x00.
    DecodeRaw(Header(10, 2, 1, colorType), {0, 0xA5, 0xC0, 1, 0x0F, 0x00}, img, bw);
    EXPECT_EQ(img.Format, fmtBinary);
    // Row 2 was Sub-filtered with u = 1: 0x0F, 0x0F.
    EXPECT_EQ(std::vector<uint8_t>(img.Bits(), img.Bits() + 4),
              (std::vector<uint8_t>{0xA5, 0xC0, 0x0F, 0x0F}));
  }
}

TEST(PngDecode, ColourComesOutBlueFirstAndSamplesLittleEndian) {
  imaging::TImageData rgb;
  DecodeRaw(Header(1, 1, 8, 2), {0, 10, 20, 30}, rgb);
  EXPECT_EQ(rgb.Format, fmtR8G8B8);
  EXPECT_EQ(std::vector<uint8_t>(rgb.Bits(), rgb.Bits() + 3), (std::vector<uint8_t>{30, 20, 10}));

  imaging::TImageData rgba16;
  // The big-endian samples are R 0x0102, G 0x0304, B 0x0506 and A 0x0708. They are stored as blue,
  // green, red, alpha in host uint16 order.
  DecodeRaw(Header(1, 1, 16, 6), {0, 1, 2, 3, 4, 5, 6, 7, 8}, rgba16);
  EXPECT_EQ(rgba16.Format, fmtA16R16G16B16);
  uint16_t s[4];
  std::memcpy(s, rgba16.Bits(), 8);
  EXPECT_EQ(s[0], 0x0506);  // blue
  EXPECT_EQ(s[1], 0x0304);
  EXPECT_EQ(s[2], 0x0102);  // red
  EXPECT_EQ(s[3], 0x0708);  // alpha

  imaging::TImageData ga;
  // For grey with alpha, grey stays first and alpha second.
  DecodeRaw(Header(1, 1, 16, 4), {0, 0x12, 0x34, 0xAB, 0xCD}, ga);
  std::memcpy(s, ga.Bits(), 4);
  EXPECT_EQ(s[0], 0x1234);
  EXPECT_EQ(s[1], 0xABCD);
}

// Filter method 64 stores red and blue as differences from green. Decoding adds green back, modulo
// the sample range.
TEST(PngDecode, IntrapixelDifferencingAddsGreenBack) {
  TIHDR ihdr = Header(1, 1, 8, 2);
  ihdr.Filter = 64;
  imaging::TImageData img;
  DecodeRaw(ihdr, {0, 250, 10, 5}, img);  // red 250+10 wraps to 4
  EXPECT_EQ(std::vector<uint8_t>(img.Bits(), img.Bits() + 3), (std::vector<uint8_t>{15, 10, 4}));

  ihdr = Header(1, 1, 16, 2);
  ihdr.Filter = 64;
  imaging::TImageData wide;
  // The samples are R 0xFFFF, G 0x0002 and B 0x0001, each wrapping at 16 bits.
  DecodeRaw(ihdr, {0, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x01}, wide);
  uint16_t s[3];
  std::memcpy(s, wide.Bits(), 6);
  EXPECT_EQ(s[0], 3);  // blue 1 + 2
  EXPECT_EQ(s[2], 1);  // red 0xFFFF + 2 modulo 65536
}

TEST(PngDecode, MissingRowsStayZeroAndNothingIsReadPastTheData) {
  imaging::TImageData img;
  // Three rows of 4 grey pixels, but the stream holds one and a half.
  DecodeRaw(Header(4, 3, 8, 0), {0, 1, 2, 3, 4, 0, 9, 9}, img);
  // The second row keeps the two bytes that arrived, and everything after them is zero.
  EXPECT_EQ(std::vector<uint8_t>(img.Bits(), img.Bits() + 12),
            (std::vector<uint8_t>{1, 2, 3, 4, 9, 9, 0, 0, 0, 0, 0, 0}));
}

// Each call must throw EImagingError on the header alone, before any decoding.
TEST(PngDecode, ImpossibleHeadersFailBeforeAllocating) {
  imaging::TImageData img;
  // Depth 3 is not valid for greyscale.
  EXPECT_THROW(DecodeRaw(Header(1, 1, 3, 0), {0, 0}, img), EImagingError);
  // 60000 x 60000 RGBA is far beyond the 2 GiB pixel block.
  EXPECT_THROW(DecodeRaw(Header(60000, 60000, 8, 6), {0, 0}, img), EImagingError);
  // A few bytes cannot inflate to 100 MB.
  EXPECT_THROW(DecodeRaw(Header(10000, 10000, 8, 0), {0, 0}, img), EImagingError);
  // After all three throws, the same image object must still hold no pixel block.
  EXPECT_EQ(img.Bits(), nullptr);
}

// Reference interlacer: the rows of each Adam7 pass, filter byte 0, packed
// MSB first, straight from the pixel definition.
std::vector<uint8_t> Interlace(const std::vector<uint8_t>& plain, int32_t w, int32_t h,
                               int32_t bpp) {
  // L is the byte length of one plain row, rounded up. For example, 13 pixels at 4 bits give 52
  // bits, so 7 bytes.
  const int64_t L = (int64_t(w) * bpp + 7) / 8;
  // For bpp below 8, k is ignored and the lambda returns the sample of pixel x, reading MSB first.
  // For bpp 2 and x = 3, bit = 6 and the shift is 0, so it returns the low two bits of byte 0.
  auto getBits = [&](int32_t x, int32_t y, int32_t k) {  // k-th byte of pixel, or the bits
    if (bpp < 8) {
      int64_t bit = int64_t(x) * bpp;
      return (plain[size_t(y * L + (bit >> 3))] >> (8 - bpp - (bit & 7))) & ((1 << bpp) - 1);
    }
    return int(plain[size_t(y * L + x * (bpp / 8) + k)]);
  };
  std::vector<uint8_t> out;
  // Each pass takes the pixels at its row and column start, stepping by its increments.
  for (const auto& p : png::Adam7Passes) {
    // A pass whose first column lies past the width adds no rows, and so no filter bytes. A pass
    // starting below the last row is dropped the same way by the row loop.
    if (p.ColStart >= w) continue;
    for (int32_t y = p.RowStart; y < h; y += p.RowIncrement) {
      std::vector<uint8_t> row;
      int32_t k = 0;
      for (int32_t x = p.ColStart; x < w; x += p.ColIncrement, ++k) {
        if (bpp < 8) {
          size_t bit = size_t(k) * bpp;
          // Since bpp divides 8, a sample never straddles two bytes. A new byte is added only when
          // a sample starts past the bytes already in the row.
          if (bit / 8 >= row.size()) row.push_back(0);
          row[bit / 8] |= uint8_t(getBits(x, y, 0) << (8 - bpp - bit % 8));
        } else {
          for (int32_t b = 0; b < bpp / 8; ++b) row.push_back(uint8_t(getBits(x, y, b)));
        }
      }
      // Filter byte 0 leaves each pass row unfiltered, so no filter code takes part on this side.
      out.push_back(0);
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  return out;
}

// bpp is given separately from depth and colour type and must equal depth times the channel count.
// Interlace and the padding mask use it instead of the header.
struct InterlaceCase {
  int32_t w, h;
  uint8_t depth, colorType;
  int32_t bpp;
};

void PrintTo(const InterlaceCase& c, std::ostream* os) {
  *os << c.w << "x" << c.h << " depth " << int(c.depth) << " colour type " << int(c.colorType);
}

class PngAdam7 : public ::testing::TestWithParam<InterlaceCase> {};

TEST_P(PngAdam7, MatchesThePlainDecodeOfTheSamePixels) {
  const InterlaceCase& c = GetParam();
  // The seed depends on the size, so each case gets different bytes that stay reproducible.
  std::mt19937 rng(c.w * 100 + c.h);
  const int64_t L = (int64_t(c.w) * c.bpp + 7) / 8;
  std::vector<uint8_t> plain(size_t(L * c.h));
  for (auto& b : plain) b = uint8_t(rng());
  // Clear the padding bits, which interlacing cannot carry.
  if ((c.w * c.bpp) % 8)
    for (int32_t y = 0; y < c.h; ++y)
      plain[size_t(y * L + L - 1)] &= uint8_t(0xFF << (8 - (c.w * c.bpp) % 8));
  // Each plain row is prefixed with filter byte 0.
  std::vector<uint8_t> raw;
  for (int32_t y = 0; y < c.h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), plain.begin() + y * L, plain.begin() + (y + 1) * L);
  }
  imaging::TImageData a, b;
  // The same 256-entry palette of equal bytes goes to both decodes. Palette cases therefore have
  // every index covered, and 1-bit palettes stay fmtIndex8.
  DecodeRaw(Header(c.w, c.h, c.depth, c.colorType, 0), raw, a, std::vector<uint8_t>(768, 7));
  DecodeRaw(Header(c.w, c.h, c.depth, c.colorType, 1), Interlace(plain, c.w, c.h, c.bpp), b,
            std::vector<uint8_t>(768, 7));
  // Equal sizes are checked first, so the memcmp below stays within both blocks.
  ASSERT_EQ(a.Size, b.Size);
  EXPECT_EQ(0, std::memcmp(a.Bits(), b.Bits(), size_t(a.Size)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, PngAdam7, ::testing::Values(
    InterlaceCase{1, 1, 8, 0, 8},   InterlaceCase{4, 4, 8, 0, 8},   InterlaceCase{4, 9, 8, 2, 24},
    InterlaceCase{5, 3, 1, 0, 1},   InterlaceCase{9, 9, 2, 0, 2},   InterlaceCase{13, 7, 4, 3, 4},
    InterlaceCase{33, 17, 16, 6, 64}, InterlaceCase{2, 40, 16, 4, 32}, InterlaceCase{40, 2, 1, 3, 1}));
// clang-format on

TEST(PngAdam7Plain, OneByOneDecodesFromItsSinglePassOneRow) {
  imaging::TImageData img;
  // Only pass 1 holds the single pixel (0, 0), so the stream is one filter byte and three samples.
  // They come out blue first.
  DecodeRaw(Header(1, 1, 8, 2, 1), {0, 1, 2, 3}, img);
  EXPECT_EQ(std::vector<uint8_t>(img.Bits(), img.Bits() + 3), (std::vector<uint8_t>{3, 2, 1}));
}

// The size and count fields are derived from the vectors: palette entries are bytes divided by
// three, and the other two are byte counts.
TFrameInfo FrameWith(const TIHDR& ihdr, std::vector<uint8_t> plte, std::vector<uint8_t> trns,
                     std::vector<uint8_t> bkgd) {
  TFrameInfo f;
  f.IHDR = ihdr;
  f.PaletteEntries = int32_t(plte.size() / 3);
  f.Palette = std::move(plte);
  f.TransparencySize = int32_t(trns.size());
  f.Transparency = std::move(trns);
  f.BackgroundSize = int32_t(bkgd.size());
  f.Background = std::move(bkgd);
  return f;
}

// The tRNS key is two big-endian bytes, here grey 0. Pixels equal to it get alpha 0, the rest get
// 255, and the format gains an alpha channel.
TEST(PngFrameSettings, GreyKeyBecomesTransparent) {
  TIHDR ihdr = Header(3, 1, 8, 0);
  imaging::TImageData img;
  DecodeRaw(ihdr, {0, 0, 5, 0}, img);
  ApplyPngFrameSettings(FrameWith(ihdr, {}, {0, 0}, {}), img);
  ASSERT_EQ(img.Format, fmtA8Gray8);
  EXPECT_EQ(std::vector<uint8_t>(img.Bits(), img.Bits() + 6),
            (std::vector<uint8_t>{0, 0, 5, 255, 0, 0}));
}

TEST(PngFrameSettings, RgbKeyTakesTheBackgroundColour) {
  TIHDR ihdr = Header(2, 1, 8, 2);
  imaging::TImageData img;
  DecodeRaw(ihdr, {0, 255, 0, 0, 0, 255, 0}, img);
  // The key is R 0x00FF, G 0 and B 0, which is pure red. bKGD is R 0, G 0 and B 0x00FF, which is
  // pure blue.
  ApplyPngFrameSettings(FrameWith(ihdr, {}, {0, 255, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 255}), img);
  ASSERT_EQ(img.Format, fmtA8R8G8B8);
  // Red became blue with alpha 0; green stays opaque.
  EXPECT_EQ(std::vector<uint8_t>(img.Bits(), img.Bits() + 8),
            (std::vector<uint8_t>{255, 0, 0, 0, 0, 255, 0, 255}));
}

TEST(PngFrameSettings, SmallGreyKeysAreScaledLikeThePixels) {
  TIHDR ihdr = Header(4, 1, 2, 0);
  imaging::TImageData img;
  DecodeRaw(ihdr, {0, 0b00011011}, img);
  // The key is widened like the samples, so 2 × 85 = 170 matches the third pixel, whose alpha is
  // at byte 5.
  ApplyPngFrameSettings(FrameWith(ihdr, {}, {0, 2}, {}), img);  // level 2 = 170
  ASSERT_EQ(img.Format, fmtA8Gray8);
  EXPECT_EQ(img.Bits()[5], 0);
  EXPECT_EQ(img.Bits()[1] & img.Bits()[3] & img.Bits()[7], 255);
}

TEST(PngFrameSettings, SixteenBitKeyUsesWholeSamples) {
  TIHDR ihdr = Header(2, 1, 16, 0);
  imaging::TImageData img;
  // The samples are 0x1234 and 0x0034, and the key is 0x0034. Only the second pixel matches on all
  // 16 bits.
  DecodeRaw(ihdr, {0, 0x12, 0x34, 0x00, 0x34}, img);
  ApplyPngFrameSettings(FrameWith(ihdr, {}, {0x00, 0x34}, {}), img);
  ASSERT_EQ(img.Format, fmtA16Gray16);
  uint16_t s[4];
  std::memcpy(s, img.Bits(), 8);
  EXPECT_EQ(s[1], 0xFFFF);  // 0x1234 differs from 0x0034 in the high byte only
  EXPECT_EQ(s[3], 0);
}

// A 1-bit grey image keeps fmtBinary, since it gains no alpha channel.
TEST(PngFrameSettings, BinaryAndAlphaImagesIgnoreTheKey) {
  TIHDR bin = Header(8, 1, 1, 0);
  imaging::TImageData img;
  DecodeRaw(bin, {0, 0xF0}, img);
  ApplyPngFrameSettings(FrameWith(bin, {}, {0, 1}, {}), img);
  EXPECT_EQ(img.Format, fmtBinary);

  // An image that already has alpha ignores the RGB key, and its own alpha byte of 4 stays.
  TIHDR rgba = Header(1, 1, 8, 6);
  imaging::TImageData alpha;
  DecodeRaw(rgba, {0, 1, 2, 3, 4}, alpha);
  ApplyPngFrameSettings(FrameWith(rgba, {}, {0, 1, 0, 2, 0, 3}, {}), alpha);
  EXPECT_EQ(alpha.Format, fmtA8R8G8B8);
  EXPECT_EQ(alpha.Bits()[3], 4);
}

// Entry i is (i, 2i, 3i) for 16 entries. tRNS gives alphas only to entries 0 through 3.
TEST(PngFrameSettings, PaletteGetsAlphasAndOpaqueWhiteBeyondPlte) {
  TIHDR ihdr = Header(1, 1, 8, 3);
  std::vector<uint8_t> plte;
  for (int i = 0; i < 16; ++i)
    plte.insert(plte.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
  imaging::TImageData img;
  DecodeRaw(ihdr, {0, 0}, img, plte);
  // Entry 2 gets the third alpha, 30. Entry 5 has no tRNS byte and stays opaque.
  ApplyPngFrameSettings(FrameWith(ihdr, plte, {10, 20, 30, 40}, {}), img);
  ASSERT_EQ(img.Format, fmtIndex8);
  ASSERT_NE(img.Palette(), nullptr);
  EXPECT_EQ(img.Palette()[2].A, 30);
  EXPECT_EQ(img.Palette()[5].R, 5);
  EXPECT_EQ(img.Palette()[5].G, 10);
  EXPECT_EQ(img.Palette()[5].B, 15);
  EXPECT_EQ(img.Palette()[5].A, 255);
  // The palette holds 256 entries, and those past the 16 in PLTE are opaque white.
  EXPECT_EQ(img.Palette()[16].Color, 0xFFFFFFFFu);
  EXPECT_EQ(img.Palette()[255].Color, 0xFFFFFFFFu);
}

// Inflates an encoded frame back into its filter bytes.
std::vector<uint8_t> FilterTypes(const std::vector<uint8_t>& idat, size_t rowBytes) {
  std::vector<uint8_t> raw, types;
  DecompressBuffer(idat.data(), int32_t(idat.size()), 0, raw);
  // Each row is its filter byte plus rowBytes of data, so the type bytes lie rowBytes + 1 apart.
  for (size_t p = 0; p < raw.size(); p += rowBytes + 1) types.push_back(raw[p]);
  return types;
}

// The formats that the encoder tests below expect MakePngHeader to accept.
const TImageFormat Savable[] = {fmtIndex8,       fmtGray8,     fmtA8Gray8,      fmtGray16,
                                fmtA16Gray16,    fmtR8G8B8,    fmtA8R8G8B8,     fmtR16G16B16,
                                fmtA16R16G16B16, fmtB16G16R16, fmtA16B16G16R16, fmtBinary};

// A 13x7 image in each savable format is encoded with every filter choice from 0 to 6 and decoded
// back.
TEST(PngEncode, EverySavableFormatRoundTripsWithEveryFilterChoice) {
  std::mt19937 rng(5);
  for (TImageFormat format : Savable) {
    const TImageFormatInfo& info = *GetFormatInfo(format);
    imaging::TImageData src;
    ASSERT_TRUE(NewImageData(13, 7, format, src));
    // The values are multiples of 40 from 0 to 240, so neighbouring bytes repeat often.
    for (int32_t i = 0; i < src.Size; ++i) src.Bits()[i] = uint8_t(rng() % 7 * 40);
    if (format == fmtBinary)  // padding bits are not part of the image
      for (int32_t y = 0; y < 7; ++y) src.Bits()[y * 2 + 1] &= 0xF8;
    TIHDR ihdr;
    ASSERT_TRUE(MakePngHeader(info, 13, 7, ihdr)) << info.Name;
    for (int32_t choice = 0; choice <= 6; ++choice) {
      std::vector<uint8_t> idat;
      // Z_FILTERED is a zlib deflate strategy.
      EncodePngPixels(ihdr, src.Bits(), info, choice, 5, Z_FILTERED, idat);
      imaging::TImageData back;
      // A full palette of 256 entries lets the fmtIndex8 image decode with every index in range.
      std::vector<uint8_t> plte(768, 1);
      DecodePngPixels(13, 7, ihdr, plte.data(), 256, idat, back);
      // The decoder's format is the one PNG names: red-first formats come
      // back blue-first, with the same samples.
      imaging::TImageData expect;
      ASSERT_TRUE(CopyImageData(src, expect));
      // The swap exchanges the two-byte samples at offsets 0 and 4 of each pixel. It therefore
      // assumes 16-bit samples, as in fmtB16G16R16 and fmtA16B16G16R16.
      if (info.IsRBSwapped) {
        const int32_t step = info.BytesPerPixel;
        for (int32_t p = 0; p < expect.Size; p += step)
          for (int b = 0; b < 2; ++b) std::swap(expect.Bits()[p + b], expect.Bits()[p + 4 + b]);
      }
      ASSERT_EQ(back.Size, expect.Size) << info.Name;
      EXPECT_EQ(0, std::memcmp(back.Bits(), expect.Bits(), size_t(expect.Size)))
          << info.Name << " filter choice " << choice;
    }
  }
}

// Each format maps to one colour type and depth, and the header is never interlaced.
TEST(PngEncode, HeaderFollowsThePixelFormat) {
  struct Case {
    TImageFormat format;
    uint8_t colorType, depth;
  };
  // clang-format off
  const Case cases[] = {
      {fmtGray8, 0, 8}, {fmtGray16, 0, 16}, {fmtA8Gray8, 4, 8}, {fmtA16Gray16, 4, 16},
      {fmtBinary, 0, 1}, {fmtIndex8, 3, 8}, {fmtR8G8B8, 2, 8}, {fmtR16G16B16, 2, 16},
      {fmtB16G16R16, 2, 16}, {fmtA8R8G8B8, 6, 8}, {fmtA16R16G16B16, 6, 16},
      {fmtA16B16G16R16, 6, 16},
  };
  // clang-format on
  for (const Case& c : cases) {
    TIHDR ihdr;
    ASSERT_TRUE(MakePngHeader(*GetFormatInfo(c.format), 3, 2, ihdr));
    EXPECT_EQ(ihdr.ColorType, c.colorType) << int(c.format);
    EXPECT_EQ(ihdr.BitDepth, c.depth) << int(c.format);
    EXPECT_EQ(ihdr.Interlacing, 0);
  }
  TIHDR ihdr;
  // Formats with padding or 32-bit samples get no header.
  EXPECT_FALSE(MakePngHeader(*GetFormatInfo(fmtX8R8G8B8), 3, 2, ihdr));
  EXPECT_FALSE(MakePngHeader(*GetFormatInfo(fmtGray32), 3, 2, ihdr));
}

TEST(PngEncode, DefaultChoiceIsPaethForTruecolourAndNoneOtherwise) {
  struct Case {
    TImageFormat format;
    uint8_t expected;
  };
  const Case cases[] = {
      {fmtA8R8G8B8, 4}, {fmtR8G8B8, 4}, {fmtGray8, 0}, {fmtIndex8, 0}, {fmtA8Gray8, 0}};
  for (const Case& c : cases) {
    const TImageFormatInfo& info = *GetFormatInfo(c.format);
    imaging::TImageData img;
    // The image is filled with 0x336699, so every row is alike in every format.
    ASSERT_TRUE(NewImageData(6, 5, c.format, img, 0x336699));
    TIHDR ihdr;
    ASSERT_TRUE(MakePngHeader(info, 6, 5, ihdr));
    std::vector<uint8_t> idat;
    EncodePngPixels(ihdr, img.Bits(), info, png::PreFilterDefault, 5, Z_FILTERED, idat);
    // The row length is the width times bytes per pixel, which holds because each format here uses
    // whole bytes.
    EXPECT_EQ(FilterTypes(idat, size_t(6 * info.BytesPerPixel)),
              std::vector<uint8_t>(5, c.expected))
        << info.Name;
  }
}

}  // namespace
