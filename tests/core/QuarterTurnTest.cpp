// Quarter turns: every pixel lands where a clockwise turn puts it, for
// every plain pixel size, 1-bit pages with rows that end inside a byte, and
// paletted pages; four turns give the page back. The top-to-bottom flip
// likewise, with a 1-bit row's spare bits cleared; two flips give the page
// back.
#include "imaging/core/QuarterTurn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/TestSupport.h"

namespace imaging {
namespace {

// Byte k of pixel (x, y) of a plain image: distinct for every pixel and byte.
uint8_t Pattern(int32_t x, int32_t y, int32_t k) {
  return static_cast<uint8_t>(x * 7 + y * 31 + k * 101 + 1);
}

// An irregular mix of set and clear bits for 1-bit pages, set where the sum modulo 7 is below 3.
bool BinaryPattern(int32_t x, int32_t y) {
  return (x * 3 + y * 5 + x * y) % 7 < 3;
}

// Rows take (Width + 7) / 8 bytes, with the leftmost pixel in the top bit: x = 10 is in byte 1,
// shifted right by 7 - 2 = 5.
bool BinaryPixel(const TImageData& image, int32_t x, int32_t y) {
  const uint8_t* row = image.Bits() + static_cast<int64_t>(y) * ((image.Width + 7) / 8);
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

void Fill(TImageData& image) {
  if (image.Format == fmtBinary) {
    const int32_t stride = (image.Width + 7) / 8;
    // The whole buffer is zeroed first, so the spare bits past Width in each row's last byte start
    // clear.
    std::memset(image.Bits(), 0, static_cast<size_t>(image.Size));
    for (int32_t y = 0; y < image.Height; ++y)
      for (int32_t x = 0; x < image.Width; ++x)
        if (BinaryPattern(x, y)) image.Bits()[y * stride + (x >> 3)] |= 0x80 >> (x & 7);
    return;
  }
  // Plain formats are packed row after row with no padding, BytesPerPixel bytes per pixel.
  const int32_t bpp = GetFormatInfo(image.Format)->BytesPerPixel;
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x)
      for (int32_t k = 0; k < bpp; ++k)
        image.Bits()[(static_cast<int64_t>(y) * image.Width + x) * bpp + k] = Pattern(x, y, k);
}

// Where the pixel (x, y) of a w x h page goes after `turns` clockwise
// quarter turns, one turn at a time: (x, y) -> (h - 1 - y, x).
void Place(int32_t turns, int32_t w, int32_t h, int32_t& x, int32_t& y) {
  // w and h swap after each turn because the next turn maps from the already turned page. On 13 x
  // 6, (0, 0) goes to (5, 0) after one turn, then on the 6 x 13 page to (12, 5), the bottom-right
  // corner.
  for (int32_t t = 0; t < turns; ++t) {
    const int32_t nx = h - 1 - y, ny = x;
    x = nx;
    y = ny;
    std::swap(w, h);
  }
}

struct TurnCase {
  const char* name;
  TImageFormat format;
  int32_t width, height;
};

void PrintTo(const TurnCase& c, std::ostream* os) {
  *os << c.name;
}

class QuarterTurns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(QuarterTurns, EveryPixelLandsWhereTheTurnPutsIt) {
  const TurnCase& c = GetParam();
  imaging::TImageData source;
  ASSERT_TRUE(NewImageData(c.width, c.height, c.format, source));
  Fill(source);
  if (source.Palette())
    for (int k = 0; k < 256; ++k) source.Palette()[k].Color = 0xFF000000u + k * 0x010203u;
  // Each turn count starts again from a fresh copy of the source, so the turns are not compounded.
  for (int32_t turns = 1; turns <= 3; ++turns) {
    SCOPED_TRACE(turns);
    imaging::TImageData turned;
    ASSERT_TRUE(CopyImageData(source, turned));
    ASSERT_TRUE(TurnQuarter(turned, turns));
    ASSERT_EQ(turned.Format, c.format);
    ASSERT_EQ(turned.Width, turns == 2 ? c.width : c.height);
    ASSERT_EQ(turned.Height, turns == 2 ? c.height : c.width);
    if (source.Palette()) {
      ASSERT_NE(turned.Palette(), nullptr);
      EXPECT_EQ(std::memcmp(turned.Palette(), source.Palette(), 256 * sizeof(TColor32Rec)), 0);
    }
    // bpp 0 marks the 1-bit path, which reads pixels through BinaryPixel.
    const int32_t bpp = c.format == fmtBinary ? 0 : GetFormatInfo(c.format)->BytesPerPixel;
    // Mismatches are counted rather than expected one by one, so a wrong turn reports one failure
    // instead of one per pixel.
    int32_t wrong = 0;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) {
        int32_t tx = x, ty = y;
        Place(turns, c.width, c.height, tx, ty);
        if (bpp == 0) {
          wrong += BinaryPixel(turned, tx, ty) != BinaryPattern(x, y);
          continue;
        }
        const uint8_t* px = turned.Bits() + (static_cast<int64_t>(ty) * turned.Width + tx) * bpp;
        for (int32_t k = 0; k < bpp; ++k) wrong += px[k] != Pattern(x, y, k);
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_P(QuarterTurns, FourTurnsGiveThePageBack) {
  const TurnCase& c = GetParam();
  imaging::TImageData source, turned;
  ASSERT_TRUE(NewImageData(c.width, c.height, c.format, source));
  Fill(source);
  ASSERT_TRUE(CopyImageData(source, turned));
  // The turns add up to 3 + 2 + 3 = 8 clockwise quarter turns, a whole number of full turns.
  ASSERT_TRUE(TurnQuarter(turned, 3));
  ASSERT_TRUE(TurnQuarter(turned, 2));
  ASSERT_TRUE(TurnQuarter(turned, -1));  // counter-clockwise: three clockwise
  ASSERT_EQ(turned.Size, source.Size);
  EXPECT_EQ(std::memcmp(turned.Bits(), source.Bits(), static_cast<size_t>(source.Size)), 0);
}

TEST_P(QuarterTurns, FlipPutsEveryRowWhereTheMirrorDoes) {
  const TurnCase& c = GetParam();
  imaging::TImageData source, flipped;
  ASSERT_TRUE(NewImageData(c.width, c.height, c.format, source));
  Fill(source);
  ASSERT_TRUE(CopyImageData(source, flipped));
  const int32_t stride = (c.width + 7) / 8;
  // Mask of the bits past Width in a row's last byte: width 13 leaves 13 % 8 = 5 used bits, so the
  // mask is 0xFF >> 5 = 0x07.
  const uint8_t spare = static_cast<uint8_t>(0xFFu >> (c.width % 8));
  // Spare bits set: the flip must not carry them along.
  if (c.format == fmtBinary && c.width % 8 != 0)
    for (int32_t y = 0; y < c.height; ++y) flipped.Bits()[y * stride + stride - 1] |= spare;
  ASSERT_TRUE(FlipTopToBottom(flipped));
  ASSERT_EQ(flipped.Format, c.format);
  ASSERT_EQ(flipped.Width, c.width);
  ASSERT_EQ(flipped.Height, c.height);
  const int32_t bpp = c.format == fmtBinary ? 0 : GetFormatInfo(c.format)->BytesPerPixel;
  int32_t wrong = 0;
  for (int32_t y = 0; y < c.height; ++y) {
    // Spare bits must be clear in every output row, even though every input row had them set.
    if (bpp == 0 && c.width % 8 != 0)
      wrong += (flipped.Bits()[y * stride + stride - 1] & spare) != 0;
    for (int32_t x = 0; x < c.width; ++x) {
      const int32_t fy = c.height - 1 - y;
      if (bpp == 0) {
        wrong += BinaryPixel(flipped, x, fy) != BinaryPattern(x, y);
        continue;
      }
      const uint8_t* px = flipped.Bits() + (static_cast<int64_t>(fy) * c.width + x) * bpp;
      for (int32_t k = 0; k < bpp; ++k) wrong += px[k] != Pattern(x, y, k);
    }
  }
  EXPECT_EQ(wrong, 0);
  // Fill left the source's spare bits clear, so the second flip must keep them clear for the
  // memcmp to match.
  ASSERT_TRUE(FlipTopToBottom(flipped));
  EXPECT_EQ(std::memcmp(flipped.Bits(), source.Bits(), static_cast<size_t>(source.Size)), 0);
}

// Odd sizes catch stride errors, and the 1 x 9 column turns into a single row. The two 1-bit
// widths cover rows that end inside a byte and rows that end on a byte boundary.
const TurnCase TurnCases[] = {
    {"Gray8", fmtGray8, 13, 6},
    {"Gray8Column", fmtGray8, 1, 9},
    {"R5G6B5", fmtR5G6B5, 5, 8},
    {"R8G8B8", fmtR8G8B8, 11, 4},
    {"A8R8G8B8", fmtA8R8G8B8, 6, 7},
    {"Index8", fmtIndex8, 9, 5},
    {"R16G16B16", fmtR16G16B16, 3, 5},
    {"A16R16G16B16", fmtA16R16G16B16, 4, 3},
    {"R32G32B32F", fmtR32G32B32F, 2, 3},
    {"A32R32G32B32F", fmtA32R32G32B32F, 3, 2},
    {"BinaryOddWidth", fmtBinary, 13, 10},
    {"BinaryWholeBytes", fmtBinary, 16, 9},
};

INSTANTIATE_TEST_SUITE_P(Formats, QuarterTurns, ::testing::ValuesIn(TurnCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(QuarterTurnTest, NoTurnAndInvalidImagesAreLeftAlone) {
  imaging::TImageData image;
  ASSERT_TRUE(NewImageData(3, 2, fmtGray8, image));
  Fill(image);
  const uint8_t* bits = image.Bits();
  // 0 and 8 are both multiples of four, so the buffer must be kept rather than reallocated.
  EXPECT_TRUE(TurnQuarter(image, 0));
  EXPECT_TRUE(TurnQuarter(image, 8));
  EXPECT_EQ(image.Bits(), bits);
  EXPECT_EQ(image.Width, 3);

  // A default TImageData has no pixel buffer; both calls must refuse it and leave it without one.
  TImageData invalid;
  EXPECT_FALSE(TurnQuarter(invalid, 1));
  EXPECT_FALSE(FlipTopToBottom(invalid));
  EXPECT_EQ(invalid.Bits(), nullptr);
}

TEST(QuarterTurnTest, BlockFormatsAreTurnedAsTheirPlainFormat) {
  imaging::TImageData image;
  ASSERT_TRUE(NewImageData(8, 4, fmtDXT1, image));
  ASSERT_TRUE(TurnQuarter(image, 1));
  // Block-compressed data comes back in the format's SpecialNearestFormat, with width and height
  // swapped.
  EXPECT_EQ(image.Format, GetFormatInfo(fmtDXT1)->SpecialNearestFormat);
  EXPECT_EQ(image.Width, 4);
  EXPECT_EQ(image.Height, 8);

  imaging::TImageData flipped;
  ASSERT_TRUE(NewImageData(8, 4, fmtDXT1, flipped));
  ASSERT_TRUE(FlipTopToBottom(flipped));
  EXPECT_EQ(flipped.Format, GetFormatInfo(fmtDXT1)->SpecialNearestFormat);
}

}  // namespace
}  // namespace imaging
