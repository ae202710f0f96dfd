// Turning pages upright when they are also skewed, set in other type or
// faint: up or down is read on the level page, so a page skewed by several
// degrees and turned by any quarter comes out as the upright page does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/Deskew.h"
#include "engine/Orientation.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/QuarterTurn.h"
#include "imaging/core/SmoothRotation.h"
#include "imaging/files/Registry.h"
#include "support/LatinPage.h"
#include "support/SkewedPage.h"

namespace deskew {
namespace {

using imaging::TImageData;

bool SameImage(const TImageData& a, const TImageData& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.Size == b.Size &&
         a.Bits() && b.Bits() && std::memcmp(a.Bits(), b.Bits(), static_cast<size_t>(a.Size)) == 0;
}

TDeskewParams OrientParams() {
  TDeskewParams params;
  params.Orient = true;
  params.MinConfidence = RecommendedMinOrientationConfidence;
  return params;
}

// The synthetic page of the other orientation tests, skewed (white corners,
// as a scanner gives them) and turned.
void SkewedPage(double skew, int32_t turned, TImageData& page) {
  ASSERT_TRUE(testing_support::MakeLatinTextPage(page, 41));
  ASSERT_TRUE(imaging::RotateSmoothly(page, static_cast<float>(skew), 0xFFFFFF));
  ASSERT_TRUE(imaging::TurnQuarter(page, turned));
}

struct SkewCase {
  double skew;
  int32_t turned;
};

void PrintTo(const SkewCase& c, std::ostream* os) {
  *os << c.skew << " degrees, turned " << 90 * c.turned;
}

class SkewedAndTurned : public ::testing::TestWithParam<SkewCase> {};

// The page deskewed with --orient is the upright page deskewed without it,
// to the bit: the turn is found and sure, and the angle is measured on the
// page turned upright (before, +5.5 degrees gave a half turn at 0.125).
TEST_P(SkewedAndTurned, ComesOutAsTheUprightPage) {
  const SkewCase& c = GetParam();
  TImageData upright, turned;
  SkewedPage(c.skew, 0, upright);
  SkewedPage(c.skew, c.turned, turned);
  TDeskewResult expected = DeskewPage(upright, TDeskewParams());
  TDeskewResult found = DeskewPage(turned, OrientParams());
  TImageData a = std::move(expected.Image), b = std::move(found.Image);
  EXPECT_EQ(found.QuarterTurns, (4 - c.turned) % 4);
  EXPECT_GE(found.OrientationConfidence, RecommendedMinOrientationConfidence);
  EXPECT_EQ(found.Oriented, c.turned != 0);
  EXPECT_NEAR(expected.Angle, -c.skew, 0.15);
  EXPECT_EQ(found.Angle, expected.Angle);
  EXPECT_TRUE(SameImage(a, b));
}

const SkewCase SkewCases[] = {
    {5.5, 0}, {5.5, 1}, {5.5, 2},  {5.5, 3}, {-5, 2},  {-7.2, 1},
    {7.7, 2}, {9.5, 3}, {-9.5, 2}, {-9, 0},  {8.5, 1}, {-6.5, 3},
};

INSTANTIATE_TEST_SUITE_P(Skews, SkewedAndTurned, ::testing::ValuesIn(SkewCases));

// A fixture page (1-bit, ink 0) made grey with the given ink and paper
// levels, blurred by a 3 x 3 box when asked, as a faint photocopy is, and
// at half the resolution (means of 2 x 2 pixels) when asked.
void TypesetPage(const char* name, int32_t ink, int32_t paper, bool blur, bool half,
                 TImageData& page) {
  imaging::InitImageFiles();
  const std::string path = std::string(VARN_SOURCE_DIR) + "/tests/engine/fixtures/" + name;
  ASSERT_TRUE(imaging::LoadImageFile(path, page)) << path;
  ASSERT_TRUE(imaging::ConvertImageFormat(page, imaging::fmtGray8));
  uint8_t* bits = page.Bits();
  for (int64_t k = 0; k < page.Size; ++k)
    bits[k] = static_cast<uint8_t>(bits[k] < 128 ? ink : paper);
  if (!blur) return;
  TImageData copy;
  ASSERT_TRUE(imaging::CopyImageData(page, copy));
  const int32_t w = page.Width, h = page.Height;
  for (int32_t y = 1; y + 1 < h; ++y)
    for (int32_t x = 1; x + 1 < w; ++x) {
      int32_t sum = 0;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) sum += copy.Bits()[(y + dy) * w + x + dx];
      bits[y * w + x] = static_cast<uint8_t>(sum / 9);
    }
  if (!half) return;
  TImageData small;
  ASSERT_TRUE(imaging::NewImageData(w / 2, h / 2, imaging::fmtGray8, small));
  for (int32_t y = 0; y < h / 2; ++y)
    for (int32_t x = 0; x < w / 2; ++x) {
      const uint8_t* p = bits + (2 * y) * w + 2 * x;
      small.Bits()[y * (w / 2) + x] = static_cast<uint8_t>((p[0] + p[1] + p[w] + p[w + 1]) / 4);
    }
  page = std::move(small);
}

struct TypeCase {
  const char* name;
  const char* file;
  int32_t ink, paper;
  bool blur, half;
  double skew;
};

void PrintTo(const TypeCase& c, std::ostream* os) {
  *os << c.name;
}

class TypesetPages : public ::testing::TestWithParam<TypeCase> {};

// Blackletter and old-style type with long s, crisp and faint, come out
// upright at every quarter turn.
TEST_P(TypesetPages, ComeOutUprightAtEveryTurn) {
  const TypeCase& c = GetParam();
  for (int32_t turned = 0; turned < 4; ++turned) {
    SCOPED_TRACE("turned " + std::to_string(90 * turned));
    TImageData page;
    TypesetPage(c.file, c.ink, c.paper, c.blur, c.half, page);
    if (c.skew != 0) {
      ASSERT_TRUE(imaging::RotateSmoothly(page, static_cast<float>(c.skew), 0xFFFFFF));
    }
    ASSERT_TRUE(imaging::TurnQuarter(page, turned));
    TDeskewResult result = DeskewPage(page, OrientParams());
    result.Image.Reset();
    EXPECT_EQ(result.QuarterTurns, (4 - turned) % 4);
    EXPECT_GE(result.OrientationConfidence, RecommendedMinOrientationConfidence);
    EXPECT_EQ(result.Oriented, turned != 0);
  }
}

const TypeCase TypeCases[] = {
    {"Blackletter", "blackletter.png", 0, 255, false, false, 0},
    {"BlackletterSkewed", "blackletter.png", 0, 255, false, false, 8.5},
    {"BlackletterFaintHalfSkewed", "blackletter.png", 110, 185, true, true, -6},
    {"BlackletterHalfSkewed", "blackletter.png", 0, 255, false, true, 9.5},
    {"OldStyleLongSFaint", "old-style-long-s.png", 120, 190, true, false, 0},
    {"OldStyleLongSFaintHalfSkewed", "old-style-long-s.png", 120, 190, true, true, 7},
    {"OldStyleLongSHalfSkewed", "old-style-long-s.png", 0, 255, false, true, -9},
};

INSTANTIATE_TEST_SUITE_P(Type, TypesetPages, ::testing::ValuesIn(TypeCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

struct BarsCase {
  double slope;
  int32_t wordWidth;
};

void PrintTo(const BarsCase& c, std::ostream* os) {
  *os << "slope " << c.slope << ", words of " << c.wordWidth;
}

class SolidBars : public ::testing::TestWithParam<BarsCase> {};

// Solid bars have lines but no letters reaching out of them: their ragged
// edges used to pass for ascenders (a half turn at 0.58).
TEST_P(SolidBars, AreNeverTurned) {
  testing_support::TSkewedPage layout;
  layout.Slope = GetParam().slope;
  layout.WordWidth = GetParam().wordWidth;
  TImageData page;
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, layout));
  TDeskewResult result = DeskewPage(page, OrientParams());
  result.Image.Reset();
  EXPECT_FALSE(result.Oriented) << 90 * result.QuarterTurns << " at "
                                << result.OrientationConfidence;
}

const BarsCase BarsCases[] = {{0.05, 17}, {-0.03, 17}, {0.02, 13}, {-0.04, 13}, {0, 13}};

INSTANTIATE_TEST_SUITE_P(Pages, SolidBars, ::testing::ValuesIn(BarsCases));

}  // namespace
}  // namespace deskew
