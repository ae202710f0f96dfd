// Block formats through conversion: decoding of hand-made blocks, encoding
// round trips, dimension adjustment, the binary threshold, plus the sample
// services ExpandBitPixels, AnyTopBitSet16 and AnyAlphaSet32.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/Conversion.h"
#include "support/ImageFixtures.h"

using namespace imaging;
using testing_support::Bytes;
using testing_support::MakeImage;

namespace {

std::vector<uint8_t> Pixel(const TImageData& img, int32_t x, int32_t y) {
  const int32_t bpp = GetFormatInfo(img.Format)->BytesPerPixel;
  const uint8_t* p = img.Bits() + (static_cast<int64_t>(y) * img.Width + x) * bpp;
  return std::vector<uint8_t>(p, p + bpp);
}

// A DXT1 block with equal endpoint words is in three-colour mode: index 2
// is the halfway colour and index 3 is transparent.
TEST(DecodeBlocks, Dxt1ThreeAndFourColourModes) {
  struct Case {
    uint16_t w0, w1;
    std::vector<uint8_t> index2, index3;  // B, G, R, A
  };
  // 0xF800 = red 31 -> 255; 0x001F = blue 31 -> 255.
  for (const Case& c : {
           Case{0x001F, 0x001F, {255, 0, 0, 255}, {255, 0, 0, 0}},
           Case{0x001F, 0xF800, {127, 0, 127, 255}, {85, 0, 170, 0}},   // w0 < w1: three
           Case{0xF800, 0x001F, {85, 0, 170, 255}, {170, 0, 85, 255}},  // w0 > w1: four
       }) {
    imaging::TImageData img;
    // Pixels 0..3 take indices 0, 1, 2, 3; the rest index 0.
    MakeImage(img, fmtDXT1, 4, 4,
              {static_cast<uint8_t>(c.w0), static_cast<uint8_t>(c.w0 >> 8),
               static_cast<uint8_t>(c.w1), static_cast<uint8_t>(c.w1 >> 8), 0xE4, 0, 0, 0});
    ASSERT_TRUE(ConvertImageFormat(img, fmtA8R8G8B8));
    EXPECT_EQ(Pixel(img, 2, 0), c.index2) << std::hex << c.w0 << " " << c.w1;
    EXPECT_EQ(Pixel(img, 3, 0), c.index3) << std::hex << c.w0 << " " << c.w1;
  }
}

TEST(DecodeBlocks, AlphaSchemesAndOtherBlocks) {
  // DXT5 alpha table with a0 = 255 > a1 = 0: index 2 is (6*255 + 3) div 7.
  imaging::TImageData dxt5;
  std::vector<uint8_t> block(16, 0);
  block[0] = 255;
  block[1] = 0;
  block[2] = 0x02 | (0x07 << 3);  // pixel 0 -> index 2, pixel 1 -> index 7
  MakeImage(dxt5, fmtDXT5, 4, 4, block);
  ASSERT_TRUE(ConvertImageFormat(dxt5, fmtA8R8G8B8));
  EXPECT_EQ(Pixel(dxt5, 0, 0)[3], 219);
  EXPECT_EQ(Pixel(dxt5, 1, 0)[3], 36);  // (255 + 6*0 + 3) div 7

  // DXT3: four bits per pixel, low nibble first, times 17.
  imaging::TImageData dxt3;
  std::vector<uint8_t> d3(16, 0);
  d3[0] = 0xA5;
  MakeImage(dxt3, fmtDXT3, 4, 4, d3);
  ASSERT_TRUE(ConvertImageFormat(dxt3, fmtA8R8G8B8));
  EXPECT_EQ(Pixel(dxt3, 0, 0)[3], 5 * 17);
  EXPECT_EQ(Pixel(dxt3, 1, 0)[3], 10 * 17);

  // BTC: low 10, high 200, mask bit k sets pixel k high.
  imaging::TImageData btc;
  MakeImage(btc, fmtBTC, 4, 4, {10, 200, 0x01, 0x80});
  ASSERT_TRUE(ConvertImageFormat(btc, fmtGray8));
  EXPECT_EQ(btc.Bits()[0], 200);
  EXPECT_EQ(btc.Bits()[1], 10);
  EXPECT_EQ(btc.Bits()[15], 200);

  // ATI2N: first half red, second half green, blue 0, alpha 255.
  imaging::TImageData ati2;
  std::vector<uint8_t> a2(16, 0);
  a2[0] = a2[1] = 40;
  a2[8] = a2[9] = 90;
  MakeImage(ati2, fmtATI2N, 4, 4, a2);
  ASSERT_TRUE(ConvertImageFormat(ati2, fmtA8R8G8B8));
  EXPECT_EQ(Pixel(ati2, 3, 3), (std::vector<uint8_t>{0, 90, 40, 255}));

  // Binary: most significant bit first, rows on byte boundaries.
  imaging::TImageData binary;
  MakeImage(binary, fmtBinary, 10, 2, {0x80, 0x40, 0x00, 0x80});
  ASSERT_TRUE(ConvertImageFormat(binary, fmtGray8));
  EXPECT_EQ(binary.Bits()[0], 255);
  EXPECT_EQ(binary.Bits()[1], 0);
  EXPECT_EQ(binary.Bits()[9], 255);
  EXPECT_EQ(binary.Bits()[10 + 8], 255);
  EXPECT_EQ(binary.Bits()[10 + 0], 0);
}

// Encoding then decoding keeps pictures that each format holds exactly.
struct BlockTrip {
  TImageFormat block;
  TImageFormat plain;
  std::vector<uint8_t> pixels;  // a 4 x 4 image in the plain format
};

void PrintTo(const BlockTrip& c, std::ostream* os) {
  *os << PixelFormatName(c.block) << " via " << PixelFormatName(c.plain);
}

class BlockRoundTrip : public ::testing::TestWithParam<BlockTrip> {};

TEST_P(BlockRoundTrip, DecodesToTheSamePixels) {
  const BlockTrip& c = GetParam();
  imaging::TImageData img;
  MakeImage(img, c.plain, 4, 4, c.pixels);
  ASSERT_TRUE(ConvertImageFormat(img, c.block));
  ASSERT_EQ(img.Format, c.block);
  ASSERT_TRUE(ConvertImageFormat(img, c.plain));
  EXPECT_EQ(Bytes(img), c.pixels);
}

std::vector<uint8_t> TwoColourArgb(uint8_t alphaLeft, uint8_t alphaRight) {
  // Left half pure red, right half pure blue: both exact in 5-6-5.
  std::vector<uint8_t> px;
  for (int k = 0; k < 16; ++k) {
    const bool left = (k & 3) < 2;
    const std::vector<uint8_t> c = left ? std::vector<uint8_t>{0, 0, 255, alphaLeft}
                                        : std::vector<uint8_t>{255, 0, 0, alphaRight};
    px.insert(px.end(), c.begin(), c.end());
  }
  return px;
}

std::vector<uint8_t> TwoLevelGray() {
  std::vector<uint8_t> px(16);
  for (int k = 0; k < 16; ++k) px[k] = (k % 3 == 0) ? 220 : 30;
  return px;
}

INSTANTIATE_TEST_SUITE_P(Formats, BlockRoundTrip,
                         ::testing::Values(BlockTrip{fmtDXT1, fmtA8R8G8B8, TwoColourArgb(255, 255)},
                                           BlockTrip{fmtDXT3, fmtA8R8G8B8,
                                                     TwoColourArgb(0x44, 0xFF)},
                                           BlockTrip{fmtDXT5, fmtA8R8G8B8, TwoColourArgb(0, 255)},
                                           BlockTrip{fmtBTC, fmtGray8, TwoLevelGray()},
                                           BlockTrip{fmtATI1N, fmtGray8, TwoLevelGray()}),
                         [](const auto& tc) { return PixelFormatName(tc.param.block); });

TEST(EncodeBlocks, Dxt1TransparentPixelsUseIndexThree) {
  imaging::TImageData img;
  MakeImage(img, fmtA8R8G8B8, 4, 4, TwoColourArgb(255, 0));
  ASSERT_TRUE(ConvertImageFormat(img, fmtDXT1));
  const uint16_t w0 = img.Bits()[0] | (img.Bits()[1] << 8),
                 w1 = img.Bits()[2] | (img.Bits()[3] << 8);
  EXPECT_LE(w0, w1);  // three-colour order
  ASSERT_TRUE(ConvertImageFormat(img, fmtA8R8G8B8));
  EXPECT_EQ(Pixel(img, 0, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(Pixel(img, 3, 0)[3], 0);
}

TEST(EncodeBlocks, DimensionsRoundUpWithNearestSampling) {
  imaging::TImageData img;
  std::vector<uint8_t> px(5 * 5 * 4);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      uint8_t* p = &px[(y * 5 + x) * 4];
      p[0] = x < 3 ? 255 : 0;  // blue on the left, black on the right
      p[3] = 255;
    }
  MakeImage(img, fmtA8R8G8B8, 5, 5, px);
  ASSERT_TRUE(ConvertImageFormat(img, fmtDXT1));
  EXPECT_EQ(img.Width, 8);
  EXPECT_EQ(img.Height, 8);
  EXPECT_EQ(img.Size, 32);
  ASSERT_TRUE(ConvertImageFormat(img, fmtA8R8G8B8));
  // Column x samples source column x * 5 div 8.
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(Pixel(img, x, 7)[0], x * 5 / 8 < 3 ? 255 : 0) << x;
}

TEST(EncodeBlocks, BinaryUsesTheThresholdOption) {
  struct Case {
    int32_t threshold;
    uint8_t expected;
  };
  const int32_t saved = BinaryThresholdOptionValue;
  for (const Case& c : {Case{128, 0x30}, Case{10, 0x70}, Case{-5, 0xF0}, Case{999, 0x00}}) {
    BinaryThresholdOptionValue = c.threshold;
    imaging::TImageData img;
    MakeImage(img, fmtGray8, 4, 1, {1, 20, 129, 255});
    ASSERT_TRUE(ConvertImageFormat(img, fmtBinary));
    EXPECT_EQ(Bytes(img), std::vector<uint8_t>{c.expected}) << c.threshold;
  }
  BinaryThresholdOptionValue = saved;
}

TEST(BlockPath, BlockToBlockThroughNearestFormats) {
  imaging::TImageData img;
  MakeImage(img, fmtBTC, 4, 4, {10, 200, 0xFF, 0x00});
  ASSERT_TRUE(ConvertImageFormat(img, fmtDXT5));
  ASSERT_TRUE(ConvertImageFormat(img, fmtGray8));
  for (int k = 0; k < 16; ++k) {
    const int expected = k < 8 ? 200 : 10;
    EXPECT_NEAR(img.Bits()[k], expected, 4) << k;  // 5-6-5 colour precision
  }
}

TEST(ExpandBitPixels, UnpacksAndScales) {
  struct Case {
    int32_t depth;
    bool scale;
    std::vector<uint8_t> src;
    int32_t width;
    std::vector<uint8_t> expected;
  };
  for (const Case& c : {
           Case{2, true, {0b11100100}, 4, {255, 170, 85, 0}},
           Case{2, false, {0b11100100}, 4, {3, 2, 1, 0}},
           Case{1, true, {0b10100000}, 3, {255, 0, 255}},
           Case{4, true, {0xF1, 0x20}, 3, {255, 17, 34}},
           Case{4, false, {0xF1, 0x20}, 3, {15, 1, 2}},
       }) {
    std::vector<uint8_t> out(c.width, 0xEE);
    ExpandBitPixels(c.src.data(), out.data(), c.width, 1, static_cast<int32_t>(c.src.size()),
                    c.scale, c.depth);
    EXPECT_EQ(out, c.expected) << c.depth;
  }
  // Rows start at multiples of SrcRowBytes.
  const uint8_t rows[4] = {0x80, 0xFF, 0x40, 0xFF};
  uint8_t out[4];
  ExpandBitPixels(rows, out, 2, 2, 2, false, 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 0, 0, 1}));
}

TEST(SampleScans, TopBitAndAlpha) {
  const uint16_t words[3] = {0x7FFF, 0x0001, 0x8000};
  EXPECT_TRUE(AnyTopBitSet16(3, words));
  EXPECT_FALSE(AnyTopBitSet16(2, words));
  const uint32_t colours[3] = {0x00FFFFFF, 0x00000000, 0x01000000};
  EXPECT_TRUE(AnyAlphaSet32(3, colours));
  EXPECT_FALSE(AnyAlphaSet32(2, colours));
}

TEST(SwapImageChannels, KindsAndBadArguments) {
  imaging::TImageData argb;
  MakeImage(argb, fmtA8R8G8B8, 1, 1, {1, 2, 3, 4});
  EXPECT_TRUE(SwapImageChannels(argb, 0, 3));
  EXPECT_EQ(Bytes(argb), (std::vector<uint8_t>{4, 2, 3, 1}));
  EXPECT_FALSE(SwapImageChannels(argb, 1, 1));
  EXPECT_THROW(SwapImageChannels(argb, 0, 4), EAssertionFailed);

  imaging::TImageData indexed;
  MakeImage(indexed, fmtIndex8, 1, 1, {0});
  indexed.Palette()[0] = testing_support::Rgba(30, 20, 10, 40);
  EXPECT_TRUE(SwapImageChannels(indexed, 2, 0));
  EXPECT_EQ(indexed.Palette()[0].Color, testing_support::Rgba(10, 20, 30, 40).Color);

  imaging::TImageData grey;
  MakeImage(grey, fmtA8Gray8, 1, 1, {200, 17});
  EXPECT_TRUE(SwapImageChannels(grey, 3, 1));
  EXPECT_EQ(Bytes(grey), (std::vector<uint8_t>{17, 200}));

  // Channel 3 of a three-byte pixel is not a byte of it: the general route
  // reads it as opaque and writes only B, G, R.
  imaging::TImageData rgb;
  MakeImage(rgb, fmtR8G8B8, 2, 1, {1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(SwapImageChannels(rgb, 0, 3));
  EXPECT_EQ(Bytes(rgb), (std::vector<uint8_t>{255, 2, 3, 255, 5, 6}));

  imaging::TImageData block;
  MakeImage(block, fmtDXT1, 4, 4, {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0});  // all blue
  EXPECT_TRUE(SwapImageChannels(block, 0, 2));
  ASSERT_TRUE(ConvertImageFormat(block, fmtA8R8G8B8));
  EXPECT_EQ(Pixel(block, 1, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
}

}  // namespace
