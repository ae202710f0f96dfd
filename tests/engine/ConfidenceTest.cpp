// The detector's confidence: text pages at angles up to the search limit
// score well above the recommended minimum, blank pages with scanner noise
// and noise-only pages below it.
#include "engine/Confidence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/ImageData.h"

namespace deskew {
namespace {

constexpr int32_t W = 520, H = 720, MaxAngle = 10;

// Lines of letter-sized blocks on a page of W x H, ink as 1.
std::vector<float> TextLayout(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<float> ink(static_cast<size_t>(W) * H, 0.0f);
  for (int base = 80; base < H - 60; base += 22) {
    int x = 60;
    while (x < W - 90) {
      for (int letters = 2 + rng() % 7; letters > 0; --letters) {
        const int width = 4 + rng() % 4, top = base - (rng() % 4 == 0 ? 13 : 8);
        const int bottom = base + (rng() % 8 == 0 ? 4 : 0);
        for (int y = top; y < bottom; ++y)
          for (int k = x; k < x + width; ++k) ink[static_cast<size_t>(y) * W + k] = 1.0f;
        x += width + 2;
      }
      x += 7 + rng() % 5;
    }
  }
  return ink;
}

struct Scan {
  double Grain = 8;   // +- grey levels per pixel
  double LightX = 0;  // darker towards the left edge, grey levels
  double LightY = 0;  // darker towards the bottom edge
  int Specks = 0;     // dark dust discs
};

// The layout turned by angle (lines descending to the right when
// positive), nearest sample, on light paper with the scan's faults.
std::vector<uint8_t> Render(const std::vector<float>& ink, double angle, const Scan& scan) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double a = angle * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  std::vector<uint8_t> page(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int u = static_cast<int>(std::lround(W / 2.0 + (x - W / 2.0) * c + (y - H / 2.0) * s));
      const int v = static_cast<int>(std::lround(H / 2.0 - (x - W / 2.0) * s + (y - H / 2.0) * c));
      const bool dark = u >= 0 && v >= 0 && u < W && v < H && ink[static_cast<size_t>(v) * W + u];
      const double light = scan.LightX * (1.0 - double(x) / W) + scan.LightY * double(y) / H;
      const double value = (dark ? 40.0 : 232.0) - light + scan.Grain * unit(rng);
      page[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
    }
  for (int k = 0; k < scan.Specks; ++k) {
    const int cx = rng() % W, cy = rng() % H, r = 1 + rng() % 3;
    for (int y = std::max(0, cy - r); y <= std::min(H - 1, cy + r); ++y)
      for (int x = std::max(0, cx - r); x <= std::min(W - 1, cx + r); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
          page[static_cast<size_t>(y) * W + x] = 50;
  }
  return page;
}

imaging::TImageData GreyImage(const std::vector<uint8_t>& page) {
  imaging::TImageData image;
  imaging::NewImageData(W, H, imaging::fmtGray8, image);
  std::memcpy(image.Bits(), page.data(), page.size());
  return image;
}

// As the pipeline measures a page: Otsu's threshold, then the detector.
double ConfidenceOf(std::vector<uint8_t> page, double* angle = nullptr,
                    int32_t maxAngle = MaxAngle) {
  imaging::TImageData image = GreyImage(page);
  const int32_t threshold = ComputeOtsuThreshold(image);
  TSkewDetails details;
  const double found = DetectSkewAngleDetailed(maxAngle, threshold, W, H, page.data(), details);
  if (angle) *angle = found;
  return SkewConfidence(details);
}

struct TextCase {
  const char* name;
  double angle;
  uint32_t seed;
  int32_t maxAngle = MaxAngle;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class TextPages : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextPages, ScoreWellAboveTheRecommendedMinimum) {
  const TextCase& c = GetParam();
  double angle = 0;
  const double confidence =
      ConfidenceOf(Render(TextLayout(c.seed), c.angle, Scan{8, 10, 0, 10}), &angle, c.maxAngle);
  EXPECT_NEAR(angle, c.angle, 0.3);  // the page is what it claims to be
  EXPECT_GT(confidence, 2 * RecommendedMinConfidence);
  EXPECT_LE(confidence, 1.0);
}

const TextCase TextCases[] = {
    {"Level", 0.0, 1},           {"SlightlyUp", -0.4, 2},     {"Down2_5", 2.5, 3},
    {"UpFourAndAHalf", -4.5, 4}, {"DownSeven", 7.0, 5},       {"NearTheLimit", -9.7, 6},
    {"NarrowSearch", 1.4, 7, 2}, {"WideSearch", 24.0, 8, 30},
};

INSTANTIATE_TEST_SUITE_P(Angles, TextPages, ::testing::ValuesIn(TextCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

struct NoiseCase {
  const char* name;
  std::vector<uint8_t> (*make)();
};

void PrintTo(const NoiseCase& c, std::ostream* os) {
  *os << c.name;
}

class NoisePages : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoisePages, ScoreBelowTheRecommendedMinimum) {
  const double confidence = ConfidenceOf(GetParam().make());
  EXPECT_LT(confidence, 0.75 * RecommendedMinConfidence);
  EXPECT_GE(confidence, 0.0);
}

std::vector<uint8_t> BlankWith(const Scan& scan) {
  return Render(std::vector<float>(static_cast<size_t>(W) * H, 0.0f), 0, scan);
}

const NoiseCase NoiseCases[] = {
    {"Grain",
     [] {
       return BlankWith(Scan{12, 0, 0, 0});
     }},
    {"GrainAndSpecks",
     [] {
       return BlankWith(Scan{10, 0, 0, 30});
     }},
    {"LightFromTheTop",
     [] {
       return BlankWith(Scan{3, 0, 40, 0});
     }},
    {"LightFromTheSide",
     [] {
       return BlankWith(Scan{3, 40, 0, 0});
     }},
    {"LightFromACornerAndSpecks",
     [] {
       return BlankWith(Scan{6, 45, 45, 40});
     }},
    {"UniformNoise",
     [] {
       std::mt19937 rng(17);
       std::vector<uint8_t> page(static_cast<size_t>(W) * H);
       for (uint8_t& v : page) v = static_cast<uint8_t>(rng());
       return page;
     }},
    {"PepperOnWhite",
     [] {
       std::mt19937 rng(19);
       std::vector<uint8_t> page(static_cast<size_t>(W) * H);
       for (uint8_t& v : page) v = rng() % 20 == 0 ? 20 : 230;
       return page;
     }},
};

INSTANTIATE_TEST_SUITE_P(Scans, NoisePages, ::testing::ValuesIn(NoiseCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// An unevenly lit blank page shades off along a slant. A wide search
// reaches angles where its votes bunch a little more than at the typical
// angle, but hardly more than at the angles beside them.
TEST(SkewConfidenceTest, ShadingStaysBelowAtWideSearches) {
  std::vector<uint8_t> page = BlankWith(Scan{6, 45, 45, 40});
  imaging::TImageData image = GreyImage(page);
  const int32_t threshold = ComputeOtsuThreshold(image);
  for (int32_t maxAngle : {2, 30, 60}) {
    TSkewDetails details;
    DetectSkewAngleDetailed(maxAngle, threshold, W, H, page.data(), details);
    EXPECT_LT(SkewConfidence(details), 0.75 * RecommendedMinConfidence) << maxAngle;
  }
}

// A few stray voters can line up by chance; they are no evidence.
TEST(SkewConfidenceTest, AHandfulOfVotersIsNoEvidence) {
  std::vector<uint8_t> page(static_cast<size_t>(W) * H, 255);
  for (int x = 100; x < 112; ++x) page[300 * W + x] = 0;  // a 12-pixel dash
  TSkewDetails details;
  DetectSkewAngleDetailed(MaxAngle, 128, W, H, page.data(), details);
  ASSERT_EQ(details.VotingPixels, 12);
  EXPECT_LT(SkewConfidence(details), 0.75 * RecommendedMinConfidence);
}

TEST(SkewConfidenceTest, NoVotersGivesZero) {
  const std::vector<uint8_t> page(static_cast<size_t>(W) * H, 255);
  TSkewDetails details;
  DetectSkewAngleDetailed(MaxAngle, 128, W, H, page.data(), details);
  EXPECT_EQ(SkewConfidence(details), 0.0);
  EXPECT_EQ(SkewConfidence(TSkewDetails()), 0.0);
}

}  // namespace
}  // namespace deskew
