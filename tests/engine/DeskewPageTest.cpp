// The deskew of one page judged by what comes out: the angle of a page whose
// slope is known, the steps told on the way, the turned image, and several
// pages at once.
#include "engine/Deskew.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Confidence.h"
#include "imaging/core/Conversion.h"
#include "support/SkewedPage.h"

namespace deskew {
namespace {

using imaging::TImageData;
using testing_support::MakeSkewedPage;
using testing_support::SlopeDegrees;
using testing_support::TSkewedPage;

// $00BBGGRR: red 255, green 230, blue 200. Light enough never to pass for
// ink, and neither white nor grey, so the corners show where it went.
constexpr uint32_t Background = 0xC8E6FF;

// The detection averages twenty cells of a tenth-degree grid: it lands
// within about one step of the true angle.
constexpr double AngleTolerance = 0.15;

// Four bars, no word gaps: every column of a bar has exactly one lower edge.
TSkewedPage Layout(imaging::TImageFormat format, double slope) {
  TSkewedPage page;
  page.Width = 140;
  page.Height = 100;
  page.Slope = slope;
  page.Bars = 4;
  page.FirstBottom = 16;
  page.Spacing = 18;
  page.Thickness = 6;
  page.Margin = 4;
  page.Ink = 30;
  page.Format = format;
  return page;
}

// Only the lower edge of a bar votes: one pixel per bar and column.
int64_t LowerEdgePixels(const TSkewedPage& page) {
  return int64_t{page.Bars} * (page.Width - 2 * page.Margin);
}

bool SameImage(const TImageData& a, const TImageData& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.Size == b.Size &&
         a.Bits() && b.Bits() && std::memcmp(a.Bits(), b.Bits(), a.Size) == 0;
}

std::vector<uint8_t> PixelAt(const TImageData& image, int32_t x, int32_t y) {
  const int64_t bytes = imaging::GetFormatInfo(image.Format)->BytesPerPixel;
  const uint8_t* pixel = image.Bits() + (int64_t{y} * image.Width + x) * bytes;
  return std::vector<uint8_t>(pixel, pixel + bytes);
}

std::vector<TDeskewStep> StepsOf(const std::vector<TDeskewEvent>& events) {
  std::vector<TDeskewStep> steps;
  for (const TDeskewEvent& e : events) steps.push_back(e.Step);
  return steps;
}

const std::vector<TDeskewStep> TurnedSteps = {TDeskewStep::Preparing, TDeskewStep::ThresholdChosen,
                                              TDeskewStep::Measuring, TDeskewStep::AngleFound,
                                              TDeskewStep::Rotating};

struct PageCase {
  const char* Name;
  imaging::TImageFormat Format;
  double Slope;
  bool AutoThreshold;
  int32_t Threshold;  // when not automatic
  imaging::TImageFormat TurnedFormat;
  std::vector<uint8_t> Corner;  // the background as the turned format holds it
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.Name;
}

// clang-format off
const PageCase PageCases[] = {
    // Grey: 255 * 0.3 + 230 * 0.59 + 200 * 0.11 = 234.
    {"GreyAuto",      imaging::fmtGray8,  0.06,  true,  0,   imaging::fmtGray8,    {234}},
    {"GreyFixed",     imaging::fmtGray8,  -0.07, false, 100, imaging::fmtGray8,    {234}},
    {"ColourAuto",    imaging::fmtR8G8B8, 0.05,  true,  0,   imaging::fmtR8G8B8,   {200, 230, 255}},
    {"ColourFixed",   imaging::fmtR8G8B8, -0.04, false, 100, imaging::fmtR8G8B8,   {200, 230, 255}},
    // A palette cannot take a background colour; the page comes back in colour.
    {"PalettedAuto",  imaging::fmtIndex8, 0.02,  true,  0,   imaging::fmtA8R8G8B8, {200, 230, 255, 255}},
    {"PalettedFixed", imaging::fmtIndex8, -0.03, false, 128, imaging::fmtA8R8G8B8, {200, 230, 255, 255}},
};
// clang-format on

TDeskewParams ParamsFor(const PageCase& c) {
  TDeskewParams params;
  params.AutoThreshold = c.AutoThreshold;
  params.Threshold = c.Threshold;
  params.BackgroundColor = Background;
  return params;
}

class DeskewPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(DeskewPageTest, FindsTheSlopeAndTurnsThePageLevel) {
  const PageCase& c = GetParam();
  const TSkewedPage layout = Layout(c.Format, c.Slope);
  TImageData page;
  ASSERT_TRUE(MakeSkewedPage(page, layout));
  std::vector<TDeskewEvent> events;
  TDeskewResult result =
      DeskewPage(page, ParamsFor(c), [&](const TDeskewEvent& e) { events.push_back(e); });

  // The record was taken over.
  EXPECT_EQ(page.Bits(), nullptr);
  EXPECT_EQ(page.Size, 0);

  EXPECT_NEAR(result.Angle, SlopeDegrees(c.Slope), AngleTolerance);
  EXPECT_EQ(result.Action, TPageAction::Rotate);
  EXPECT_EQ(result.VotingPixels, LowerEdgePixels(layout));
  ASSERT_FALSE(result.Lines.empty());
  for (size_t k = 1; k < result.Lines.size(); ++k)
    EXPECT_GE(result.Lines[k - 1].Count, result.Lines[k].Count) << k;
  EXPECT_NEAR(result.Lines[0].Alpha, SlopeDegrees(c.Slope), 0.5);
  if (c.AutoThreshold) {
    // Otsu's threshold falls between the ink and the paper.
    EXPECT_GT(result.Threshold, layout.Ink);
    EXPECT_LE(result.Threshold, 255);
  } else {
    EXPECT_EQ(result.Threshold, c.Threshold);
  }

  ASSERT_EQ(StepsOf(events), TurnedSteps);
  EXPECT_EQ(events[1].Threshold, result.Threshold);
  EXPECT_EQ(events[3].Angle, result.Angle);
  EXPECT_EQ(events[4].Angle, result.Angle);

  ASSERT_TRUE(result.Rotated);
  EXPECT_EQ(result.Image.Format, c.TurnedFormat);
  EXPECT_GT(result.Image.Width, layout.Width);
  EXPECT_GT(result.Image.Height, layout.Height);
  // A turned page leaves all four corners of the larger canvas uncovered.
  const int32_t right = result.Image.Width - 1, bottom = result.Image.Height - 1;
  EXPECT_EQ(PixelAt(result.Image, 0, 0), c.Corner);
  EXPECT_EQ(PixelAt(result.Image, right, 0), c.Corner);
  EXPECT_EQ(PixelAt(result.Image, 0, bottom), c.Corner);
  EXPECT_EQ(PixelAt(result.Image, right, bottom), c.Corner);

  // Turned the right way: measured again, the page is level.
  TImageData again;
  ASSERT_TRUE(imaging::CopyImageData(result.Image, again));
  TDeskewParams detectOnly = ParamsFor(c);
  detectOnly.DetectOnly = true;
  EXPECT_NEAR(DeskewPage(again, detectOnly).Angle, 0, AngleTolerance);
}

TEST_P(DeskewPageTest, WithoutAListenerTheSameImageComesOut) {
  const PageCase& c = GetParam();
  TImageData heard, unheard;
  ASSERT_TRUE(MakeSkewedPage(heard, Layout(c.Format, c.Slope)));
  ASSERT_TRUE(MakeSkewedPage(unheard, Layout(c.Format, c.Slope)));
  int steps = 0;
  TDeskewResult withListener =
      DeskewPage(heard, ParamsFor(c), [&](const TDeskewEvent&) { ++steps; });
  TDeskewResult withoutListener = DeskewPage(unheard, ParamsFor(c));
  EXPECT_EQ(steps, 5);
  EXPECT_TRUE(withoutListener.Rotated);
  EXPECT_EQ(withoutListener.Angle, withListener.Angle);
  EXPECT_EQ(withoutListener.Threshold, withListener.Threshold);
  EXPECT_TRUE(SameImage(withoutListener.Image, withListener.Image));
}

INSTANTIATE_TEST_SUITE_P(Pages, DeskewPageTest, ::testing::ValuesIn(PageCases),
                         [](const ::testing::TestParamInfo<PageCase>& tc) {
                           return std::string(tc.param.Name);
                         });

// A blank page has nothing to vote: it is "turned" by 0 and comes out as it
// went in.
TEST(DeskewPageBlankTest, FixedThresholdFindsNothingAndKeepsThePage) {
  TImageData page;
  ASSERT_TRUE(imaging::NewImageData(50, 40, imaging::fmtGray8, page, 0xFFFFFF));
  TDeskewParams params;
  params.AutoThreshold = false;
  params.Threshold = 128;
  params.BackgroundColor = Background;
  std::vector<TDeskewEvent> events;
  TDeskewResult result =
      DeskewPage(page, params, [&](const TDeskewEvent& e) { events.push_back(e); });

  EXPECT_EQ(result.Angle, 0);
  EXPECT_EQ(result.Threshold, 128);
  EXPECT_EQ(result.VotingPixels, 0);
  EXPECT_EQ(result.Confidence, 0);
  EXPECT_EQ(result.Action, TPageAction::Rotate);
  ASSERT_EQ(StepsOf(events), TurnedSteps);
  EXPECT_EQ(events[3].Angle, 0);
  EXPECT_TRUE(result.Rotated);
  ASSERT_EQ(result.Image.Format, imaging::fmtGray8);
  EXPECT_EQ(result.Image.Width, 50);
  EXPECT_EQ(result.Image.Height, 40);
  EXPECT_EQ(std::vector<uint8_t>(result.Image.Bits(), result.Image.Bits() + result.Image.Size),
            std::vector<uint8_t>(50 * 40, 255));
}

// A fixed threshold is the line between ink and paper as given, applied to
// the grey levels themselves: bars of grey 150 are paper below 151.
TEST(DeskewPageThresholdTest, FixedThresholdMeetsTheGreyLevelsAsTheyAre) {
  TSkewedPage layout = Layout(imaging::fmtGray8, 0.05);
  layout.Ink = 150;
  const struct {
    int32_t Threshold;
    bool FindsTheBars;
  } cases[] = {{100, false}, {150, false}, {151, true}, {200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Threshold);
    TImageData page, loaded;
    ASSERT_TRUE(MakeSkewedPage(page, layout));
    ASSERT_TRUE(imaging::CopyImageData(page, loaded));
    TDeskewParams params;
    params.AutoThreshold = false;
    params.Threshold = c.Threshold;
    TDeskewResult result = DeskewPage(page, params);
    EXPECT_EQ(result.Threshold, c.Threshold);
    if (c.FindsTheBars) {
      EXPECT_EQ(result.VotingPixels, LowerEdgePixels(layout));
      EXPECT_NEAR(result.Angle, SlopeDegrees(layout.Slope), AngleTolerance);
    } else {
      EXPECT_EQ(result.VotingPixels, 0);
      EXPECT_EQ(result.Angle, 0);
      // Nothing turned, nothing binarised: the grey bars come back as loaded.
      EXPECT_TRUE(SameImage(result.Image, loaded));
    }
  }
}

TEST(DeskewPageConcurrencyTest, PagesOnSeveralThreadsGiveTheSequentialResults) {
  constexpr int Pages = 4;
  const double slopes[Pages] = {0.05, -0.03, 0.08, 0.0};
  std::vector<TDeskewResult> alone(Pages), together(Pages);
  const TDeskewParams params;
  for (int k = 0; k < Pages; ++k) {
    TImageData page;
    ASSERT_TRUE(MakeSkewedPage(page, Layout(imaging::fmtR8G8B8, slopes[k])));
    alone[k] = DeskewPage(page, params);
  }
  std::vector<std::thread> threads;
  for (int k = 0; k < Pages; ++k)
    threads.emplace_back([&, k] {
      TImageData page;
      if (MakeSkewedPage(page, Layout(imaging::fmtR8G8B8, slopes[k])))
        together[k] = DeskewPage(page, params);
    });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < Pages; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(alone[k].Angle, SlopeDegrees(slopes[k]), AngleTolerance);
    EXPECT_EQ(together[k].Angle, alone[k].Angle);
    EXPECT_EQ(together[k].Threshold, alone[k].Threshold);
    EXPECT_TRUE(SameImage(together[k].Image, alone[k].Image));
    alone[k].Image.Reset();
    together[k].Image.Reset();
  }
}

TEST(DeskewPageInvalidTest, AnEmptyPageGivesAnEmptyResultAndNoStep) {
  TImageData page;
  int steps = 0;
  const TDeskewResult result =
      DeskewPage(page, TDeskewParams(), [&](const TDeskewEvent&) { ++steps; });
  EXPECT_EQ(steps, 0);
  EXPECT_FALSE(result.Rotated);
  EXPECT_EQ(result.Angle, 0);
  EXPECT_EQ(result.VotingPixels, 0);
  EXPECT_EQ(result.Image.Bits(), nullptr);
}

TEST(TurnedCanvas, GrowthOfPagesAndStrips) {
  const struct {
    int32_t Width, Height;
    double Angle, Low, High;
  } cases[] = {
      {2480, 3508, 10, 1.3, 1.5},  // an A4 page
      {2480, 3508, 0, 1, 1},       // not turned
      {576, 3000, 5, 1.1, 2.5},    // a till receipt
      {41609, 14, 5, 100, 1000},   // a thin strip
      {41609, 14, -0.5, 16, 100},  // even at half a degree
  };
  for (const auto& c : cases) {
    const double growth = TurnedCanvasGrowth(c.Width, c.Height, c.Angle);
    EXPECT_GE(growth, c.Low) << c.Width << " x " << c.Height << " at " << c.Angle;
    EXPECT_LE(growth, c.High) << c.Width << " x " << c.Height << " at " << c.Angle;
  }
}

// An unsure detection on a thin strip would take a canvas many times the
// strip: the page is left as it was loaded, and says why.
TEST(DeskewPage, UnsureStripIsNotTurnedOntoAHugeCanvas) {
  TImageData strip;
  ASSERT_TRUE(imaging::NewImageData(6000, 8, imaging::fmtGray8, strip, 0xFFFFFFFF));
  // Scattered dark specks: no line to find.
  std::mt19937 random(11);
  for (int32_t i = 0; i < 10; ++i)
    strip.Bits()[random() % (int64_t{strip.Width} * strip.Height)] = 0;
  const TDeskewParams params;
  TDeskewResult result = DeskewPage(strip, params);
  ASSERT_NE(result.Angle, 0.0) << "the strip must tempt a turn";
  ASSERT_LT(result.Confidence, RecommendedMinConfidence);
  EXPECT_EQ(result.Action, TPageAction::UnsureLargeCanvas);
  EXPECT_STREQ(PageActionText(result.Action), "unsure-large-canvas");
  EXPECT_FALSE(result.Rotated);
  EXPECT_EQ(result.Image.Width, 6000);
  EXPECT_EQ(result.Image.Height, 8);
}

}  // namespace
}  // namespace deskew
