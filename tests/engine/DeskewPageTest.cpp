// The deskew of one page as a function: the same pixels and figures as the
// step-by-step pipeline, no global touched, and several pages at once.
#include "engine/Deskew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/Pipeline.h"
#include "engine/Settings.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/Rotation.h"

namespace deskew {
namespace {

using imaging::TImageData;

// A white page with dark bars descending by `slope` per pixel.
void MakePage(TImageData& image, int32_t w, int32_t h, imaging::TImageFormat format, double slope) {
  ASSERT_TRUE(imaging::NewImageData(w, h, imaging::fmtGray8, image, 0xFFFFFF));
  for (int32_t bar = 0; bar < 4; ++bar)
    for (int32_t x = 4; x < w - 4; ++x) {
      const int32_t bottom = 12 + bar * 16 + static_cast<int32_t>(std::floor(x * slope));
      for (int32_t y = bottom - 5; y <= bottom && y < h; ++y) image.Bits[y * w + x] = 30;
    }
  if (format != imaging::fmtGray8) {
    ASSERT_TRUE(imaging::ConvertImageFormat(image, format));
  }
}

bool SameImage(const TImageData& a, const TImageData& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.Size == b.Size &&
         std::memcmp(a.Bits, b.Bits, a.Size) == 0;
}

struct PageCase {
  const char* name;
  imaging::TImageFormat format;
  double slope;
  bool autoThreshold;
  int32_t threshold;
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

class DeskewPageTest : public ::testing::TestWithParam<PageCase> {
 protected:
  void TearDown() override {
    imaging::FreeImageData(InputImage);
    imaging::FreeImageData(OutputImage);
    ResetSettings();
  }
};

TEST_P(DeskewPageTest, MatchesTheStepsByHandAndLeavesTheSettingsAlone) {
  const PageCase& c = GetParam();
  TImageData page;
  MakePage(page, 140, 100, c.format, c.slope);
  TImageData grey;
  imaging::ImageGuard greyGuard(grey);
  ASSERT_TRUE(imaging::CopyImageData(page, grey));
  ASSERT_TRUE(imaging::ConvertImageFormat(grey, imaging::fmtGray8));
  const int32_t threshold = c.autoThreshold ? ComputeOtsuThreshold(grey) : c.threshold;
  TSkewDetails details;
  const double angle = DetectSkewAngleDetailed(12, threshold, 140, 100, grey.Bits, details);
  TImageData expected;
  imaging::ImageGuard expectedGuard(expected);
  ASSERT_TRUE(imaging::CopyImageData(page, expected));
  if (expected.Format == imaging::fmtIndex8) {
    ASSERT_TRUE(imaging::ConvertImageFormat(expected, imaging::fmtA8R8G8B8));
  }
  ASSERT_TRUE(imaging::RotateByAngle(expected, static_cast<float>(angle), 0x00FF00));

  ResetSettings();
  TDeskewParams params;
  params.MaxAngle = 12;
  params.AutoThreshold = c.autoThreshold;
  params.Threshold = c.threshold;
  params.BackgroundColor = 0x00FF00;
  std::vector<std::string> messages;
  TDeskewResult result =
      DeskewPage(page, params, [&](const std::string& m) { messages.push_back(m); });
  imaging::ImageGuard resultGuard(result.Image);

  EXPECT_EQ(page.Bits, nullptr);  // taken over
  EXPECT_TRUE(result.Rotated);
  EXPECT_EQ(result.Angle, angle);
  EXPECT_EQ(result.Threshold, threshold);
  EXPECT_EQ(result.VotingPixels, details.VotingPixels);
  ASSERT_EQ(result.Lines.size(), details.Lines.size());
  for (size_t k = 0; k < details.Lines.size(); ++k) {
    EXPECT_EQ(result.Lines[k].Index, details.Lines[k].Index);
    EXPECT_EQ(result.Lines[k].Count, details.Lines[k].Count);
  }
  EXPECT_TRUE(SameImage(result.Image, expected));
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Preparing input image...", "Calculating skew angle...",
                                      AngleFoundText(angle), "Rotating image..."}));
  // Nothing module-wide was read or written.
  EXPECT_EQ(Threshold, 128);
  EXPECT_EQ(MaxAngle, 10);
  EXPECT_EQ(InputImage.Bits, nullptr);
  EXPECT_EQ(OutputImage.Bits, nullptr);

  // The global form gives the same image and writes the threshold back.
  MakePage(InputImage, 140, 100, c.format, c.slope);
  MaxAngle = 12;
  AutoThreshold = c.autoThreshold;
  Threshold = c.threshold;
  ASSERT_TRUE(DeskewImage({}, 0x00FF00));
  EXPECT_TRUE(SameImage(OutputImage, expected));
  EXPECT_TRUE(SameImage(InputImage, grey));
  EXPECT_EQ(Threshold, threshold);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DeskewPageTest,
    ::testing::Values(PageCase{"GreyAuto", imaging::fmtGray8, 0.06, true, 0},
                      PageCase{"ColourFixed", imaging::fmtR8G8B8, -0.04, false, 100},
                      PageCase{"PalettedAuto", imaging::fmtIndex8, 0.02, true, 0}),
    [](const ::testing::TestParamInfo<PageCase>& tc) { return tc.param.name; });

TEST(DeskewPageConcurrencyTest, PagesOnSeveralThreadsGiveTheSequentialResults) {
  constexpr int Pages = 4;
  const double slopes[Pages] = {0.05, -0.03, 0.08, 0.0};
  std::vector<TDeskewResult> alone(Pages), together(Pages);
  TDeskewParams params;
  for (int k = 0; k < Pages; ++k) {
    TImageData page;
    MakePage(page, 200, 120, imaging::fmtR8G8B8, slopes[k]);
    alone[k] = DeskewPage(page, params);
  }
  std::vector<std::thread> threads;
  for (int k = 0; k < Pages; ++k)
    threads.emplace_back([&, k] {
      TImageData page;
      MakePage(page, 200, 120, imaging::fmtR8G8B8, slopes[k]);
      together[k] = DeskewPage(page, params);
    });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < Pages; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(together[k].Angle, alone[k].Angle);
    EXPECT_TRUE(SameImage(together[k].Image, alone[k].Image));
    imaging::FreeImageData(alone[k].Image);
    imaging::FreeImageData(together[k].Image);
  }
}

TEST(DeskewPageInvalidTest, AnEmptyPageGivesAnEmptyResult) {
  TImageData page;
  const TDeskewResult result = DeskewPage(page, TDeskewParams());
  EXPECT_FALSE(result.Rotated);
  EXPECT_EQ(result.Image.Bits, nullptr);
}

}  // namespace
}  // namespace deskew
