// Otsu's threshold and the skew detector, against small fixtures and
// against plain references written from the method's definition.
#include "engine/SkewDetection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "support/TestSupport.h"

namespace deskew {
namespace {

using imaging::TImageData;

// Literal Otsu: float bins counted one by one, every sum recomputed from
// zero for each candidate, each step rounded from double to single.
int32_t ReferenceOtsu(const std::vector<uint8_t>& pixels) {
  float bins[256] = {};
  for (uint8_t v : pixels) bins[v] = static_cast<float>(static_cast<double>(bins[v]) + 1.0);
  for (float& b : bins) b = static_cast<float>(b / static_cast<double>(pixels.size()));
  float mu = 0;
  for (int k = 0; k < 256; ++k) mu = static_cast<float>(mu + (k + 1.0) * bins[k]);
  float best = 0;
  int32_t result = 0;
  for (int t = 0; t < 256; ++t) {
    float omega = 0, mut = 0;
    for (int j = 0; j < t; ++j) {
      omega = static_cast<float>(omega + static_cast<double>(bins[j]));
      mut = static_cast<float>(mut + (j + 1.0) * bins[j]);
    }
    const float num = static_cast<float>(std::pow(static_cast<double>(mu) * omega - mut, 2));
    const float den = static_cast<float>(static_cast<double>(omega) * (1.0 - omega));
    const float sigma = den > 0 ? static_cast<float>(static_cast<double>(num) / den) : 0.0f;
    if (sigma > best) {
      best = sigma;
      result = t;
    }
  }
  return result;
}

// Literal detector: sine and cosine per vote, selection as defined. The
// bottom row does not vote, as in the engine. energy receives the sum of
// the squared counts of each angle's cells.
double ReferenceDetect(int32_t maxAngle, int32_t threshold, int32_t w, int32_t h,
                       const uint8_t* bits, TLineArray& lines,
                       std::vector<int64_t>* energy = nullptr) {
  const int32_t steps = 20 * maxAngle;
  std::vector<int32_t> acc(static_cast<size_t>(steps) * 2 * (w + h), 0);
  auto angle = [&](int32_t i) { return -maxAngle + i * 0.1; };
  bool voted = false;
  for (int32_t y = 0; y < h - 1; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (bits[y * w + x] < threshold && !(bits[(y + 1) * w + x] < threshold)) {
        voted = true;
        for (int32_t i = 0; i < steps; ++i) {
          const double theta = angle(i) * 3.141592653589793 / 180;
          const double d = y * std::cos(theta) - x * std::sin(theta);
          ++acc[static_cast<int32_t>(d - (-static_cast<double>(w))) * steps + i];
        }
      }
  if (energy) {
    energy->assign(steps, 0);
    for (size_t index = 0; index < acc.size(); ++index)
      (*energy)[index % steps] += int64_t{acc[index]} * acc[index];
  }
  lines.assign(20, TLine());
  for (size_t index = 0; index < acc.size(); ++index)
    if (acc[index] > lines[19].Count) {
      lines[19].Count = acc[index];
      lines[19].Index = static_cast<int32_t>(index);
      for (int k = 19; k > 0 && lines[k].Count > lines[k - 1].Count; --k)
        std::swap(lines[k], lines[k - 1]);
    }
  if (!voted) return 0.0;
  double sum = 0;
  for (const TLine& line : lines) sum += angle(line.Index % steps);
  return sum / 20;
}

void MakeGray(imaging::TImageData& image, int32_t w, int32_t h,
              const std::vector<uint8_t>& pixels) {
  ASSERT_TRUE(imaging::NewImageData(w, h, imaging::fmtGray8, image));
  std::copy(pixels.begin(), pixels.end(), image.Bits());
}

TEST(OtsuTest, UniformImageGivesZeroAndTurnsWhite) {
  imaging::TImageData image;
  MakeGray(image, 7, 5, std::vector<uint8_t>(35, 90));
  EXPECT_EQ(ComputeOtsuThreshold(image), 0);
  EXPECT_TRUE(std::all_of(image.Bits(), image.Bits() + 35, [](uint8_t v) { return v == 255; }));
}

TEST(OtsuTest, TwoLevelsGiveTheSmallestSeparatingLevel) {
  // Every t between the levels separates equally well; the smallest stays.
  const struct {
    uint8_t Dark, Light;
    int DarkCount;
    int32_t Want;
  } cases[] = {{0, 255, 1, 1}, {0, 255, 20, 1}, {0, 255, 39, 1}, {10, 200, 13, 11}};
  for (const auto& c : cases) {
    std::vector<uint8_t> pixels(40, c.Light);
    std::fill(pixels.begin(), pixels.begin() + c.DarkCount, c.Dark);
    imaging::TImageData image;
    MakeGray(image, 8, 5, pixels);
    EXPECT_EQ(ComputeOtsuThreshold(image), c.Want);
    for (int k = 0; k < 40; ++k)
      EXPECT_EQ(image.Bits()[k], k < c.DarkCount ? 0 : 255) << "pixel " << k;
  }
}

TEST(OtsuTest, MatchesLiteralMethodOnRandomImages) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    const int32_t w = 1 + rng() % 60, h = 1 + rng() % 40;
    // Mixtures of two or three clusters with noise, and plain noise.
    std::vector<uint8_t> pixels(w * h);
    const int centres[3] = {static_cast<int>(rng() % 256), static_cast<int>(rng() % 256),
                            static_cast<int>(rng() % 256)};
    const int spread = 1 + rng() % 40;
    for (uint8_t& v : pixels)
      v = static_cast<uint8_t>(
          std::clamp(centres[rng() % 3] + int(rng() % spread) - spread / 2, 0, 255));
    const int32_t want = ReferenceOtsu(pixels);
    imaging::TImageData image;
    MakeGray(image, w, h, pixels);
    ASSERT_EQ(ComputeOtsuThreshold(image), want) << "round " << round;
    for (int k = 0; k < w * h; ++k) ASSERT_EQ(image.Bits()[k], pixels[k] < want ? 0 : 255);
  }
}

TEST(OtsuTest, BinStopsCountingAtTwoToTheTwentyFourthUnlessCountedExactly) {
  // 4200 x 4200 pixels: 1000 at 0, 1000 at 100, the rest (over 2^24) at 200.
  // The capped bin leaves the probabilities short of 1, so even t = 201
  // has a class above it and wins; exact counts (--precise) give 101.
  const int32_t w = 4200, h = 4200;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h, 200);
  std::fill(pixels.begin(), pixels.begin() + 1000, 0);
  std::fill(pixels.begin() + 1000, pixels.begin() + 2000, 100);
  ASSERT_EQ(ReferenceOtsu(pixels), 201);
  imaging::TImageData image;
  MakeGray(image, w, h, pixels);
  EXPECT_EQ(OtsuThreshold(image, nullptr, true), 101);
  EXPECT_EQ(ComputeOtsuThreshold(image), 201);
  EXPECT_TRUE(
      std::all_of(image.Bits(), image.Bits() + pixels.size(), [](uint8_t v) { return v == 0; }));
}

std::vector<uint8_t> WhitePage(int32_t w, int32_t h) {
  return std::vector<uint8_t>(static_cast<size_t>(w) * h, 255);
}

TEST(DetectSkewAngleTest, HorizontalBarIsLevel) {
  const int32_t w = 300, h = 80;
  std::vector<uint8_t> page = WhitePage(w, h);
  for (int y = 40; y < 50; ++y)
    for (int x = 10; x < 290; ++x) page[y * w + x] = 0;
  TSkewDetails details;
  const double angle = DetectSkewAngleDetailed(10, 128, w, h, page.data(), details);
  EXPECT_NEAR(angle, 0.0, 0.3);
  EXPECT_EQ(details.VotingPixels, 280);
  EXPECT_EQ(details.Lines[0].Count, 280);
}

TEST(DetectSkewAngleTest, BarDescendingOneInTenIsAboutFivePointSeven) {
  const int32_t w = 400, h = 120;
  std::vector<uint8_t> page = WhitePage(w, h);
  for (int x = 0; x < w; ++x) {
    const int bottom = 50 + x / 10;
    for (int y = bottom - 6; y <= bottom; ++y) page[y * w + x] = 20;
  }
  EXPECT_NEAR(DetectSkewAngle(10, 128, w, h, page.data()), std::atan(0.1) * 180 / std::numbers::pi,
              0.3);
}

TEST(DetectSkewAngleTest, NothingVotingIsLevel) {
  // A blank page, or a threshold under which nothing is dark, stays level
  // instead of being turned by -MaxAngle.
  const std::vector<uint8_t> white = WhitePage(30, 20);
  const std::vector<uint8_t> ink(30 * 20, 0);
  for (int32_t maxAngle : {1, 10, 89}) {
    TSkewDetails details;
    EXPECT_EQ(DetectSkewAngleDetailed(maxAngle, 128, 30, 20, white.data(), details), 0.0);
    EXPECT_EQ(details.VotingPixels, 0);
    EXPECT_EQ(DetectSkewAngle(maxAngle, 0, 30, 20, white.data()), 0.0);
    // All dark: nothing has a light pixel below it.
    EXPECT_EQ(DetectSkewAngle(maxAngle, 256, 30, 20, ink.data()), 0.0);
  }
}

TEST(DetectSkewAngleTest, OnlyLowerEdgesVoteAndNeverTheBottomRow) {
  // clang-format off
  const uint8_t grid[] = {
      0, 255,   0,
      0, 255, 255,
      0,   0,   0,
  };
  // clang-format on
  TSkewDetails details;
  DetectSkewAngleDetailed(10, 128, 3, 3, grid, details);
  // (0,0) and (0,1) sit on dark pixels and the bottom row has nothing
  // below it: only (2,0) votes.
  EXPECT_EQ(details.VotingPixels, 1);
  const uint8_t oneRow[] = {0, 0, 0, 0};
  DetectSkewAngleDetailed(10, 128, 4, 1, oneRow, details);
  EXPECT_EQ(details.VotingPixels, 0);
}

TEST(DetectSkewAngleTest, OneVoterFillsAllTwentyEntriesInIndexOrder) {
  // One voting pixel gives one vote in each of the 20 steps of MaxAngle 1;
  // equal counts keep accumulator order.
  std::vector<uint8_t> page = WhitePage(5, 4);
  page[1 * 5 + 2] = 0;
  TSkewDetails details;
  const double angle = DetectSkewAngleDetailed(1, 128, 5, 4, page.data(), details);
  ASSERT_EQ(details.Lines.size(), 20u);
  double sum = 0;
  for (size_t k = 0; k < 20; ++k) {
    EXPECT_EQ(details.Lines[k].Count, 1);
    if (k > 0) {
      EXPECT_GT(details.Lines[k].Index, details.Lines[k - 1].Index);
    }
    sum += details.Lines[k].Alpha;
  }
  EXPECT_EQ(angle, sum / 20);
  EXPECT_NEAR(angle, -0.05, 1e-12);  // mean of -1.0, -0.9, ..., 0.9
}

TEST(DetectSkewAngleTest, MatchesLiteralDetectorOnRandomPages) {
  std::mt19937 rng(99);
  for (int round = 0; round < 30; ++round) {
    const int32_t w = 1 + rng() % 50, h = 1 + rng() % 40;
    const int32_t maxAngle = 1 + rng() % 89;
    const int32_t threshold = rng() % 257;
    std::vector<uint8_t> page(w * h);
    for (uint8_t& v : page) v = static_cast<uint8_t>(rng());
    TLineArray want;
    std::vector<int64_t> energy;
    const double expected = ReferenceDetect(maxAngle, threshold, w, h, page.data(), want, &energy);
    TSkewDetails details;
    ASSERT_EQ(DetectSkewAngleDetailed(maxAngle, threshold, w, h, page.data(), details), expected)
        << "round " << round;
    for (int k = 0; k < 20; ++k) {
      ASSERT_EQ(details.Lines[k].Count, want[k].Count);
      ASSERT_EQ(details.Lines[k].Index, want[k].Index);
    }
    ASSERT_EQ(details.AngleEnergy, energy) << "round " << round;
  }
}

TEST(DetectSkewAngleTest, AngleLimitOutsideRangeIsClamped) {
  const int32_t w = 40, h = 30;
  std::vector<uint8_t> page = WhitePage(w, h);
  for (int x = 0; x < w; ++x) page[(5 + x / 3) * w + x] = 0;
  const double at1 = DetectSkewAngle(1, 128, w, h, page.data());
  const double at89 = DetectSkewAngle(89, 128, w, h, page.data());
  for (int32_t low : {0, -1, -1000}) EXPECT_EQ(DetectSkewAngle(low, 128, w, h, page.data()), at1);
  for (int32_t high : {90, 91, 180, 100000})
    EXPECT_EQ(DetectSkewAngle(high, 128, w, h, page.data()), at89);
}

}  // namespace
}  // namespace deskew
