// Cutting a canvas back around its centre: the window's place for even and
// odd differences, background where it reaches past the image, formats.
#include "imaging/core/CenterCrop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/Rotation.h"
#include "support/TestSupport.h"

namespace imaging {
namespace {

// One target size, with where its top-left pixel falls in the 7 x 5 source. Negative values mean
// the window starts in the background.
struct CropCase {
  const char* name;
  int32_t width, height;
  // Image pixel under window pixel (0, 0).
  int32_t left, top;
};

// Lets gtest print the case by its name in failure messages.
void PrintTo(const CropCase& c, std::ostream* os) {
  *os << c.name;
}

class CropWindow : public ::testing::TestWithParam<CropCase> {};

// A 7 x 5 grey image whose pixel (x, y) holds 10 * y + x + 1; 0 is the
// background's grey.
TEST_P(CropWindow, KeepsTheCentreAndFillsBeyond) {
  const CropCase& c = GetParam();
  imaging::TImageData image;
  ASSERT_TRUE(NewImageData(7, 5, fmtGray8, image));
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) image.Bits()[y * 7 + x] = static_cast<uint8_t>(10 * y + x + 1);
  ASSERT_TRUE(CropAroundCenter(image, c.width, c.height, 0));
  ASSERT_EQ(image.Width, c.width);
  ASSERT_EQ(image.Height, c.height);
  EXPECT_EQ(image.Format, fmtGray8);
  for (int32_t y = 0; y < c.height; ++y)
    for (int32_t x = 0; x < c.width; ++x) {
      // Maps the window pixel back to the source. Anything outside 0..6 by 0..4 must hold the
      // background value 0.
      const int32_t sx = x + c.left, sy = y + c.top;
      const int want = sx >= 0 && sy >= 0 && sx < 7 && sy < 5 ? 10 * sy + sx + 1 : 0;
      EXPECT_EQ(image.Bits()[y * c.width + x], want) << x << "," << y;
    }
}

// The offsets follow floor((old - new) / 2). 7 to 4 gives 1, and 7 to 8 gives floor(-0.5) = -1. So
// when the size grows by an odd amount, the extra background column or row lands on the left or
// top. WiderButShorter gives floor(-1.5) = -2 across and 4 / 2 = 2 down.
const CropCase CropCases[] = {
    {"OddToOdd", 3, 3, 2, 1},      {"OddDifference", 4, 2, 1, 1},
    {"Same", 7, 5, 0, 0},          {"LargerBothWays", 9, 7, -1, -1},
    {"LargerByOne", 8, 6, -1, -1}, {"WiderButShorter", 10, 1, -2, 2},
    {"SinglePixel", 1, 1, 3, 2},
};

INSTANTIATE_TEST_SUITE_P(Sizes, CropWindow, ::testing::ValuesIn(CropCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A page turned and cut back to its size: the scan's size, the rotation's
// background wedges in the corners, the middle where it was.
TEST(CropAroundCenterTest, RotatedPageKeepsItsSizeAndCorners) {
  // The corner check below expects bytes 0, 0, 255 for this background.
  const uint32_t background = 0x000000FF;  // red
  imaging::TImageData image;
  ASSERT_TRUE(NewImageData(60, 40, fmtR8G8B8, image, 0x00FFFFFF));
  // Clears byte 0 of pixel (30, 20), leaving 0, 255, 255, which neither white nor the background
  // matches.
  image.Bits()[(20 * 60 + 30) * 3] = 0;  // one blue-less pixel at the centre
  ASSERT_TRUE(RotateByAngle(image, 8.0f, background));
  // The rotation must have enlarged the canvas, or the crop below would cut nothing.
  ASSERT_GT(image.Width, 60);
  ASSERT_TRUE(CropAroundCenter(image, 60, 40, background));
  ASSERT_EQ(image.Width, 60);
  ASSERT_EQ(image.Height, 40);
  // The four corners: top-left, top-right, bottom-left and bottom-right.
  for (int64_t k : {int64_t{0}, int64_t{59}, int64_t{39 * 60}, int64_t{40 * 60 - 1}}) {
    const uint8_t* px = image.Bits() + k * 3;
    EXPECT_EQ(px[0], 0) << k;
    EXPECT_EQ(px[1], 0) << k;
    EXPECT_EQ(px[2], 255) << k;
  }
  int32_t marked = -1;
  for (int32_t k = 0; k < 60 * 40; ++k)
    if (image.Bits()[k * 3] == 0 && image.Bits()[k * 3 + 1] == 255) marked = k;
  ASSERT_GE(marked, 0);
  EXPECT_NEAR(marked % 60, 30, 1);
  EXPECT_NEAR(marked / 60, 20, 1);
}

TEST(CropAroundCenterTest, PaletteAndColourFormatsKeepTheirBytes) {
  imaging::TImageData indexed;
  ASSERT_TRUE(NewImageData(4, 3, fmtIndex8, indexed));
  for (int32_t k = 0; k < 12; ++k) indexed.Bits()[k] = static_cast<uint8_t>(k);
  indexed.Palette()[5].Color = 0x00123456;
  // Cutting 4 x 3 to 2 x 1 starts at column 1, row 1, so the kept indices are 1 * 4 + 1 = 5 and 6.
  ASSERT_TRUE(CropAroundCenter(indexed, 2, 1, 0));
  EXPECT_EQ(indexed.Format, fmtIndex8);
  EXPECT_EQ(indexed.Palette()[5].Color, 0x00123456u);
  EXPECT_EQ(indexed.Bits()[0], 5);
  EXPECT_EQ(indexed.Bits()[1], 6);

  imaging::TImageData argb;
  ASSERT_TRUE(NewImageData(2, 2, fmtA8R8G8B8, argb, 0x00010203));
  // Widening 2 to 4 starts at column -1, so columns 0 and 3 take the background. The size is 4 * 2
  // * 4 = 32 bytes. The expected row stores alpha 255 for both the fill and the background, even
  // though the colour words' top byte is 0.
  ASSERT_TRUE(CropAroundCenter(argb, 4, 2, 0x00AABBCC));
  ASSERT_EQ(argb.Size, 32);
  const std::vector<uint8_t> row(argb.Bits(), argb.Bits() + 16);
  const std::vector<uint8_t> want = {0xAA, 0xBB, 0xCC, 255, 1,    2,    3,    255,
                                     1,    2,    3,    255, 0xAA, 0xBB, 0xCC, 255};
  EXPECT_EQ(row, want);
}

// An empty image, a zero width and a negative height are each refused, and the 3 x 2 image keeps
// its size.
TEST(CropAroundCenterTest, InvalidImageOrSizeIsRefusedUntouched) {
  imaging::TImageData empty, image;
  EXPECT_FALSE(CropAroundCenter(empty, 3, 3, 0));
  ASSERT_TRUE(NewImageData(3, 2, fmtGray8, image, 0x00FFFFFF));
  EXPECT_FALSE(CropAroundCenter(image, 0, 2, 0));
  EXPECT_FALSE(CropAroundCenter(image, 3, -1, 0));
  EXPECT_EQ(image.Width, 3);
  EXPECT_EQ(image.Height, 2);
}

}  // namespace
}  // namespace imaging
