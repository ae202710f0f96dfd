// --precise: the angle refined on the page's own lines lands within a
// hundredth of a degree or two where the tenth-degree vote lands within a
// tenth, also where the vote strays further, and the confidence stays the
// vote's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>

#include "engine/Deskew.h"
#include "imaging/core/Conversion.h"
#include "support/SkewedPage.h"

namespace deskew {
namespace {

constexpr double Pi = 3.14159265358979323846;

TDeskewResult Measure(const imaging::TImageData& page, bool precise) {
  imaging::TImageData copy;
  imaging::CopyImageData(page, copy);
  TDeskewParams params;
  params.DetectOnly = true;
  params.Precise = precise;
  return DeskewPage(copy, params);
}

testing_support::TSkewedPage TextPage(double angle) {
  testing_support::TSkewedPage layout;
  layout.Width = 900;
  layout.Height = 700;
  layout.Slope = std::tan(angle * Pi / 180);
  layout.Bars = 22;
  layout.FirstBottom = 110;
  layout.Spacing = 22;
  layout.Thickness = 8;
  layout.Margin = 40;
  layout.WordWidth = 21;
  return layout;
}

// Angles off the vote's tenth-degree grid, both ways, up to the default maximum.
class PreciseAngle : public ::testing::TestWithParam<double> {};

TEST_P(PreciseAngle, LandsWithinTwoHundredthsWhereTheVoteLandsWithinATenth) {
  const double angle = GetParam();
  imaging::TImageData page;
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, TextPage(angle)));
  const TDeskewResult vote = Measure(page, false), fine = Measure(page, true);
  EXPECT_NEAR(vote.Angle, angle, 0.1);
  EXPECT_NEAR(fine.Angle, angle, 0.02);
  EXPECT_EQ(fine.Confidence, vote.Confidence);
  EXPECT_EQ(fine.VotingPixels, vote.VotingPixels);
}

INSTANTIATE_TEST_SUITE_P(Angles, PreciseAngle,
                         ::testing::Values(-7.891, -2.137, 0.463, 3.456, 8.62));

// Long thin rules at another angle than the text fill the vote's strongest
// cells, so its mean of 20 cells lands between the two; the profile of all
// voters is sharpest along the many text lines, which the refinement finds
// up to two degrees away from the vote.
struct TRuledCase {
  double Text, Rules;
  int32_t Bases[4];  // rows of the rules at the left edge, clear of the text
};

void PrintTo(const TRuledCase& c, std::ostream* out) {
  *out << "text at " << c.Text << ", rules at " << c.Rules;
}

class PreciseBesideRules : public ::testing::TestWithParam<TRuledCase> {};

TEST_P(PreciseBesideRules, FindsTheTextWhereTheVoteFollowsTheRules) {
  const TRuledCase c = GetParam();
  imaging::TImageData page;
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, TextPage(c.Text)));
  const double slope = std::tan(c.Rules * Pi / 180);
  for (const int32_t base : c.Bases)
    for (int32_t x = 10; x < page.Width - 10; ++x) {
      const auto y = static_cast<int32_t>(std::floor(base + x * slope));
      if (y >= 0 && y < page.Height) page.Bits()[static_cast<int64_t>(y) * page.Width + x] = 0;
    }
  const TDeskewResult vote = Measure(page, false), fine = Measure(page, true);
  EXPECT_GT(std::fabs(vote.Angle - c.Text), 0.6) << "the vote was meant to stray";
  EXPECT_NEAR(fine.Angle, c.Text, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Rules, PreciseBesideRules,
                         ::testing::Values(TRuledCase{1.237, 2.9, {10, 30, 600, 620}},
                                           TRuledCase{-3.41, -5.2, {85, 95, 640, 660}},
                                           TRuledCase{0.55, -1.1, {40, 60, 620, 640}}));

// Dark paper over 2^24 pixels: the prescribed histogram stops counting the
// paper's level, Otsu's threshold lands above it and every pixel is ink,
// so the vote has no voter; --precise counts exactly and measures the lines.
TEST(PreciseLargePage, CountsThePaperOfALargeDarkPage) {
  testing_support::TSkewedPage layout;
  layout.Width = 4400;
  layout.Height = 4300;
  layout.Slope = std::tan(1.234 * Pi / 180);
  layout.Bars = 38;
  layout.FirstBottom = 120;
  layout.Spacing = 100;
  layout.Thickness = 10;
  layout.Margin = 100;
  layout.WordWidth = 60;
  imaging::TImageData page;
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, layout));
  for (int64_t k = 0; k < page.Size; ++k)
    page.Bits()[k] = static_cast<uint8_t>(40 + page.Bits()[k] * 140 / 255);
  const TDeskewResult vote = Measure(page, false), fine = Measure(page, true);
  EXPECT_EQ(vote.VotingPixels, 0);
  EXPECT_GT(fine.VotingPixels, 0);
  EXPECT_NEAR(fine.Angle, 1.234, 0.02);
}

}  // namespace
}  // namespace deskew
