// Rotation: quarter turns, shears against a per-pixel reference written from
// the rotation's formulas, background fills and failure reporting.
#include "imaging/core/Rotation.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/Conversion.h"
#include "support/ReferenceTools.h"
#include "support/TestSupport.h"

namespace imaging {
namespace {

// A plain image for the reference: w x h pixels of b bytes.
struct RefImage {
  // Pixels are stored row after row with no padding, B bytes each; At does no bounds checking.
  int32_t W = 0, H = 0, B = 0;
  std::vector<uint8_t> Px;
  uint8_t* At(int32_t x, int32_t y) { return &Px[(static_cast<size_t>(y) * W + x) * B]; }
};

// Background bytes of a new canvas for a colour $00BBGGRR.
std::vector<uint8_t> BackgroundBytes(int32_t b, uint32_t color) {
  // Red is the low byte. One byte holds a grey from weights 0.3, 0.59 and 0.11, so pure red gives
  // about 76.5, which nearbyint turns into 76. Two bytes take blue then green, so 0x336699 gives
  // {0x33, 0x66}. Four bytes add an opaque alpha.
  const uint8_t r = color & 0xFF, g = (color >> 8) & 0xFF, bl = (color >> 16) & 0xFF;
  switch (b) {
    case 1:
      return {static_cast<uint8_t>(std::nearbyint(0.3 * r + 0.59 * g + 0.11 * bl))};
    case 2:
      return {bl, g};
    case 3:
      return {bl, g, r};
    default:
      return {bl, g, r, 255};
  }
}

RefImage RefCanvas(int32_t w, int32_t h, int32_t b, uint32_t color) {
  RefImage img{w, h, b, {}};
  const std::vector<uint8_t> fill = BackgroundBytes(b, color);
  // Counts in 64 bits so that w × h cannot overflow int32.
  for (int64_t k = 0; k < int64_t{w} * h; ++k)
    img.Px.insert(img.Px.end(), fill.begin(), fill.end());
  return img;
}

// Counter-clockwise turns: for 90, output (x, y) takes input (w - 1 - y, x), so the input's
// top-right corner becomes the top-left. Any turn other than 90 or 180 takes the 270 branch.
RefImage RefQuarter(RefImage& img, int turn) {
  const int32_t w = img.W, h = img.H;
  RefImage out{turn == 180 ? w : h, turn == 180 ? h : w, img.B, {}};
  out.Px.resize(img.Px.size());
  for (int32_t y = 0; y < out.H; ++y)
    for (int32_t x = 0; x < out.W; ++x) {
      const uint8_t* src = turn == 90    ? img.At(w - 1 - y, x)
                           : turn == 180 ? img.At(w - 1 - x, h - 1 - y)
                                         : img.At(y, h - 1 - x);
      std::memcpy(out.At(x, y), src, img.B);
    }
  return out;
}

// The three shear passes, pixel by pixel, each shift a float updated by a
// double operation rounded back.
RefImage RefShears(RefImage& img, float a, uint32_t color) {
  const int32_t W = img.W, H = img.H;
  // Every sine, cosine and shift is rounded to float at each step, so the reference follows the
  // float rounding byte for byte.
  const float th = static_cast<float>(a * 3.141592653589793 / 180);
  const float s = static_cast<float>(std::sin(static_cast<double>(th)));
  const float c = static_cast<float>(std::cos(static_cast<double>(th)));
  // t = tan(θ/2) drives the two horizontal shears and s = sin θ the vertical one; c only sizes the
  // canvases.
  const float t = static_cast<float>(std::sin(th / 2.0) / std::cos(th / 2.0));
  // Canvas width after the first shear: each row moves by up to H |t|, rounded half up by trunc(x
  // + 0.5). For 10° on 40 x 20, t ≈ 0.0875 gives trunc(40 + 1.75 + 0.5) = 42.
  const int32_t W1 = static_cast<int32_t>(std::trunc(W + H * std::fabs(double{t}) + 0.5));
  RefImage A = RefCanvas(W1, H, img.B, color);
  for (int32_t i = 0; i < H; ++i) {
    // Row i moves by the floor of (i + 0.5) t. For negative t, rows are counted from the bottom,
    // which keeps the product positive.
    const float shift =
        t >= 0 ? static_cast<float>((i + 0.5) * t) : static_cast<float>((i - H + 0.5) * t);
    const int32_t off = static_cast<int32_t>(std::floor(shift));
    for (int32_t x = 0; x < W; ++x)
      if (x + off >= 0 && x + off < W1) std::memcpy(A.At(x + off, i), img.At(x, i), img.B);
  }
  // For 10° on 40 x 20: trunc(6.95 + 19.70 + 0.5) + 1 = 28.
  const int32_t H2 =
      static_cast<int32_t>(std::trunc(W * std::fabs(double{s}) + H * double{c} + 0.5)) + 1;
  RefImage Bc = RefCanvas(W1, H2, img.B, color);
  float shift =
      s >= 0 ? static_cast<float>((W - 1) * double{s}) : static_cast<float>((W - W1) * -double{s});
  for (int32_t j = 0; j < W1; ++j) {
    const int32_t off = static_cast<int32_t>(std::floor(shift));
    for (int32_t y = 0; y < H; ++y)
      if (y + off >= 0 && y + off < H2) std::memcpy(Bc.At(j, y + off), A.At(j, y), img.B);
    // The shift is carried from column to column, computed in double and rounded back to float
    // each time, so rounding errors add up as they do in float code.
    shift = static_cast<float>(double{shift} - s);
  }
  // For 10° on 40 x 20: trunc(3.47 + 39.39 + 0.5) + 1 = 44.
  const int32_t W3 =
      static_cast<int32_t>(std::trunc(H * std::fabs(double{s}) + W * double{c} + 0.5)) + 1;
  RefImage out = RefCanvas(W3, H2, img.B, color);
  // Starting offset of the last horizontal shear, with one formula for each sign of s; t is then
  // added once per row.
  shift = s >= 0 ? static_cast<float>((W - 1) * double{s} * -double{t})
                 : static_cast<float>(((W - 1) * -double{s} + (1 - H2)) * t);
  for (int32_t i = 0; i < H2; ++i) {
    const int32_t off = static_cast<int32_t>(std::floor(shift));
    for (int32_t x = 0; x < W1; ++x)
      if (x + off >= 0 && x + off < W3) std::memcpy(out.At(x + off, i), Bc.At(x, i), img.B);
    shift = static_cast<float>(double{shift} + t);
  }
  return out;
}

RefImage RefRotate(RefImage img, float a, uint32_t color) {
  while (a >= 360) a = static_cast<float>(a - 360.0);
  while (a < 0) a = static_cast<float>(a + 360.0);
  // Each subtraction is done in double and rounded to float. A tiny negative angle such as -1e-9
  // becomes 359.999999999, which rounds to 360.0f, so 360 is tested as well as 0.
  if (a == 0 || std::fabs(a) == 360) return img;
  // Angles in (45, 135] take the 90 turn, (135, 225] the 180 and (225, 315] the 270, leaving a
  // remainder in (-45, 45]. Angles in [0, 45] and (315, 360) are sheared directly, so 316 shears
  // by 316, while 46 turns by 90 and then shears by -44.
  for (int turn : {90, 180, 270})
    if (a > turn - 45 && a <= turn + 45) {
      img = RefQuarter(img, turn);
      a = static_cast<float>(a - turn);
      break;
    }
  return a != 0 ? RefShears(img, a, color) : img;
}

// A test image of the given format with varied bytes, and its reference.
RefImage MakePattern(imaging::TImageData& image, int32_t w, int32_t h, TImageFormat format,
                     uint32_t seed) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(NewImageData(w, h, format, image));
  std::mt19937 rng(seed);
  // Random bytes over the whole pixel buffer; the palette is left as NewImageData made it, and
  // only bytes are compared later.
  for (int32_t k = 0; k < image.Size; ++k) image.Bits()[k] = static_cast<uint8_t>(rng());
  RefImage ref{w, h, GetFormatInfo(format)->BytesPerPixel, {}};
  ref.Px.assign(image.Bits(), image.Bits() + image.Size);
  return ref;
}

// Stops at the first size mismatch so that memcmp never reads past either buffer.
void ExpectSame(const TImageData& image, const RefImage& want, TImageFormat format) {
  ASSERT_EQ(image.Width, want.W);
  ASSERT_EQ(image.Height, want.H);
  EXPECT_EQ(image.Format, format);
  ASSERT_EQ(image.Size, static_cast<int32_t>(want.Px.size()));
  EXPECT_EQ(std::memcmp(image.Bits(), want.Px.data(), want.Px.size()), 0);
}

TEST(RotateByAngleTest, FullTurnsLeaveTheImageAlone) {
  // -1e-9 normalises to 360 in float, so it counts as a whole turn here.
  for (float angle : {0.0f, 360.0f, -360.0f, 720.0f, -1e-9f}) {
    imaging::TImageData image;
    const RefImage before = MakePattern(image, 40, 20, fmtR8G8B8, 1);
    const uint8_t* bits = image.Bits();
    EXPECT_TRUE(RotateByAngle(image, angle, 0));
    ExpectSame(image, before, fmtR8G8B8);
    // The same buffer pointer shows that no new canvas was allocated.
    EXPECT_EQ(image.Bits(), bits) << angle;
  }
}

TEST(RotateByAngleTest, QuarterTurnsMovePixelsExactly) {
  imaging::TImageData image;
  MakePattern(image, 40, 20, fmtA8R8G8B8, 2);
  const uint32_t* in = reinterpret_cast<const uint32_t*>(image.Bits());
  // In row-major 40 x 20, index 39 is the top-right pixel, 19 × 40 starts the last row and 19 × 40
  // + 39 is the bottom-right.
  const uint32_t topRight = in[39], bottomLeft = in[19 * 40];
  const uint32_t bottomRight = in[19 * 40 + 39];
  const struct {
    float Angle;
    int32_t W, H;
    uint32_t TopLeft;
  } cases[] = {{90, 20, 40, topRight},    {180, 40, 20, bottomRight}, {270, 20, 40, bottomLeft},
               {-90, 20, 40, bottomLeft}, {450, 20, 40, topRight},    {-180, 40, 20, bottomRight}};
  // 450 is a full turn plus 90, -90 normalises to 270 and -180 to 180. A 90 turn brings the
  // top-right pixel to the top-left.
  for (const auto& c : cases) {
    imaging::TImageData turned;
    ASSERT_TRUE(CopyImageData(image, turned));
    ASSERT_TRUE(RotateByAngle(turned, c.Angle, 0xFFFFFF));
    EXPECT_EQ(turned.Width, c.W) << c.Angle;
    EXPECT_EQ(turned.Height, c.H) << c.Angle;
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(turned.Bits())[0], c.TopLeft) << c.Angle;
  }
  // 180 twice is the identity; 90 then 270 too.
  imaging::TImageData twice;
  ASSERT_TRUE(CopyImageData(image, twice));
  // Return values are not checked here; the memcmp alone shows that 90 then 270 restored every
  // byte.
  RotateByAngle(twice, 90, 0);
  RotateByAngle(twice, 270, 0);
  EXPECT_EQ(std::memcmp(twice.Bits(), image.Bits(), image.Size), 0);
}

// Quarter turns work on every whole-byte format as it is, palette kept.
TEST(RotateByAngleTest, QuarterTurnsKeepFormatAndPalette) {
  const TImageFormat formats[] = {fmtGray8,        fmtA8Gray8,       fmtR8G8B8, fmtA8R8G8B8,
                                  fmtA16R16G16B16, fmtA32R32G32B32F, fmtIndex8, fmtR5G6B5};
  for (TImageFormat format : formats)
    for (float angle : {90.0f, 180.0f, 270.0f}) {
      imaging::TImageData image;
      RefImage ref = MakePattern(image, 7, 5, format, 3);
      // The palette is copied before the turn and compared entry by entry after it, so a quarter
      // turn must keep the palette.
      const int32_t entries = GetFormatInfo(format)->PaletteEntries;
      const std::vector<TColor32Rec> palette(image.Palette(), image.Palette() + entries);
      ASSERT_TRUE(RotateByAngle(image, angle, 0));
      // angle is exactly 90, 180 or 270 here, so it maps straight onto RefQuarter's turn.
      ExpectSame(image, RefQuarter(ref, static_cast<int>(angle)), format);
      for (int32_t i = 0; i < entries; ++i) EXPECT_EQ(image.Palette()[i].Color, palette[i].Color);
    }
}

TEST(RotateByAngleTest, GoldenSevenPointThreeDegrees) {
  // 13 x 9 grey pixels 1..117; background white (255).
  imaging::TImageData image;
  ASSERT_TRUE(NewImageData(13, 9, fmtGray8, image));
  RefImage ref{13, 9, 1, {}};
  // Each value k + 1 marks its source pixel: after rotation, (v - 1) % 13 and (v - 1) / 13 recover
  // where it came from. No value reaches the 255 background.
  for (int k = 0; k < 117; ++k) ref.Px.push_back(image.Bits()[k] = static_cast<uint8_t>(k + 1));
  ASSERT_TRUE(RotateByAngle(image, 7.3f, 0xFFFFFF));
  const RefImage want = RefShears(ref, 7.3f, 0xFFFFFF);
  // Canvas sizes: W1 = trunc(13 + 9 tan 3.65 + .5) = 14, H2 = trunc(13 sin + 9 cos + .5) + 1 =
  // 12, W3 = trunc(9 sin + 13 cos + .5) + 1 = 15.
  EXPECT_EQ(want.W, 15);
  EXPECT_EQ(want.H, 12);
  ExpectSame(image, want, fmtGray8);
  // Independently of the shear formulas: the pixels keep the shape of a
  // true counter-clockwise turn (each within a pixel of it once the mean
  // displacement is taken out), and only the top-left pixel falls outside.
  const double rad = 7.3 * std::numbers::pi / 180;
  std::vector<std::array<double, 2>> offsets;
  for (int32_t y = 0; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width; ++x) {
      const int v = image.Bits()[y * image.Width + x];
      if (v == 255) continue;
      const double sx = (v - 1) % 13, sy = (v - 1) / 13;
      // Offset from a counter-clockwise turn of (sx, sy) about the origin; the mean below removes
      // the shift that comes from where the canvas sits.
      offsets.push_back({x - (sx * std::cos(rad) + sy * std::sin(rad)),
                         y - (-sx * std::sin(rad) + sy * std::cos(rad))});
    }
  const int landed = static_cast<int>(offsets.size());
  double mx = 0, my = 0;
  for (const auto& o : offsets) mx += o[0] / landed, my += o[1] / landed;
  for (const auto& o : offsets) EXPECT_LE(std::hypot(o[0] - mx, o[1] - my), 1.0);
  EXPECT_EQ(landed, 116);
  EXPECT_EQ(std::count(image.Bits(), image.Bits() + image.Size, 1), 0);
}

// One differential case; Color is the background as 0x00BBGGRR.
struct ShearCase {
  float Angle;
  int32_t W, H;
  TImageFormat Format;
  uint32_t Color;
};

void PrintTo(const ShearCase& c, std::ostream* os) {
  *os << PixelFormatName(c.Format) << " " << c.W << "x" << c.H << " by " << c.Angle;
}

class ShearDifferential : public ::testing::TestWithParam<ShearCase> {};

// The same pattern bytes (seed 17) go through both RotateByAngle and the reference, which must
// agree byte for byte, canvas size included.
TEST_P(ShearDifferential, MatchesPerPixelReference) {
  const ShearCase& c = GetParam();
  imaging::TImageData image;
  const RefImage ref = MakePattern(image, c.W, c.H, c.Format, 17);
  ASSERT_TRUE(RotateByAngle(image, c.Angle, c.Color));
  ExpectSame(image, RefRotate(ref, c.Angle, c.Color), c.Format);
}

// clang-format off
const ShearCase ShearCases[] = {
  {10, 40, 20, fmtGray8, 0xFFFFFF},     {-10, 40, 20, fmtGray8, 0x0000FF},
  {350, 40, 20, fmtR8G8B8, 0x336699},   {46, 40, 20, fmtA8R8G8B8, 0x00FF00},
  {316, 40, 20, fmtX8R8G8B8, 0},        {44.9f, 33, 17, fmtA8Gray8, 0x123456},
  {45, 17, 33, fmtGray16, 0xABCDEF},    {0.1f, 300, 7, fmtGray32, 0x010203},
  {-0.05f, 7, 300, fmtA16Gray16, 0xFF}, {134, 21, 13, fmtGray8, 0},
  {226, 13, 21, fmtR8G8B8, 0xFFFFFF},   {-89.9f, 9, 9, fmtA8R8G8B8, 0x808080},
  {3.7f, 1, 1, fmtGray8, 0xFFFFFF},     {7.3f, 1, 25, fmtR8G8B8, 0x0000FF},
  {-7.3f, 25, 1, fmtGray8, 0xFF0000},   {30, 64, 48, fmtA8R8G8B8, 0x00FF00},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Angles, ShearDifferential, ::testing::ValuesIn(ShearCases));

TEST(RotateByAngleTest, RandomAnglesAndSizesMatchReference) {
  std::mt19937 rng(4242);
  const TImageFormat formats[] = {fmtGray8, fmtA8Gray8, fmtR8G8B8, fmtA8R8G8B8};
  for (int round = 0; round < 60; ++round) {
    // Angles in [-400, 400) cover negatives and more than a full turn; sizes from 1 to 50 include
    // single rows and columns.
    const float angle = static_cast<float>(std::uniform_real_distribution<double>(-400, 400)(rng));
    const int32_t w = 1 + rng() % 50, h = 1 + rng() % 50;
    const TImageFormat format = formats[rng() % 4];
    imaging::TImageData image;
    const RefImage ref = MakePattern(image, w, h, format, rng());
    ASSERT_TRUE(RotateByAngle(image, angle, 0x445566));
    ExpectSame(image, RefRotate(ref, angle, 0x445566), format);
    // Reports the angle and size that broke, then stops the loop so later rounds do not pile on.
    if (HasFailure()) FAIL() << "angle " << angle << " size " << w << "x" << h;
  }
}

TEST(RotateByAngleTest, TenDegreesOnFortyByTwentyGrowsToFortyFourByTwentyEight) {
  imaging::TImageData image;
  MakePattern(image, 40, 20, fmtGray8, 5);
  ASSERT_TRUE(RotateByAngle(image, 10, 0x0000FF));  // pure red -> grey 76
  // From the canvas formulas: W1 = trunc(40 + 20 tan 5° + 0.5) = 42, H2 = trunc(40 sin 10° + 20
  // cos 10° + 0.5) + 1 = 28, and W3 = trunc(20 sin 10° + 40 cos 10° + 0.5) + 1 = 44.
  EXPECT_EQ(image.Width, 44);
  EXPECT_EQ(image.Height, 28);
  const uint8_t* p = image.Bits();
  // All four corners lie outside the rotated page, so they hold the background.
  for (int32_t k : {0, 43, 27 * 44, 27 * 44 + 43}) EXPECT_EQ(p[k], 76) << k;
}

TEST(RotateByAngleTest, BackgroundByFormat) {
  const struct {
    TImageFormat Format;
    uint32_t Color;
    std::vector<uint8_t> Corner;
  } cases[] = {
      {fmtGray8, 0xFFFFFF, {255}},
      {fmtGray8, 0x0000FF, {76}},
      {fmtR8G8B8, 0x336699, {0x33, 0x66, 0x99}},
      {fmtA8R8G8B8, 0x336699, {0x33, 0x66, 0x99, 255}},
      {fmtGray16, 0x336699, {0x33, 0x66}},
  };
  for (const auto& c : cases) {
    imaging::TImageData image;
    MakePattern(image, 30, 30, c.Format, 9);
    ASSERT_TRUE(RotateByAngle(image, 20, c.Color));
    // After a 20° turn the first pixel is background. 0x336699 appears in B, G, R order on colour
    // formats and as {0x33, 0x66} on Gray16.
    EXPECT_EQ(std::vector<uint8_t>(image.Bits(), image.Bits() + c.Corner.size()), c.Corner)
        << PixelFormatName(c.Format);
  }
}

TEST(RotateByAngleTest, InvalidImageOrAngleIsRefusedUntouched) {
  TImageData empty;
  EXPECT_FALSE(RotateByAngle(empty, 10, 0));
  EXPECT_EQ(empty.Bits(), nullptr);
  imaging::TImageData image;
  const RefImage before = MakePattern(image, 6, 4, fmtGray8, 11);
  // A Size one short of the pixel data must be refused; it is restored before the angle checks.
  image.Size -= 1;
  EXPECT_FALSE(RotateByAngle(image, 10, 0));
  image.Size += 1;
  // NaN and infinite angles have no remainder modulo 360, so they must be refused with the image
  // unchanged.
  for (float angle : {NAN, INFINITY, -INFINITY}) {
    EXPECT_FALSE(RotateByAngle(image, angle, 0));
    ExpectSame(image, before, fmtGray8);
  }
}

TEST(RotateByAngleTest, HugeAnglesEndWithoutLooping) {
  // 3.6e10 is a whole number of turns; the remainder of 1e10 is 280.
  imaging::TImageData image;
  const RefImage ref = MakePattern(image, 9, 5, fmtGray8, 12);
  ASSERT_TRUE(RotateByAngle(image, 3.6e10f, 0));
  // At 3.6e10 the spacing between floats is 4096, so subtracting 360 rounds back to the same value
  // and the reference's loop would never end. std::fmod supplies the expected remainder instead.
  ExpectSame(image, RefRotate(ref, std::fmod(3.6e10f, 360.0f), 0), fmtGray8);
  // No reference is run near the float maximum; these calls only have to return and leave a valid
  // image.
  ASSERT_TRUE(RotateByAngle(image, 3.4e38f, 0));
  ASSERT_TRUE(RotateByAngle(image, -3.4e38f, 0));
  EXPECT_TRUE(IsImageValid(image));
}

#ifdef _WIN32
TEST(RotateByAngleDeathTest, FailedCanvasIsReportedWithImageAndAngle) {
  GTEST_SKIP() << "caps the memory with setrlimit, which Windows does not have";
}
#elif !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Data segment in use, from /proc/self/status (kB).
long DataSegmentBytes() {
  // /proc/self/status gives VmData in kB; -1 means the line was not found.
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmData:") {
      status >> value;
      return value * 1024;
    }
    // Skips the rest of any line that is not VmData.
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

// Rotates a new 1500 x 1000 grey image with memory capped just above what
// is in use, and exits 3 with the error's text on stderr.
void RotateWithMemoryCapped(float angle) {
  TImageData image;
  NewImageData(1500, 1000, fmtGray8, image);
  // Caps the data segment 256 KiB above current use. The 1500 x 1000 image already exists, so only
  // new canvases can fail.
  const rlim_t cap = static_cast<rlim_t>(DataSegmentBytes() + (256 << 10));
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_DATA, &limit);
  try {
    // Runs in the death-test child. Exit code 3 with the message on stderr shows an EImagingError
    // was thrown, and exit code 0 means the rotation did not throw.
    RotateByAngle(image, angle, 0);
  } catch (const EImagingError& e) {
    std::fputs(e.what(), stderr);
    std::exit(3);
  }
  std::exit(0);
}

TEST(RotateByAngleDeathTest, FailedCanvasIsReportedWithImageAndAngle) {
  // The quarter turn's canvas cannot be had; the message names the image as
  // it stood and the normalised angle, with the locale's separators.
  testing_support::ScopedLocaleEnv locale("de_DE.UTF-8");
  // Skipped when the locale is missing, since the message's separators would differ.
  if (GetNumberSeparators().Decimal != ",") GTEST_SKIP() << testing_support::NoCommaLocale;
  // 1234.5 - 3 × 360 = 154.5, printed as 154,50. The 1,500,000 image bytes are 1464.8 KiB, printed
  // as 1.464 with a dot grouping the thousands.
  EXPECT_EXIT(RotateWithMemoryCapped(1234.5f), ::testing::ExitedWithCode(3),
              "Error while rotating image Image @.* info: Width = 1500px, Height = 1000px, "
              "Format = Gray8, Size = 1\\.464 KiB, .* by 154,50 degrees Exception Message: "
              "Error while creating image data");
}
#endif

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

// Formats the shears do not take go through fmtA8R8G8B8 and come back.
TEST(RotateByAngleConversionTest, OtherFormatsAreShearedAsA8R8G8B8) {
  // Each format's expectation is built by converting to A8R8G8B8, rotating with the reference and
  // converting back, and RotateByAngle must match that round trip byte for byte.
  const TImageFormat formats[] = {fmtR16G16B16, fmtA16B16G16R16, fmtR5G6B5, fmtA32R32G32B32F,
                                  fmtR3G3B2};
  for (TImageFormat format : formats) {
    imaging::TImageData image;
    MakePattern(image, 23, 17, fmtA8R8G8B8, 31);
    ASSERT_TRUE(ConvertImageFormat(image, format));
    imaging::TImageData expected;
    ASSERT_TRUE(CopyImageData(image, expected));
    ASSERT_TRUE(ConvertImageFormat(expected, fmtA8R8G8B8));
    RefImage ref{23, 17, 4, {}};
    ref.Px.assign(expected.Bits(), expected.Bits() + expected.Size);
    const RefImage turned = RefRotate(ref, 12.5f, 0x2040C0);
    // expected is reused: NewImageData gives it the rotated canvas size, the reference bytes are
    // copied in, and it is then converted back to the test format.
    ASSERT_TRUE(NewImageData(turned.W, turned.H, fmtA8R8G8B8, expected));
    std::memcpy(expected.Bits(), turned.Px.data(), turned.Px.size());
    ASSERT_TRUE(ConvertImageFormat(expected, format));

    ASSERT_TRUE(RotateByAngle(image, 12.5f, 0x2040C0));
    EXPECT_EQ(image.Format, format) << PixelFormatName(format);
    ASSERT_EQ(image.Size, expected.Size) << PixelFormatName(format);
    EXPECT_EQ(std::memcmp(image.Bits(), expected.Bits(), image.Size), 0) << PixelFormatName(format);
  }
}

TEST(RotateByAngleConversionTest, PalettedAndBlockImagesKeepTheirFormat) {
  // Index8, DXT1 and Binary must come back in their own format; only validity and the canvas
  // growth are checked for them.
  for (TImageFormat format : {fmtIndex8, fmtDXT1, fmtBinary}) {
    imaging::TImageData image;
    MakePattern(image, 24, 16, fmtA8R8G8B8, 41);
    ASSERT_TRUE(ConvertImageFormat(image, format));
    ASSERT_TRUE(RotateByAngle(image, -8, 0xFFFFFF)) << PixelFormatName(format);
    EXPECT_EQ(image.Format, format) << PixelFormatName(format);
    EXPECT_TRUE(IsImageValid(image));
    // -8° needs a larger bounding box, so both sides must grow.
    EXPECT_GT(image.Width, 24);
    EXPECT_GT(image.Height, 16);
  }
}

}  // namespace
}  // namespace imaging
