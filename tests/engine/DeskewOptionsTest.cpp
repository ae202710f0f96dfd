// The page options of one deskew: each one's effect against the plain
// detected rotation of the same page, and the steps the page goes through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Deskew.h"
#include "imaging/core/CenterCrop.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/Rotation.h"
#include "imaging/core/SmoothRotation.h"
#include "support/SkewedPage.h"

namespace deskew {
namespace {

using imaging::TImageData;

// The same background is passed to the reference run, the option run and the expected images, so
// any difference comes only from the option under test.
constexpr uint32_t Background = 0x00FFFFFF;

// Five bars without word gaps on a page a little larger than a thumbnail.
testing_support::TSkewedPage Layout(imaging::TImageFormat format) {
  testing_support::TSkewedPage page;
  page.Width = 150;
  page.Height = 110;
  page.Slope = 0.05;
  page.Bars = 5;
  page.FirstBottom = 12;
  page.Spacing = 16;
  page.Thickness = 6;
  page.Margin = 4;
  page.Ink = 30;
  page.Format = format;
  return page;
}

// Bits() is checked before memcmp, so two images without pixel buffers never compare equal.
bool SameImage(const TImageData& a, const TImageData& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.Size == b.Size &&
         a.Bits() && b.Bits() && std::memcmp(a.Bits(), b.Bits(), a.Size) == 0;
}

// The page rotated as the defaults do it, with its figures.
struct Reference {
  // Holds only the reference's figures; its image is kept separately in plain.
  double Angle = 0, Confidence = 0;
};

// Expect names the image the result must hold. Rotated is the plain shear result and AsLoaded is
// the untouched input. NoImage means no pixel buffer, Cropped is plain cut back to the input size,
// and Smooth is RotateSmoothly of the input.
enum class Expect { Rotated, AsLoaded, NoImage, Cropped, Smooth };

// The steps a page goes through, by what becomes of it.
const std::vector<TDeskewStep> Turned = {TDeskewStep::Preparing, TDeskewStep::ThresholdChosen,
                                         TDeskewStep::Measuring, TDeskewStep::AngleFound,
                                         TDeskewStep::Rotating};
// The page is measured but not turned, so the last step reports LeftAlone instead of Rotating.
const std::vector<TDeskewStep> LeftAlone = {TDeskewStep::Preparing, TDeskewStep::ThresholdChosen,
                                            TDeskewStep::Measuring, TDeskewStep::AngleFound,
                                            TDeskewStep::LeftAlone};
// Detect-only runs stop once the angle is found.
const std::vector<TDeskewStep> Detected = {TDeskewStep::Preparing, TDeskewStep::ThresholdChosen,
                                           TDeskewStep::Measuring, TDeskewStep::AngleFound};
// A given angle skips preparing, thresholding and measuring.
const std::vector<TDeskewStep> TurnedAsGiven = {TDeskewStep::AngleFound, TDeskewStep::Rotating};

// Set receives the reference figures, so a case can place a limit just above or below the measured
// angle or confidence.
struct OptionCase {
  const char* Name;
  imaging::TImageFormat Format;
  std::function<void(TDeskewParams&, const Reference&)> Set;
  TPageAction Action;
  Expect Image;
  std::vector<TDeskewStep> Steps;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.Name;
}

class DeskewOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(DeskewOptionsTest, AgainstThePlainRotation) {
  const OptionCase& c = GetParam();
  TImageData page, loaded, plain;
  const testing_support::TSkewedPage layout = Layout(c.Format);
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, layout));
  // loaded keeps the page as made, for the AsLoaded, Cropped and Smooth comparisons, whatever
  // DeskewPage does with page.
  ASSERT_TRUE(imaging::CopyImageData(page, loaded));

  TDeskewParams params;
  params.BackgroundColor = Background;
  TImageData copy;
  // The reference run works on its own copy, so page is untouched for the option run.
  ASSERT_TRUE(imaging::CopyImageData(page, copy));
  TDeskewResult reference = DeskewPage(copy, params);
  plain = std::move(reference.Image);
  // The reference must find the layout's slope and rotate. Otherwise every case would be compared
  // against a wrong plain result.
  ASSERT_NEAR(reference.Angle, testing_support::SlopeDegrees(layout.Slope), 0.3);
  ASSERT_GT(reference.Confidence, 0.5);
  EXPECT_EQ(reference.Action, TPageAction::Rotate);
  const Reference ref{reference.Angle, reference.Confidence};

  // The option is applied to params after the reference run, so the two runs differ only in what
  // Set changes.
  c.Set(params, ref);
  std::vector<TDeskewEvent> events;
  TDeskewResult result =
      DeskewPage(page, params, [&](const TDeskewEvent& e) { events.push_back(e); });
  EXPECT_EQ(result.Action, c.Action);
  EXPECT_STREQ(PageActionText(result.Action), PageActionText(c.Action));
  // A measured run sees the same page as the reference, so angle and confidence must be exactly
  // equal. A fixed angle replaces the measurement.
  if (c.Action != TPageAction::FixedAngle) {
    EXPECT_EQ(result.Angle, ref.Angle);
    EXPECT_EQ(result.Confidence, ref.Confidence);
  }

  std::vector<TDeskewStep> steps;
  for (const TDeskewEvent& e : events) steps.push_back(e.Step);
  EXPECT_EQ(steps, c.Steps);
  // From the angle on, every step carries the angle and what is done with
  // the page; a fixed angle has measured nothing.
  bool angleFound = false;
  // angleFound latches at the first AngleFound event. Earlier steps are not required to carry the
  // angle.
  for (const TDeskewEvent& e : events) {
    angleFound = angleFound || e.Step == TDeskewStep::AngleFound;
    if (!angleFound) continue;
    EXPECT_EQ(e.Angle, result.Angle);
    EXPECT_EQ(e.Action, result.Action);
    EXPECT_EQ(e.Threshold, result.Threshold);
  }
  // A fixed angle runs no thresholding or voting, so both figures stay zero.
  if (c.Action == TPageAction::FixedAngle) {
    EXPECT_EQ(result.Threshold, 0);
    EXPECT_EQ(result.VotingPixels, 0);
  }

  TImageData expected;
  switch (c.Image) {
    case Expect::Rotated:
      EXPECT_TRUE(SameImage(result.Image, plain));
      break;
    case Expect::AsLoaded:
      EXPECT_FALSE(result.Rotated);
      EXPECT_TRUE(SameImage(result.Image, loaded));
      break;
    case Expect::NoImage:
      EXPECT_EQ(result.Image.Bits(), nullptr);
      break;
    case Expect::Cropped:
      // The expected image is the plain rotation cut around its centre back to the input size,
      // with any uncovered area in Background.
      ASSERT_TRUE(imaging::CopyImageData(plain, expected));
      ASSERT_TRUE(imaging::CropAroundCenter(expected, loaded.Width, loaded.Height, Background));
      EXPECT_EQ(result.Image.Width, loaded.Width);
      EXPECT_EQ(result.Image.Height, loaded.Height);
      EXPECT_TRUE(SameImage(result.Image, expected));
      break;
    case Expect::Smooth:
      // The expected image is rebuilt from the input at the reference angle, narrowed to float as
      // RotateSmoothly takes it.
      ASSERT_TRUE(imaging::CopyImageData(loaded, expected));
      ASSERT_TRUE(imaging::RotateSmoothly(expected, static_cast<float>(ref.Angle), Background));
      EXPECT_TRUE(SameImage(result.Image, expected));
      // The same canvas as the shears, other pixels.
      EXPECT_EQ(result.Image.Width, plain.Width);
      EXPECT_EQ(result.Image.Height, plain.Height);
      // It must differ from the shear result, which shows that the smooth path actually ran.
      EXPECT_FALSE(SameImage(result.Image, plain));
      break;
  }
}

// MinAngle 0.5 degrees above or below the measured size switches between BelowMinAngle and Rotate.
// A MinConfidence equal to the measured confidence still rotates, while 0.01 above it gives
// Unsure. Smooth on the bilevel and palette pages must give the plain shear result.
const OptionCase OptionCases[] = {
    {"Defaults", imaging::fmtGray8, [](TDeskewParams&, const Reference&) {}, TPageAction::Rotate,
     Expect::Rotated, Turned},
    {"FixedAngleAsDetected", imaging::fmtGray8,
     [](TDeskewParams& p, const Reference& r) { p.FixedAngle = r.Angle; }, TPageAction::FixedAngle,
     Expect::Rotated, TurnedAsGiven},
    {"MinAngleAboveTheAngle", imaging::fmtR8G8B8,
     [](TDeskewParams& p, const Reference& r) { p.MinAngle = std::fabs(r.Angle) + 0.5; },
     TPageAction::BelowMinAngle, Expect::AsLoaded, LeftAlone},
    {"MinAngleBelowTheAngle", imaging::fmtGray8,
     [](TDeskewParams& p, const Reference& r) { p.MinAngle = std::fabs(r.Angle) - 0.5; },
     TPageAction::Rotate, Expect::Rotated, Turned},
    {"MinConfidenceAboveTheConfidence", imaging::fmtBinary,
     [](TDeskewParams& p, const Reference& r) { p.MinConfidence = r.Confidence + 0.01; },
     TPageAction::Unsure, Expect::AsLoaded, LeftAlone},
    {"MinConfidenceAtTheConfidence", imaging::fmtGray8,
     [](TDeskewParams& p, const Reference& r) { p.MinConfidence = r.Confidence; },
     TPageAction::Rotate, Expect::Rotated, Turned},
    {"DetectOnly", imaging::fmtGray8,
     [](TDeskewParams& p, const Reference&) { p.DetectOnly = true; }, TPageAction::Rotate,
     Expect::NoImage, Detected},
    {"DetectOnlyUnsure", imaging::fmtGray8,
     [](TDeskewParams& p, const Reference&) {
       p.DetectOnly = true;
       // This minimum lies above the measured confidence, so the page is Unsure. It still yields
       // no image and the same detect-only steps.
       p.MinConfidence = 1.5;
     },
     TPageAction::Unsure, Expect::NoImage, Detected},
    {"DetectOnlyFixedAngle",
     imaging::fmtGray8,
     [](TDeskewParams& p, const Reference& r) {
       p.DetectOnly = true;
       // With both options set, nothing is measured or rotated, so AngleFound is the only event.
       p.FixedAngle = r.Angle;
     },
     TPageAction::FixedAngle,
     Expect::NoImage,
     {TDeskewStep::AngleFound}},
    {"KeepSize", imaging::fmtR8G8B8, [](TDeskewParams& p, const Reference&) { p.KeepSize = true; },
     TPageAction::Rotate, Expect::Cropped, Turned},
    {"SmoothGrey", imaging::fmtGray8, [](TDeskewParams& p, const Reference&) { p.Smooth = true; },
     TPageAction::Rotate, Expect::Smooth, Turned},
    {"SmoothColour", imaging::fmtR8G8B8,
     [](TDeskewParams& p, const Reference&) { p.Smooth = true; }, TPageAction::Rotate,
     Expect::Smooth, Turned},
    {"SmoothLeavesBilevelSheared", imaging::fmtBinary,
     [](TDeskewParams& p, const Reference&) { p.Smooth = true; }, TPageAction::Rotate,
     Expect::Rotated, Turned},
    {"SmoothLeavesPaletteSheared", imaging::fmtIndex8,
     [](TDeskewParams& p, const Reference&) { p.Smooth = true; }, TPageAction::Rotate,
     Expect::Rotated, Turned},
};

// Each case name becomes the test name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Options, DeskewOptionsTest, ::testing::ValuesIn(OptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& param) {
                           return std::string(param.param.Name);
                         });

}  // namespace
}  // namespace deskew
