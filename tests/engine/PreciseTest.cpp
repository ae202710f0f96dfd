// --precise: the angle refined on the page's own lines lands within a
// hundredth of a degree or two where the tenth-degree vote lands within a
// tenth, and the confidence stays the vote's.
#include <gtest/gtest.h>

#include <cmath>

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

// Angles off the vote's tenth-degree grid, both ways, up to the default maximum.
class PreciseAngle : public ::testing::TestWithParam<double> {};

TEST_P(PreciseAngle, LandsWithinTwoHundredthsWhereTheVoteLandsWithinATenth) {
  const double angle = GetParam();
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
  imaging::TImageData page;
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, layout));
  const TDeskewResult vote = Measure(page, false), fine = Measure(page, true);
  EXPECT_NEAR(vote.Angle, angle, 0.1);
  EXPECT_NEAR(fine.Angle, angle, 0.02);
  EXPECT_EQ(fine.Confidence, vote.Confidence);
  EXPECT_EQ(fine.VotingPixels, vote.VotingPixels);
}

INSTANTIATE_TEST_SUITE_P(Angles, PreciseAngle,
                         ::testing::Values(-7.891, -2.137, 0.463, 3.456, 8.62));

}  // namespace
}  // namespace deskew
