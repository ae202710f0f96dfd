// Smooth rotation: the shear rotation's canvas and placement, pixel values
// against a plain bilinear reference, and the formats left to the shears.
#include "imaging/core/SmoothRotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/Rotation.h"
#include "support/TestSupport.h"

namespace imaging {
namespace {

// ASSERT_TRUE inside this void helper returns only from the helper on failure, so the caller goes
// on with an image that may not be allocated. Every one of the Size bytes gets the low byte of an
// mt19937 draw, and a fixed seed makes each case repeat exactly.
void FillRandom(imaging::TImageData& image, int32_t w, int32_t h, TImageFormat format,
                uint32_t seed) {
  ASSERT_TRUE(NewImageData(w, h, format, image));
  std::mt19937 rng(seed);
  for (int32_t k = 0; k < image.Size; ++k) image.Bits()[k] = static_cast<uint8_t>(rng());
}

// One rotation to compare against the shears. The name is both the printed parameter and the
// generated test name.
struct CanvasCase {
  const char* name;
  int32_t w, h;
  float angle;
  TImageFormat format;
};

// gtest uses this overload when it reports a failing parameter, so only the case name is printed,
// not the struct's bytes.
void PrintTo(const CanvasCase& c, std::ostream* os) {
  *os << c.name;
}

class SmoothCanvas : public ::testing::TestWithParam<CanvasCase> {};

// Same size, format and background corners as the shear rotation.
TEST_P(SmoothCanvas, EqualsTheShearCanvas) {
  const CanvasCase& c = GetParam();
  const uint32_t background = 0x00336699;
  imaging::TImageData sheared, smooth;
  FillRandom(sheared, c.w, c.h, c.format, 7);
  // The copy is taken before either rotation, so both rotations start from identical pixels.
  ASSERT_TRUE(CopyImageData(sheared, smooth));
  ASSERT_TRUE(RotateByAngle(sheared, c.angle, background));
  ASSERT_TRUE(RotateSmoothly(smooth, c.angle, background));
  ASSERT_EQ(smooth.Width, sheared.Width);
  ASSERT_EQ(smooth.Height, sheared.Height);
  EXPECT_EQ(smooth.Format, c.format);
  ASSERT_EQ(smooth.Size, sheared.Size);
  // Corners are far from the turned page, so both keep the canvas fill.
  const int32_t bytes = GetFormatInfo(c.format)->BytesPerPixel;
  // These are the packed indices of the top-left, top-right, bottom-left and bottom-right pixels.
  // For a 10 x 5 canvas they are 0, 9, 40 and 49. int64_t keeps the product from overflowing
  // before it is scaled by bytes.
  const int64_t corners[] = {0, smooth.Width - 1, int64_t{smooth.Height - 1} * smooth.Width,
                             int64_t{smooth.Height} * smooth.Width - 1};
  for (int64_t k : corners)
    EXPECT_EQ(std::memcmp(smooth.Bits() + k * bytes, sheared.Bits() + k * bytes, bytes), 0)
        << "pixel " << k;
}

// The cases cover odd, non-square sizes, negative angles, every quadrant and angles past 180,
// across five 8-bit-per-channel formats.
const CanvasCase CanvasCases[] = {
    {"Grey3_5", 61, 43, 3.5f, fmtGray8},      {"GreyMinus7_25", 40, 64, -7.25f, fmtGray8},
    {"Rgb44_9", 33, 21, 44.9f, fmtR8G8B8},    {"ArgbMinus30", 50, 50, -30.0f, fmtA8R8G8B8},
    {"Xrgb100", 37, 29, 100.0f, fmtX8R8G8B8}, {"AlphaGrey200_5", 24, 31, 200.5f, fmtA8Gray8},
    {"Grey350", 45, 38, 350.0f, fmtGray8},
};

// gtest only accepts letters, digits and underscores in generated names, which is why the case
// names spell out minus signs and decimal points.
INSTANTIATE_TEST_SUITE_P(Rotations, SmoothCanvas, ::testing::ValuesIn(CanvasCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Literal bilinear reference: each canvas pixel undoes the three shears
// with their shifts taken as continuous (a floored shift moves by half a
// pixel less on average), then mixes its four source neighbours in double;
// neighbours outside the image are the background.
std::vector<uint8_t> ReferenceSmooth(const TImageData& image, float a, int32_t& outW, int32_t& outH,
                                     const std::vector<uint8_t>& background) {
  const int32_t W = image.Width, H = image.Height;
  const int32_t B = GetFormatInfo(image.Format)->BytesPerPixel;
  // The angle is converted to radians in float. Each coefficient is rounded to float and then held
  // as a double.
  const float th = static_cast<float>(a * 3.141592653589793 / 180);
  const double s = static_cast<float>(std::sin(static_cast<double>(th)));
  const double c = static_cast<float>(std::cos(static_cast<double>(th)));
  const double t = static_cast<float>(std::sin(th / 2.0) / std::cos(th / 2.0));
  // W1 is the width after the first, horizontal shear, rounded half up by adding 0.5 and
  // truncating. At 30 degrees on 23 x 17, t is about 0.2679, so 23 + 4.555 + 0.5 truncates to 28.
  const int32_t W1 = static_cast<int32_t>(std::trunc(W + H * std::fabs(t) + 0.5));
  // For the cosine-positive angles the values test feeds in, this is the rotated bounding box plus
  // one. At 30 degrees on 23 x 17, outH = trunc(11.5 + 14.72 + 0.5) + 1 = 27 and outW = trunc(8.5
  // + 19.92 + 0.5) + 1 = 29.
  outH = static_cast<int32_t>(std::trunc(W * std::fabs(s) + H * c + 0.5)) + 1;
  outW = static_cast<int32_t>(std::trunc(H * std::fabs(s) + W * c + 0.5)) + 1;
  // For negative t, the shift is measured from the bottom row. Both branches then give
  // non-negative shifts for rows 0 to H-1.
  auto shift1 = [&](double i) { return t >= 0 ? (i + 0.5) * t : (i - H + 0.5) * t; };
  auto shift2 = [&](double j) { return (s >= 0 ? (W - 1) * s : (W - W1) * -s) - j * s; };
  auto shift3 = [&](double i) {
    return (s >= 0 ? (W - 1) * s * -t : ((W - 1) * -s + (1 - outH)) * t) + i * t;
  };
  // Reads channel k of the source pixel, or the background byte for k when (x, y) lies outside the
  // image.
  auto pixel = [&](int32_t x, int32_t y, int32_t k) -> double {
    if (x < 0 || y < 0 || x >= W || y >= H) return background[k];
    return image.Bits()[(static_cast<int64_t>(y) * W + x) * B + k];
  };
  std::vector<uint8_t> out;
  for (int32_t Y = 0; Y < outH; ++Y)
    for (int32_t X = 0; X < outW; ++X) {
      // The shears are undone in reverse order. Each step uses the coordinate the later shear
      // produced: row Y undoes the third shear, column x2 undoes the second, and row y1 undoes the
      // first.
      const double x2 = X - (shift3(Y) - 0.5);
      const double y1 = Y - (shift2(x2) - 0.5);
      const double x0 = x2 - (shift1(y1) - 0.5);
      const int32_t ix = static_cast<int32_t>(std::floor(x0));
      const int32_t iy = static_cast<int32_t>(std::floor(y1));
      const double fx = x0 - ix, fy = y1 - iy;
      // Floors of -1 still count as covered. There the right or lower neighbour lies inside, so
      // the edge pixel blends with the background. For example, x0 = -0.4 gives ix = -1 and fx =
      // 0.6, which is 0.4 of the background plus 0.6 of column 0.
      const bool covered = ix >= -1 && iy >= -1 && ix < W && iy < H;
      for (int32_t k = 0; k < B; ++k) {
        if (!covered) {
          out.push_back(background[k]);
          continue;
        }
        const double top = pixel(ix, iy, k) * (1 - fx) + pixel(ix + 1, iy, k) * fx;
        const double bottom = pixel(ix, iy + 1, k) * (1 - fx) + pixel(ix + 1, iy + 1, k) * fx;
        // The bilinear mix is a weighted average of bytes, so it stays within 0 to 255 and the
        // cast after lround cannot wrap.
        out.push_back(static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy)));
      }
    }
  // The canvas is packed row by row, outW * outH * B bytes long, with no row padding.
  return out;
}

struct ValueCase {
  const char* name;
  float angle;
  TImageFormat format;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

class SmoothValues : public ::testing::TestWithParam<ValueCase> {};

// Positions and weights are kept to 1/256 pixel, so a value may differ
// from the exact mix by one level.
TEST_P(SmoothValues, MatchBilinearReferenceWithinOneLevel) {
  const ValueCase& c = GetParam();
  const uint32_t background = 0x00204080;
  imaging::TImageData image, canvas;
  FillRandom(image, 23, 17, c.format, 11);
  // The reference's background bytes: a 1 x 1 canvas fill.
  ASSERT_TRUE(NewImageData(1, 1, c.format, canvas, background));
  // One pixel's bytes, indexed by channel k inside ReferenceSmooth. This way the reference uses
  // whatever layout the format gives this colour.
  const std::vector<uint8_t> fill(canvas.Bits(), canvas.Bits() + canvas.Size);
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> want = ReferenceSmooth(image, c.angle, w, h, fill);
  ASSERT_TRUE(RotateSmoothly(image, c.angle, background));
  ASSERT_EQ(image.Width, w);
  ASSERT_EQ(image.Height, h);
  // The sizes are checked first, so the loop over want.size() stays within the rotated image's
  // bytes.
  ASSERT_EQ(static_cast<size_t>(image.Size), want.size());
  int worst = 0;
  // Every byte is compared, including alpha and any padding channel. worst keeps the largest
  // absolute difference.
  for (size_t k = 0; k < want.size(); ++k)
    worst = std::max(worst, std::abs(int{image.Bits()[k]} - int{want[k]}));
  EXPECT_LE(worst, 1);
}

const ValueCase ValueCases[] = {
    {"Grey3_5", 3.5f, fmtGray8},        {"GreyMinus7_25", -7.25f, fmtGray8},
    {"Rgb30", 30.0f, fmtR8G8B8},        {"ArgbMinus44", -44.0f, fmtA8R8G8B8},
    {"AlphaGrey0_3", 0.3f, fmtA8Gray8}, {"Grey351", 351.0f, fmtGray8},
};

INSTANTIATE_TEST_SUITE_P(Rotations, SmoothValues, ::testing::ValuesIn(ValueCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A dark block lands where the shears put it: its centre of darkness in
// both results lies within a pixel.
TEST(RotateSmoothlyTest, PlacesThePageWhereTheShearsDo) {
  for (float angle : {2.0f, -9.5f, 27.0f, 120.0f}) {
    imaging::TImageData sheared, smooth;
    // A 90 x 70 page in the fill colour with a 25 x 18 dark block at columns 55 to 79 and rows 12
    // to 29. The block is off centre, so a misplaced turn shows in the centroid.
    ASSERT_TRUE(NewImageData(90, 70, fmtGray8, sheared, 0x00FFFFFF));
    for (int32_t y = 12; y < 30; ++y)
      for (int32_t x = 55; x < 80; ++x) sheared.Bits()[y * 90 + x] = 0;
    ASSERT_TRUE(CopyImageData(sheared, smooth));
    ASSERT_TRUE(RotateByAngle(sheared, angle, 0x00FFFFFF));
    ASSERT_TRUE(RotateSmoothly(smooth, angle, 0x00FFFFFF));
    // Ink-weighted centroid where ink = 255 minus the value. Fill-coloured pixels and canvas
    // corners add nothing, and the block keeps mass above zero.
    auto centre = [](const TImageData& img, double& cx, double& cy) {
      double mass = 0;
      cx = cy = 0;
      for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = 0; x < img.Width; ++x) {
          const double ink = 255 - img.Bits()[y * img.Width + x];
          mass += ink;
          cx += ink * x;
          cy += ink * y;
        }
      cx /= mass;
      cy /= mass;
    };
    double sx, sy, mx, my;
    centre(sheared, sx, sy);
    centre(smooth, mx, my);
    EXPECT_NEAR(mx, sx, 1.0) << angle;
    EXPECT_NEAR(my, sy, 1.0) << angle;
  }
}

// Palette, 16-bit and 1-bit pages are the shears' own: the same bytes.
TEST(RotateSmoothlyTest, OtherFormatsAreShearedExactly) {
  // Each format is checked at a slight angle and at a quarter turn.
  for (TImageFormat format : {fmtIndex8, fmtGray16, fmtA16R16G16B16}) {
    for (float angle : {4.5f, 90.0f}) {
      imaging::TImageData sheared, smooth;
      FillRandom(sheared, 19, 13, format, 3);
      ASSERT_TRUE(CopyImageData(sheared, smooth));
      ASSERT_TRUE(RotateByAngle(sheared, angle, 0x000000FF));
      ASSERT_TRUE(RotateSmoothly(smooth, angle, 0x000000FF));
      EXPECT_EQ(smooth.Format, format);
      ASSERT_EQ(smooth.Size, sheared.Size);
      // Comparing the whole Size also covers every byte the shears write, not just the visible
      // channels.
      EXPECT_EQ(std::memcmp(smooth.Bits(), sheared.Bits(), smooth.Size), 0)
          << PixelFormatName(format) << " " << angle;
    }
  }
}

TEST(RotateSmoothlyTest, QuarterTurnsAndFullTurnsAreExact) {
  // Quarter, half and full turns, where no pixel needs interpolating, so the bytes must match the
  // shears exactly.
  for (float angle : {0.0f, 360.0f, -90.0f, 180.0f}) {
    imaging::TImageData sheared, smooth;
    FillRandom(sheared, 15, 9, fmtR8G8B8, 5);
    ASSERT_TRUE(CopyImageData(sheared, smooth));
    ASSERT_TRUE(RotateByAngle(sheared, angle, 0));
    ASSERT_TRUE(RotateSmoothly(smooth, angle, 0));
    ASSERT_EQ(smooth.Width, sheared.Width);
    EXPECT_EQ(std::memcmp(smooth.Bits(), sheared.Bits(), smooth.Size), 0) << angle;
  }
}

TEST(RotateSmoothlyTest, InvalidImageOrAngleIsRefused) {
  imaging::TImageData empty, image;
  // A default-constructed image has no pixels and is refused.
  EXPECT_FALSE(RotateSmoothly(empty, 5.0f, 0));
  FillRandom(image, 4, 4, fmtGray8, 1);
  const std::vector<uint8_t> before(image.Bits(), image.Bits() + image.Size);
  EXPECT_FALSE(RotateSmoothly(image, std::nanf(""), 0));
  EXPECT_FALSE(RotateSmoothly(image, INFINITY, 0));
  // A refused angle must leave the pixels as they were.
  EXPECT_EQ(std::vector<uint8_t>(image.Bits(), image.Bits() + image.Size), before);
}

}  // namespace
}  // namespace imaging
