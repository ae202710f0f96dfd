// A frame is not text: the corner wedges of a turned page, a scanner's dark
// border and the surround of a page smaller than the scan cast no votes,
// while a page without any of them is measured exactly as before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>

#include "engine/Deskew.h"
#include "engine/FrameMask.h"
#include "engine/SkewDetection.h"
#include "imaging/core/Conversion.h"
#include "support/SkewedPage.h"

namespace deskew {
namespace {

using imaging::TImageData;
using testing_support::MakeSkewedPage;
using testing_support::SlopeDegrees;
using testing_support::TSkewedPage;

// Words on ten lines, big enough that a wedge's edge is a rival line; at
// slopes up to 0.13 no word touches the border.
TSkewedPage WordPage(imaging::TImageFormat format, double slope) {
  TSkewedPage page;
  page.Width = 420;
  page.Height = 320;
  page.Slope = slope;
  page.Bars = 10;
  page.FirstBottom = 60;
  page.Spacing = 22;
  page.Thickness = 7;
  page.Margin = 30;
  page.WordWidth = 19;
  page.Ink = 25;
  page.Format = format;
  return page;
}

// The angle the detector finds on the page as it was before frames were
// looked for: Otsu over every pixel, every lower edge voting.
double BareAngle(const TImageData& page) {
  TImageData grey;
  imaging::CopyImageData(page, grey);
  imaging::ConvertImageFormat(grey, imaging::fmtGray8);
  const int32_t threshold = ComputeOtsuThreshold(grey);
  return DetectSkewAngle(10, threshold, grey.Width, grey.Height, grey.Bits());
}

double MeasuredAngle(const TImageData& page) {
  TImageData copy;
  imaging::CopyImageData(page, copy);
  TDeskewParams params;
  params.DetectOnly = true;
  return DeskewPage(copy, params).Angle;
}

struct TurnCase {
  imaging::TImageFormat Format;
  double Slope;
  uint32_t Background;  // $00BBGGRR
  bool Smooth;
};

void PrintTo(const TurnCase& c, std::ostream* os) {
  *os << "format " << static_cast<int>(c.Format) << ", slope " << c.Slope << ", colour " << std::hex
      << c.Background << (c.Smooth ? ", smooth" : "");
}

class SecondPass : public ::testing::TestWithParam<TurnCase> {};

// The output of a deskew, deskewed again, is level whatever colour its
// corners took: their edges run at the old angle and would pull it there.
TEST_P(SecondPass, FindsTheTurnedPageLevel) {
  const TurnCase& c = GetParam();
  TImageData page;
  ASSERT_TRUE(MakeSkewedPage(page, WordPage(c.Format, c.Slope)));
  TDeskewParams params;
  params.BackgroundColor = c.Background;
  params.Smooth = c.Smooth;
  TDeskewResult first = DeskewPage(page, params);
  ASSERT_NEAR(first.Angle, SlopeDegrees(c.Slope), 0.15);
  ASSERT_TRUE(first.Rotated);
  EXPECT_NEAR(MeasuredAngle(first.Image), 0, 0.05);
}

const TurnCase TurnCases[] = {
    {imaging::fmtGray8, 0.06, 0x000000, false},  {imaging::fmtGray8, -0.1, 0x000000, true},
    {imaging::fmtGray8, 0.12, 0xFFFFFF, false},  {imaging::fmtGray8, -0.04, 0x808080, true},
    {imaging::fmtR8G8B8, 0.08, 0x0000FF, false}, {imaging::fmtR8G8B8, -0.14, 0xC8E6FF, true},
    {imaging::fmtBinary, 0.1, 0x000000, false},  {imaging::fmtBinary, -0.05, 0xFFFFFF, false},
};

INSTANTIATE_TEST_SUITE_P(Colours, SecondPass, ::testing::ValuesIn(TurnCases));

// The page set into a larger canvas of one grey level: a scanner's black
// border, or the lid around a small page. The border's edges are level.
TImageData Framed(const TImageData& page, int32_t border, uint8_t level) {
  TImageData framed;
  imaging::NewImageData(page.Width + 2 * border, page.Height + 2 * border, imaging::fmtGray8,
                        framed);
  std::memset(framed.Bits(), level, static_cast<size_t>(framed.Size));
  for (int32_t y = 0; y < page.Height; ++y)
    std::memcpy(framed.Bits() + static_cast<int64_t>(y + border) * framed.Width + border,
                page.Bits() + static_cast<int64_t>(y) * page.Width,
                static_cast<size_t>(page.Width));
  return framed;
}

struct FrameCase {
  uint8_t Paper, Surround;
};

class FramedPage : public ::testing::TestWithParam<FrameCase> {};

// A skewed page in a level frame measures as without it; the bare detector
// takes the frame's edges for lines, which is what the fixture shows.
TEST_P(FramedPage, MeasuresAsWithoutTheFrame) {
  const FrameCase& c = GetParam();
  const double slope = 0.05;
  TImageData page;
  ASSERT_TRUE(MakeSkewedPage(page, WordPage(imaging::fmtGray8, slope)));
  for (int32_t k = 0; k < page.Size; ++k)
    if (page.Bits()[k] == 255) page.Bits()[k] = c.Paper;
  const TImageData framed = Framed(page, 24, c.Surround);
  const double plain = MeasuredAngle(page);
  ASSERT_NEAR(plain, SlopeDegrees(slope), 0.15);
  EXPECT_GT(std::fabs(BareAngle(framed) - plain), 0.3);
  EXPECT_NEAR(MeasuredAngle(framed), plain, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Frames, FramedPage,
                         ::testing::Values(FrameCase{255, 0},     // scanner's black border
                                           FrameCase{200, 40},    // dark table under the page
                                           FrameCase{110, 255}),  // dark paper on a white lid
                         [](const ::testing::TestParamInfo<FrameCase>& c) {
                           return "paper" + std::to_string(c.param.Paper) + "surround" +
                                  std::to_string(c.param.Surround);
                         });

// Frames nest: a page on a dark table, deskewed with white corners, has the
// table's straight edges inside the wedges, touching the image border at
// its corners only. The second pass measures the text, not the table.
TEST(NestedFrame, TableInsideTheWedgesIsAFrameToo) {
  TImageData page;
  ASSERT_TRUE(MakeSkewedPage(page, WordPage(imaging::fmtGray8, 0.08)));
  TImageData framed = Framed(page, 24, 30);
  TDeskewParams params;
  params.BackgroundColor = 0xFFFFFF;
  params.Smooth = true;
  TDeskewResult first = DeskewPage(framed, params);
  ASSERT_NEAR(first.Angle, SlopeDegrees(0.08), 0.15);
  EXPECT_GT(std::fabs(BareAngle(first.Image)), 0.3);
  EXPECT_NEAR(MeasuredAngle(first.Image), 0, 0.05);
}

// Without a frame nothing changes: no frame is found, and the deskew's
// angle and threshold are the bare detector's to the bit.
TEST(FramelessPage, IsMeasuredExactlyAsBefore) {
  for (imaging::TImageFormat format : {imaging::fmtGray8, imaging::fmtBinary, imaging::fmtR8G8B8})
    for (double slope : {-0.13, 0.0, 0.07}) {
      TImageData page;
      ASSERT_TRUE(MakeSkewedPage(page, WordPage(format, slope)));
      TImageData grey;
      imaging::CopyImageData(page, grey);
      imaging::ConvertImageFormat(grey, imaging::fmtGray8);
      EXPECT_TRUE(FindFrame(grey.Width, grey.Height, grey.Bits()).empty());
      EXPECT_EQ(MeasuredAngle(page), BareAngle(page)) << format << " " << slope;
    }
}

}  // namespace
}  // namespace deskew
