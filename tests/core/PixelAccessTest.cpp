// Single-pixel reads and writes: the four slots of every description, the
// kind rules behind them, half-float coding and ConvertPixelValue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imaging/core/Conversion.h"
#include "imaging/core/PixelAccess.h"
#include "support/ImageFixtures.h"

using namespace imaging;
using testing_support::Rgba;

namespace {

const TImageFormatInfo& Info(TImageFormat f) {
  return *GetFormatInfo(f);
}

// Every entry of AllImageFormats is checked. A plain format must fill all four pixel slots, and a
// special format must leave all four null, so one slot tells the two kinds apart.
TEST(PixelSlots, EveryPlainFormatHasFourAndBlocksNone) {
  for (int i = 0; i < AllImageFormatCount; ++i) {
    const TImageFormatInfo& info = Info(AllImageFormats[i]);
    const bool expected = !info.IsSpecial;
    EXPECT_EQ(info.GetPixel32 != nullptr, expected) << info.Name;
    EXPECT_EQ(info.SetPixel32 != nullptr, expected) << info.Name;
    EXPECT_EQ(info.GetPixelFP != nullptr, expected) << info.Name;
    EXPECT_EQ(info.SetPixelFP != nullptr, expected) << info.Name;
  }
}

// One read case: the raw pixel bytes of `format` and the colour GetPixel32 must return. `name`
// becomes the test name through the suite's name lambda.
struct Get32Case {
  const char* name;
  TImageFormat format;
  std::vector<uint8_t> pixel;
  TColor32Rec expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Get32Case& c, std::ostream* os) {
  *os << c.name;
}

class GetPixel32Rules : public ::testing::TestWithParam<Get32Case> {};

// Reading the cases: bytes are stored low first, so R5G6B5's {0xFF, 0xFF} is all ones and a full
// 5-bit channel reads as 254, not 255. A1R5G5B5's {0x00, 0x80} is the word 0x8000, only the alpha
// bit, which reads as alpha 254. Gray32 takes its grey from the high word 0x4000, giving 63.
// R16F's {0x00, 0x3C} is the half 0x3C00 = 1.0, which reads as red 255.
TEST_P(GetPixel32Rules, ReadsTheStatedColour) {
  const Get32Case& c = GetParam();
  // Only entry 3 is set, and its alpha is 40, so the Index8 case shows that the entry's alpha
  // comes through rather than an opaque 255.
  TColor32Rec palette[256] = {};
  palette[3] = Rgba(30, 20, 10, 40);
  const TImageFormatInfo& info = Info(c.format);
  const TColor32Rec got = info.GetPixel32(c.pixel.data(), &info, palette);
  // Compares the packed Color word so all four channels are checked at once; the hex print shows
  // which channel differs.
  EXPECT_EQ(got.Color, c.expected.Color)
      << std::hex << got.Color << " expected " << c.expected.Color;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, GetPixel32Rules, ::testing::Values(
    Get32Case{"IndexEntryWithAlpha", fmtIndex8, {3}, Rgba(30, 20, 10, 40)},
    Get32Case{"Gray8", fmtGray8, {77}, Rgba(77, 77, 77, 255)},
    Get32Case{"A8Gray8", fmtA8Gray8, {200, 17}, Rgba(200, 200, 200, 17)},
    Get32Case{"R5G6B5White", fmtR5G6B5, {0xFF, 0xFF}, Rgba(254, 254, 254, 255)},
    Get32Case{"A1R5G5B5AlphaBit", fmtA1R5G5B5, {0x00, 0x80}, Rgba(0, 0, 0, 254)},
    Get32Case{"X5R1G1B1", fmtX5R1G1B1, {0x05}, Rgba(254, 0, 254, 255)},
    Get32Case{"XrgbIgnoresFourthByte", fmtX8R8G8B8, {1, 2, 3, 4}, Rgba(3, 2, 1, 255)},
    Get32Case{"Rgb", fmtR8G8B8, {1, 2, 3}, Rgba(3, 2, 1, 255)},
    Get32Case{"Argb", fmtA8R8G8B8, {1, 2, 3, 4}, Rgba(3, 2, 1, 4)},
    Get32Case{"Gray16", fmtGray16, {0xFF, 0x80}, Rgba(128, 128, 128, 255)},
    Get32Case{"Gray32HighWord", fmtGray32, {0xFF, 0xFF, 0x00, 0x40}, Rgba(63, 63, 63, 255)},
    Get32Case{"Gray64TopWord", fmtGray64, {9, 9, 9, 9, 9, 9, 0x00, 0xFF}, Rgba(254, 254, 254, 255)},
    Get32Case{"A16Gray16", fmtA16Gray16, {0xFF, 0xFF, 0x00, 0x80}, Rgba(255, 255, 255, 127)},
    Get32Case{"SwappedWords", fmtB16G16R16, {0xFF, 0xFF, 0, 0, 0, 0}, Rgba(255, 0, 0, 255)},
    Get32Case{"HalfOneRed", fmtR16F, {0x00, 0x3C}, Rgba(255, 0, 0, 255)}),
    [](const auto& tc) { return std::string(tc.param.name); });
// clang-format on

struct Set32Case {
  const char* name;
  TImageFormat format;
  TColor32Rec color;
  // Expected bytes after the write; the size of this vector also sets the size of the test buffer.
  std::vector<uint8_t> expected;
};

void PrintTo(const Set32Case& c, std::ostream* os) {
  *os << c.name;
}

class SetPixel32Rules : public ::testing::TestWithParam<Set32Case> {};

// Grey writes weight the channels so that pure blue gives 29, pure red 76 and pure green 150.
// Gray16 writes the 8-bit grey widened by 257 (76 × 257 = 0x4C4C). Packed formats keep the top
// bits of each channel, so (0x10, 0x20, 0x30, alpha 0xF0) packs to the word 0xF123.
TEST_P(SetPixel32Rules, WritesTheStatedBytes) {
  const Set32Case& c = GetParam();
  const TImageFormatInfo& info = Info(c.format);
  TColor32Rec palette[256];
  // Entry i is the opaque grey (i, i, i), so a nearest-colour search for a near-grey lands on its
  // own level: (100, 101, 99) gives index 100.
  for (int i = 0; i < 256; ++i) palette[i] = Rgba(i, i, i, 255);
  palette[9] = palette[10] = Rgba(1, 2, 3, 4);  // two equal entries: the first wins
  // Pre-filled with 0xEE so that a byte the write leaves alone stays visible, as the Xrgb case's
  // fourth byte does.
  std::vector<uint8_t> pixel(c.expected.size(), 0xEE);
  info.SetPixel32(pixel.data(), &info, palette, c.color);
  EXPECT_EQ(pixel, c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, SetPixel32Rules, ::testing::Values(
    Set32Case{"BlueToGray8", fmtGray8, Rgba(0, 0, 255, 255), {29}},
    Set32Case{"RedToGray8", fmtGray8, Rgba(255, 0, 0, 255), {76}},
    Set32Case{"A8Gray8KeepsAlpha", fmtA8Gray8, Rgba(0, 255, 0, 33), {150, 33}},
    Set32Case{"RgbOnly", fmtR8G8B8, Rgba(3, 2, 1, 0), {1, 2, 3}},
    Set32Case{"XrgbLeavesFourthByte", fmtX8R8G8B8, Rgba(3, 2, 1, 0), {1, 2, 3, 0xEE}},
    Set32Case{"Argb", fmtA8R8G8B8, Rgba(3, 2, 1, 9), {1, 2, 3, 9}},
    Set32Case{"NearestIndexFirstOnTies", fmtIndex8, Rgba(1, 2, 3, 4), {9}},
    Set32Case{"NearestIndexByDistance", fmtIndex8, Rgba(100, 101, 99, 255), {100}},
    Set32Case{"Gray16", fmtGray16, Rgba(255, 0, 0, 255), {0x4C, 0x4C}},
    Set32Case{"R5G6B5", fmtR5G6B5, Rgba(255, 0, 255, 0), {0x1F, 0xF8}},
    Set32Case{"A4R4G4B4", fmtA4R4G4B4, Rgba(0x10, 0x20, 0x30, 0xF0), {0x23, 0xF1}},
    Set32Case{"HalfFloatRed", fmtR16F, Rgba(255, 0, 0, 255), {0x00, 0x3C}}),
    [](const auto& tc) { return std::string(tc.param.name); });
// clang-format on

TEST(PixelFP, ReadsOfTheFamilies) {
  // Bytes are in B, G, R, A order, so this is B 0, G 51, R 255, A 255.
  const uint8_t argb[4] = {0, 51, 255, 255};
  const TImageFormatInfo& direct = Info(fmtA8R8G8B8);
  TColorFPRec f = direct.GetPixelFP(argb, &direct, nullptr);
  EXPECT_EQ(f.B, 0.0f);
  // Exact float equality pins the arithmetic. This family multiplies by the float reciprocal of
  // 255, while the A8Gray8 checks below expect a division by 255, and the two can differ in the
  // last bit.
  EXPECT_EQ(f.G, 51 * (1.0f / 255.0f));
  EXPECT_EQ(f.R, 255 * (1.0f / 255.0f));

  const uint8_t grey[2] = {51, 102};
  const TImageFormatInfo& a8gray = Info(fmtA8Gray8);
  f = a8gray.GetPixelFP(grey, &a8gray, nullptr);
  // The grey byte comes back in R and the second byte as alpha.
  EXPECT_EQ(f.R, 51 / 255.0f);
  EXPECT_EQ(f.A, 102 / 255.0f);

  // A binary16 infinity stays infinite; the missing channels are 0 and 1.
  const uint8_t inf[2] = {0x00, 0x7C};
  // {0x00, 0x7C} is the half 0x7C00, positive infinity; R16F carries only a red channel.
  const TImageFormatInfo& r16f = Info(fmtR16F);
  f = r16f.GetPixelFP(inf, &r16f, nullptr);
  EXPECT_TRUE(std::isinf(f.R));
  EXPECT_EQ(f.B, 0.0f);
  EXPECT_EQ(f.G, 0.0f);
  EXPECT_EQ(f.A, 1.0f);
}

TEST(PixelFP, WritesRoundAndClamp) {
  TColorFPRec c;
  c.B = 0.25f;  // 63.75 -> 64
  c.G = 0.5f;   // 127.5 -> 128
  c.R = 7.0f;   // clamped
  c.A = -1.0f;  // clamped
  uint8_t argb[4];
  const TImageFormatInfo& direct = Info(fmtA8R8G8B8);
  direct.SetPixelFP(argb, &direct, nullptr, c);
  EXPECT_EQ(argb[0], 64);
  EXPECT_EQ(argb[1], 128);
  EXPECT_EQ(argb[2], 255);
  EXPECT_EQ(argb[3], 0);

  TColorFPRec red{};
  red.R = 1.0f;
  red.A = 1.0f;
  uint8_t grey = 0;
  const TImageFormatInfo& gray8 = Info(fmtGray8);
  gray8.SetPixelFP(&grey, &gray8, nullptr, red);
  // 0.299 × 255 ≈ 76.2, so opaque red becomes grey 76 through the float path too.
  EXPECT_EQ(grey, 76);
  uint8_t words[2];
  const TImageFormatInfo& gray16 = Info(fmtGray16);
  // The 16-bit write scales the weight by 65535 directly, giving 19595 rather than the 76 × 257 =
  // 19532 written by the 32-bit slot.
  gray16.SetPixelFP(words, &gray16, nullptr, red);
  EXPECT_EQ(words[0] | (words[1] << 8), 19595);  // Round(0.29899999499320984 * 65535)
}

// One exact pair: a half bit pattern and the float it stands for, tested in both directions.
struct HalfCase {
  uint16_t half;
  float value;
};

void PrintTo(const HalfCase& c, std::ostream* os) {
  *os << "half " << c.half << " = " << c.value;
}

class HalfFloats : public ::testing::TestWithParam<HalfCase> {};

TEST_P(HalfFloats, WidenAndNarrowExactly) {
  const HalfCase& c = GetParam();
  const float wide = HalfToFloat(c.half);
  // Compares bytes rather than values, because -0.0 and +0.0 compare equal as floats but must
  // match in sign here.
  EXPECT_EQ(std::memcmp(&wide, &c.value, 4), 0) << wide << " vs " << c.value;
  EXPECT_EQ(FloatToHalf(c.value), c.half);
}

// Covers signed zeros, the largest finite half 65504, the smallest and largest subnormals 2^-24
// and 1023 × 2^-24, the smallest normal 2^-14 and both infinities.
INSTANTIATE_TEST_SUITE_P(
    Exact, HalfFloats,
    ::testing::Values(HalfCase{0x3C00, 1.0f}, HalfCase{0xC000, -2.0f}, HalfCase{0x0000, 0.0f},
                      HalfCase{0x8000, -0.0f}, HalfCase{0x7BFF, 65504.0f},
                      HalfCase{0x0001, std::ldexp(1.0f, -24)},
                      HalfCase{0x03FF, std::ldexp(1023.0f, -24)},
                      HalfCase{0x0400, std::ldexp(1.0f, -14)},
                      HalfCase{0x7C00, std::numeric_limits<float>::infinity()},
                      HalfCase{0xFC00, -std::numeric_limits<float>::infinity()}));

TEST(HalfFloats, NarrowingRoundsHalfUpAndSaturates) {
  struct Case {
    float value;
    uint16_t half;
  };
  // 1 + 2^-11 lies exactly halfway between 1.0 (0x3C00) and 1 + 2^-10 (0x3C01), and round-to-even
  // would pick 0x3C00. 65520 is halfway between 65504 and the next step 65536, so rounding up
  // overflows to infinity. 2047 × 2^-25 is 1023.5 subnormal steps and rounds up to 1024 steps, the
  // smallest normal's pattern.
  for (const Case& c : {
           Case{1.0f + std::ldexp(1.0f, -11), 0x3C01},  // tie rounds up, not to even
           Case{1.0f + std::ldexp(1.0f, -12), 0x3C00},  // below the tie
           Case{65520.0f, 0x7C00},                      // rounds beyond the largest half
           Case{1e10f, 0x7C00}, Case{-1e10f, 0xFC00},   // overflow keeps the sign
           Case{std::ldexp(1.0f, -25), 0x0000},         // below the smallest subnormal
           Case{-std::ldexp(1.0f, -30), 0x8000},        // signed zero
           Case{std::ldexp(3.0f, -25), 0x0002},         // 1.5 subnormal steps, half up
           Case{std::ldexp(2047.0f, -25), 0x0400},      // carries into the smallest normal
       })
    EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
  // A NaN must stay a NaN: all exponent bits set and a mantissa that is not zero, since a zero
  // mantissa would mean infinity.
  const uint16_t nan = FloatToHalf(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nan & 0x7C00, 0x7C00);
  EXPECT_NE(nan & 0x03FF, 0);
  // 0x7E00 is a half NaN with the top mantissa bit set; widening it must keep it a NaN.
  EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
}

// The kind rules behind the slots, where the 16-bit intermediate shows.
TEST(KindRules, GreyRecordsOfTheWideFormats) {
  // Little-endian words: 0x1234 low, 0x5678 high.
  const uint8_t gray32[4] = {0x34, 0x12, 0x78, 0x56};
  TColor16x4Rec rec;
  uint16_t alpha;
  ReadGrayPixel(gray32, Info(fmtGray32), rec, alpha);
  // In the grey record, A holds the grey value taken from Gray32's high word. R keeps the low word
  // so that the write below can restore all four bytes, and a format without alpha reports 65535.
  EXPECT_EQ(rec.A, 0x5678);
  EXPECT_EQ(rec.R, 0x1234);
  EXPECT_EQ(alpha, 65535);
  uint8_t out[4] = {};
  WriteGrayPixel(out, Info(fmtGray32), rec, alpha);
  EXPECT_EQ(std::memcmp(out, gray32, 4), 0);

  const uint8_t a8gray[2] = {200, 17};
  ReadGrayPixel(a8gray, Info(fmtA8Gray8), rec, alpha);
  // 8-bit values widen by 257 so that 255 becomes 65535: 200 gives 51400 and 17 gives 4369.
  EXPECT_EQ(rec.A, 200 * 257);
  EXPECT_EQ(alpha, 17 * 257);
}

TEST(KindRules, PackedChannelsReadTimes256AndWriteTopBits) {
  // The little-endian word 0x001F sets only the low five bits, which form blue's field.
  const uint8_t r5g6b5[2] = {0x1F, 0x00};  // blue only
  TColor16x4Rec c;
  ReadChannelPixel(r5g6b5, Info(fmtR5G6B5), c);
  // A full 5-bit channel becomes 255 × 256 = 65280, not 65535.
  EXPECT_EQ(c.B, 255 * 256);
  EXPECT_EQ(c.G, 0);
  EXPECT_EQ(c.A, 65535);
  const TColor16x4Rec half{0x8000, 0x8000, 0x8000, 0x8000};
  uint8_t out[2];
  WriteChannelPixel(out, Info(fmtX1R5G5B5), half);
  // 0x8000's top five bits are 10000b = 16, placed for R, G and B at shifts 10, 5 and 0.
  EXPECT_EQ(out[0] | (out[1] << 8), (16 << 10) | (16 << 5) | 16);  // X bit stays 0
}

TEST(ConvertPixelValue, GoesThroughFloatingPoint) {
  const uint8_t argb[4] = {255, 0, 0, 255};  // blue
  uint8_t grey = 0;
  // Arguments are the source pixel, the destination pixel, their formats, then the source and
  // destination palettes; both palettes are null here because neither format is paletted.
  ConvertPixelValue(argb, &grey, fmtA8R8G8B8, fmtGray8, nullptr, nullptr);
  EXPECT_EQ(grey, 29);

  TColor32Rec palette[256] = {};
  palette[5] = Rgba(10, 20, 30, 255);
  uint8_t argbOut[4];
  const uint8_t index = 5;
  // Index8 is the source, so its palette goes in the source slot. Index 5 reads as R 10, G 20, B
  // 30, written in B, G, R, A order.
  ConvertPixelValue(&index, argbOut, fmtIndex8, fmtA8R8G8B8, palette, nullptr);
  EXPECT_EQ(argbOut[0], 30);
  EXPECT_EQ(argbOut[1], 20);
  EXPECT_EQ(argbOut[2], 10);
  EXPECT_EQ(argbOut[3], 255);

  uint8_t found = 0;
  const uint8_t colour[4] = {30, 20, 10, 255};
  // Index8 is now the destination, so the palette moves to the last argument. All other entries
  // are zero, so entry 5 is the only exact match.
  ConvertPixelValue(colour, &found, fmtA8R8G8B8, fmtIndex8, nullptr, palette);
  EXPECT_EQ(found, 5);
}

}  // namespace
