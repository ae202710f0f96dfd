// Turning pages upright: Latin-like text pages at the four quarter turns
// are found, blank and noise pages leave the detector unsure, and the
// deskew turns a page exactly, only when asked.
#include "engine/Orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/Deskew.h"
#include "engine/SkewDetection.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/QuarterTurn.h"
#include "support/LatinPage.h"
#include "support/TestSupport.h"

namespace deskew {
namespace {

using imaging::TImageData;

// Every page in this file is W x H: MakeTextPage passes both to the Latin page maker, and Paint
// indexes its rows as y * W + x, so it relies on the page being exactly W wide.
constexpr int32_t W = 480, H = 640;

// The seed picks the page's text, so different seeds give different pages of the same size. A
// failed ASSERT_TRUE here returns only from this helper, not from the calling test.
void MakeTextPage(TImageData& page, uint32_t seed) {
  ASSERT_TRUE(testing_support::MakeLatinTextPage(page, seed, W, H));
}

// Works on a copy, so the caller's page is left as it was. The Otsu threshold of that copy is
// passed, with its pixels, to DetectOrientation.
TOrientation OrientationOf(const TImageData& grey) {
  imaging::TImageData work;
  EXPECT_TRUE(imaging::CopyImageData(grey, work));
  const int32_t threshold = ComputeOtsuThreshold(work);
  return DetectOrientation(threshold, work.Width, work.Height, work.Bits());
}

// Where a clockwise quarter turn of a w x h image puts its pixels, written
// out for the check: output (x, y) shows input (y, h - 1 - x).
void ReferenceTurn(const TImageData& in, int32_t turns, TImageData& out) {
  // The bytes per pixel are read once: each copy and each new image keeps the input's format, so
  // the same count holds for every quarter turn.
  const int32_t bpp = imaging::GetFormatInfo(in.Format)->BytesPerPixel;
  imaging::CopyImageData(in, out);
  // Each pass turns the current image one quarter clockwise, so 2 passes give a half turn and 3 a
  // left turn, while 0 returns the plain copy. For example, a 480 x 640 page becomes 640 x 480,
  // and output (0, 0) takes input (0, 639), the bottom-left pixel.
  for (int32_t t = 0; t < turns; ++t) {
    imaging::TImageData next;
    ASSERT_TRUE(imaging::NewImageData(out.Height, out.Width, out.Format, next));
    for (int32_t y = 0; y < next.Height; ++y)
      for (int32_t x = 0; x < next.Width; ++x)
        std::memcpy(next.Bits() + (static_cast<int64_t>(y) * next.Width + x) * bpp,
                    out.Bits() + (static_cast<int64_t>(out.Height - 1 - x) * out.Width + y) * bpp,
                    static_cast<size_t>(bpp));
    // The old pixels are released before the turned image moves in. next is then emptied so that
    // it holds nothing when the next pass begins.
    out.Reset();
    out = std::move(next);
    next = TImageData();
  }
}

// False when either image has no pixels, so two empty results never count as the same. The size
// checks run first, so memcmp never reads past the shorter image.
bool SameImage(const TImageData& a, const TImageData& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.Size == b.Size &&
         a.Bits() && b.Bits() && std::memcmp(a.Bits(), b.Bits(), static_cast<size_t>(a.Size)) == 0;
}

struct TurnCase {
  const char* name;
  uint32_t seed;
  int32_t turned;  // clockwise quarter turns the upright page was given
};

void PrintTo(const TurnCase& c, std::ostream* os) {
  *os << c.name;
}

class SamplePages : public ::testing::TestWithParam<TurnCase> {};

// The expected turn back is the rest of a full turn: turned 1 expects 3, and turned 0 expects (4 -
// 0) % 4 = 0. The confidence must clear twice the recommended minimum, a margin above the deskew's
// cut-off, and must stay at or below 1.
TEST_P(SamplePages, TheTurnBackIsFoundAndSure) {
  const TurnCase& c = GetParam();
  imaging::TImageData page;
  MakeTextPage(page, c.seed);
  ASSERT_TRUE(imaging::TurnQuarter(page, c.turned));
  const TOrientation found = OrientationOf(page);
  EXPECT_EQ(found.QuarterTurns, (4 - c.turned) % 4);
  EXPECT_GT(found.Confidence, 2 * RecommendedMinOrientationConfidence);
  EXPECT_LE(found.Confidence, 1.0);
}

// Each case has its own seed, so the repeated half and left turns are tried on different text.
const TurnCase TurnCases[] = {
    {"Upright", 1, 0},    {"TurnedRight", 2, 1},     {"UpsideDown", 3, 2},
    {"TurnedLeft", 4, 3}, {"UpsideDownAgain", 5, 2}, {"TurnedLeftAgain", 6, 3},
};

INSTANTIATE_TEST_SUITE_P(Turns, SamplePages, ::testing::ValuesIn(TurnCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The captureless lambdas in EmptyCases convert to this function pointer. The lambdas inside them
// may capture, because they are only passed to Paint.
struct EmptyCase {
  const char* name;
  void (*make)(TImageData& page);
};

void PrintTo(const EmptyCase& c, std::ostream* os) {
  *os << c.name;
}

// A grey page from a value per pixel.
template <class Value>
void Paint(TImageData& page, Value value) {
  ASSERT_TRUE(imaging::NewImageData(W, H, imaging::fmtGray8, page));
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) page.Bits()[y * W + x] = value(x, y);
}

class EmptyPages : public ::testing::TestWithParam<EmptyCase> {};

// Each page is checked twice. First the bare detector must be unsure. Then the deskew, given that
// same minimum, must leave the page unturned.
TEST_P(EmptyPages, StayUnturnedWithTheRecommendedMinimum) {
  imaging::TImageData page;
  GetParam().make(page);
  EXPECT_LT(OrientationOf(page).Confidence, RecommendedMinOrientationConfidence);

  TDeskewParams params;
  params.Orient = true;
  params.MinConfidence = RecommendedMinOrientationConfidence;
  TDeskewResult result = DeskewPage(page, params);
  imaging::TImageData out;
  // Moving the image into out hands its pixels to a record that frees them at the end of the test.
  out = std::move(result.Image);
  EXPECT_FALSE(result.Oriented);
  EXPECT_LT(result.OrientationConfidence, RecommendedMinOrientationConfidence);
}

const EmptyCase EmptyCases[] = {
    {"White", [](TImageData& p) { Paint(p, [](int32_t, int32_t) { return uint8_t{255}; }); }},
    {"Grain",
     [](TImageData& p) {
       // A fixed seed makes the grain the same on every run, so the page's confidence never
       // changes between runs.
       std::mt19937 rng(3);
       Paint(p, [&](int32_t, int32_t) { return static_cast<uint8_t>(220 + rng() % 25); });
     }},
    {"GrainAndSpecks",
     [](TImageData& p) {
       std::mt19937 rng(7);
       Paint(p, [&](int32_t, int32_t) {
         // About one pixel in 400 is a dark speck of 20. Every other pixel is grain from 220 to
         // 239.
         return static_cast<uint8_t>(rng() % 400 == 0 ? 20 : 220 + rng() % 20);
       });
     }},
    {"LightFromACorner",
     [](TImageData& p) {
       Paint(p, [](int32_t x, int32_t y) {
         // The brightness rises from 180 at the top-left corner to (479 + 639) * 60 / 1120 = 59
         // above it, that is 239, at the bottom-right corner.
         return static_cast<uint8_t>(180 + (x + y) * 60 / (W + H));
       });
     }},
    {"UniformNoise",
     [](TImageData& p) {
       std::mt19937 rng(17);
       // The cast keeps the low byte of each draw, so the levels spread over all of 0 to 255.
       Paint(p, [&](int32_t, int32_t) { return static_cast<uint8_t>(rng()); });
     }},
    {"PepperOnWhite",
     [](TImageData& p) {
       std::mt19937 rng(19);
       // One pixel in twenty is pepper at 20, and the rest is paper at 230.
       Paint(p, [&](int32_t, int32_t) { return static_cast<uint8_t>(rng() % 20 == 0 ? 20 : 230); });
     }},
};

INSTANTIATE_TEST_SUITE_P(Scans, EmptyPages, ::testing::ValuesIn(EmptyCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

struct ExactCase {
  const char* name;
  imaging::TImageFormat format;
  int32_t turned;
};

void PrintTo(const ExactCase& c, std::ostream* os) {
  *os << c.name;
}

class ExactTurn : public ::testing::TestWithParam<ExactCase> {};

// A level page turned away by the reference turn comes back pixel for
// pixel: the quarter turn moves pixels, and the level page is not rotated.
TEST_P(ExactTurn, TheUprightPageComesBackToThePixel) {
  const ExactCase& c = GetParam();
  imaging::TImageData upright, input;
  MakeTextPage(upright, 11);
  // The upright page is put in the case's format before it is turned, so the deskew's output can
  // be compared with it byte for byte.
  ASSERT_TRUE(imaging::ConvertImageFormat(upright, c.format));
  ReferenceTurn(upright, c.turned, input);

  TDeskewParams params;
  params.Orient = true;
  params.MinAngle = 1;  // the level page is measured, then left level
  std::vector<TDeskewEvent> events;
  TDeskewResult result =
      DeskewPage(input, params, [&](const TDeskewEvent& e) { events.push_back(e); });
  imaging::TImageData out;
  out = std::move(result.Image);
  EXPECT_EQ(result.QuarterTurns, (4 - c.turned) % 4);
  EXPECT_EQ(result.Oriented, c.turned != 0);
  // The angle measured on the level page falls below MinAngle, so nothing is rotated. The output
  // can match upright exactly only because the quarter turn moves whole pixels.
  EXPECT_EQ(result.Action, TPageAction::BelowMinAngle);
  EXPECT_TRUE(SameImage(out, upright));

  // The turn is told once the angle is measured (up or down is read on
  // the level page), before the angle.
  std::vector<TDeskewStep> steps;
  for (const TDeskewEvent& e : events) steps.push_back(e.Step);
  EXPECT_EQ(steps, (std::vector<TDeskewStep>{TDeskewStep::Preparing, TDeskewStep::ThresholdChosen,
                                             TDeskewStep::Measuring, TDeskewStep::OrientationFound,
                                             TDeskewStep::AngleFound, TDeskewStep::LeftAlone}));
  // This guards the indexing below if fewer steps were told. Index 3 is the OrientationFound
  // event.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[3].QuarterTurns, result.QuarterTurns);
  EXPECT_EQ(events[3].OrientationConfidence, result.OrientationConfidence);
}

const ExactCase ExactCases[] = {
    {"Gray8Right", imaging::fmtGray8, 1},
    {"Gray8UpsideDown", imaging::fmtGray8, 2},
    {"R8G8B8Left", imaging::fmtR8G8B8, 3},
    {"A8R8G8B8Upright", imaging::fmtA8R8G8B8, 0},
};

INSTANTIATE_TEST_SUITE_P(Formats, ExactTurn, ::testing::ValuesIn(ExactCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(OrientationTest, AnUnsureTurnLeavesThePageAsItIsButStillDeskews) {
  imaging::TImageData page;
  MakeTextPage(page, 21);
  ASSERT_TRUE(imaging::TurnQuarter(page, 1));
  TDeskewParams params;
  params.Orient = true;
  // The high minimum blocks the turn, while FixedAngle still forces a rotation. QuarterTurns 3 is
  // still reported: it is the turn back found for a page turned right once.
  params.MinConfidence = 0.999;  // no orientation is that sure
  params.FixedAngle = 2.0;
  TDeskewResult result = DeskewPage(page, params);
  imaging::TImageData out;
  out = std::move(result.Image);
  EXPECT_EQ(result.QuarterTurns, 3);
  EXPECT_FALSE(result.Oriented);
  EXPECT_TRUE(result.Rotated);
  // Rotated by 2 degrees as loaded (on its side): the canvas stays wider
  // than tall.
  EXPECT_GT(out.Width, out.Height);
}

TEST(OrientationTest, WithoutOrientNoTurnIsLookedFor) {
  imaging::TImageData page, copy;
  MakeTextPage(page, 31);
  ASSERT_TRUE(imaging::TurnQuarter(page, 2));
  ASSERT_TRUE(imaging::CopyImageData(page, copy));
  std::vector<TDeskewStep> steps;
  TDeskewParams params;
  params.DetectOnly = true;
  const TDeskewResult plain =
      DeskewPage(page, params, [&](const TDeskewEvent& e) { steps.push_back(e.Step); });
  // Without Orient, no OrientationFound step is told, and QuarterTurns stays 0 even though this
  // page is upside down.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), TDeskewStep::OrientationFound), 0);
  EXPECT_EQ(plain.QuarterTurns, 0);
  EXPECT_FALSE(plain.Oriented);

  // An upright page deskews the same with the step as without it.
  imaging::TImageData upright, again;
  MakeTextPage(upright, 31);
  ASSERT_TRUE(imaging::CopyImageData(upright, again));
  TDeskewParams off, on;
  on.Orient = true;
  // An upright page is found to need no turn, so switching Orient on must change neither the angle
  // nor a single byte of the output.
  TDeskewResult a = DeskewPage(upright, off), b = DeskewPage(again, on);
  imaging::TImageData outA, outB;
  outA = std::move(a.Image);
  outB = std::move(b.Image);
  EXPECT_EQ(b.QuarterTurns, 0);
  EXPECT_EQ(a.Angle, b.Angle);
  EXPECT_TRUE(SameImage(outA, outB));
}

}  // namespace
}  // namespace deskew
