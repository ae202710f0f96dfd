// Colour reduction: cut channel choice, palette order and fill, mapping,
// the mask, the clamping of the colour count and the separate actions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/core/ColorReduction.h"
#include "support/ImageFixtures.h"

using namespace imaging;
using testing_support::Rgba;

namespace {

const TImageFormatInfo& Info(TImageFormat f) {
  return *GetFormatInfo(f);
}

struct Reduced {
  std::vector<uint8_t> indices;
  std::vector<TColor32Rec> palette;
};

// Reduces A8R8G8B8 pixels with all four actions into one-byte indices.
Reduced Reduce(const std::vector<TColor32Rec>& pixels, int32_t maxColors, uint8_t mask = 255,
               size_t paletteSize = 256) {
  Reduced r;
  r.indices.assign(pixels.size(), 0xEE);
  r.palette.assign(paletteSize + 1, Rgba(1, 2, 3, 4));  // one guard entry beyond
  QuantizeColors(static_cast<int32_t>(pixels.size()), pixels.data(), r.indices.data(),
                 Info(fmtA8R8G8B8), Info(fmtIndex8), maxColors, mask, r.palette.data(),
                 raAllActions);
  return r;
}

std::vector<TColor32Rec> Repeat(std::initializer_list<std::pair<TColor32Rec, int>> runs) {
  std::vector<TColor32Rec> out;
  for (const auto& [colour, count] : runs) out.insert(out.end(), count, colour);
  return out;
}

const TColor32Rec OpaqueBlack = Rgba(0, 0, 0, 255);

TEST(QuantizeColors, FewColoursKeptExactlyByFallingFrequency) {
  const TColor32Rec a = Rgba(10, 20, 30, 255), b = Rgba(200, 100, 50, 128), c = Rgba(0, 0, 255, 0);
  const Reduced r = Reduce(Repeat({{a, 2}, {b, 5}, {c, 3}}), 256);
  EXPECT_EQ(r.palette[0].Color, b.Color);
  EXPECT_EQ(r.palette[1].Color, c.Color);
  EXPECT_EQ(r.palette[2].Color, a.Color);
  for (int i = 3; i < 256; ++i) ASSERT_EQ(r.palette[i].Color, OpaqueBlack.Color) << i;
  EXPECT_EQ(r.palette[256].Color, Rgba(1, 2, 3, 4).Color);  // nothing beyond MaxColors
  EXPECT_EQ(r.indices, (std::vector<uint8_t>{2, 2, 0, 0, 0, 0, 0, 1, 1, 1}));
}

TEST(QuantizeColors, BlackAndWhiteMoreFrequentFirst) {
  const TColor32Rec white = Rgba(255, 255, 255, 255);
  const Reduced r = Reduce(Repeat({{OpaqueBlack, 1}, {white, 3}}), 256);
  EXPECT_EQ(r.palette[0].Color, white.Color);
  EXPECT_EQ(r.palette[1].Color, OpaqueBlack.Color);
  EXPECT_EQ(r.indices, (std::vector<uint8_t>{1, 0, 0, 0}));
}

// Black, red and green in two boxes: green's weighted range (255 x 1202)
// beats red's (255 x 612), so red stays with black and green goes apart.
TEST(QuantizeColors, FirstCutIsOnGreen) {
  const Reduced r =
      Reduce(Repeat({{OpaqueBlack, 1}, {Rgba(255, 0, 0, 255), 1}, {Rgba(0, 255, 0, 255), 1}}), 2);
  EXPECT_EQ(r.palette[0].Color, Rgba(127, 0, 0, 255).Color);  // mean rounds toward zero
  EXPECT_EQ(r.palette[1].Color, Rgba(0, 255, 0, 255).Color);
  EXPECT_EQ(r.indices, (std::vector<uint8_t>{0, 0, 1}));
}

TEST(QuantizeColors, AlphaOutweighsColour) {
  // Alpha's weighted range 255 x 1024 beats green's 40 x 1202.
  const TColor32Rec seen = Rgba(0, 40, 0, 255), clear = Rgba(0, 0, 0, 0), faint = Rgba(0, 40, 0, 0);
  const Reduced r = Reduce(Repeat({{seen, 3}, {clear, 2}, {faint, 1}}), 2);
  // Cut on alpha at 127: both transparent colours share the first box, and
  // equal totals keep the box order.
  EXPECT_EQ(r.palette[0].Color, Rgba(0, 13, 0, 0).Color);  // (0 * 2 + 40) div 3
  EXPECT_EQ(r.palette[1].Color, seen.Color);
  EXPECT_EQ(r.indices, (std::vector<uint8_t>{1, 1, 1, 0, 0, 0}));
}

TEST(QuantizeColors, ColoursDifferingOnlyInAlphaAreSeparated) {
  const TColor32Rec opaque = Rgba(9, 9, 9, 255), seeThrough = Rgba(9, 9, 9, 100);
  const Reduced r = Reduce(Repeat({{opaque, 1}, {seeThrough, 2}}), 256);
  EXPECT_EQ(r.palette[0].Color, seeThrough.Color);
  EXPECT_EQ(r.palette[1].Color, opaque.Color);
  EXPECT_EQ(r.indices, (std::vector<uint8_t>{1, 0, 0}));
}

// Greens 0, 200 and 100 with counts 2, 2, 3 end in boxes 0, 1, 2; sorting
// swaps the 3 to the front and moves the first box behind the second.
TEST(QuantizeColors, EqualTotalsFollowTheSelectionSwap) {
  const TColor32Rec x = Rgba(10, 0, 10, 255), y = Rgba(10, 200, 10, 255),
                    z = Rgba(10, 100, 10, 255);
  const Reduced r = Reduce(Repeat({{x, 2}, {y, 2}, {z, 3}}), 256);
  EXPECT_EQ(r.palette[0].Color, z.Color);
  EXPECT_EQ(r.palette[1].Color, y.Color);
  EXPECT_EQ(r.palette[2].Color, x.Color);
  EXPECT_EQ(r.indices, (std::vector<uint8_t>{2, 2, 1, 1, 0, 0, 0}));
}

TEST(QuantizeColors, SingleColour) {
  const TColor32Rec only = Rgba(1, 2, 3, 4);
  const Reduced r = Reduce(Repeat({{only, 5}}), 256);
  EXPECT_EQ(r.palette[0].Color, only.Color);
  EXPECT_EQ(r.palette[1].Color, OpaqueBlack.Color);
  EXPECT_EQ(r.indices, std::vector<uint8_t>(5, 0));
}

TEST(QuantizeColors, ColourCountIsClamped) {
  struct Case {
    int32_t asked;
    size_t written;
  };
  for (const Case& c : {Case{1, 2}, Case{-5, 2}, Case{5000, 4096}}) {
    const Reduced r = Reduce(Repeat({{Rgba(5, 5, 5, 5), 1}}), c.asked, 255, c.written);
    EXPECT_EQ(r.palette[c.written - 1].Color, OpaqueBlack.Color) << c.asked;
    EXPECT_EQ(r.palette[c.written].Color, Rgba(1, 2, 3, 4).Color) << c.asked;
  }
}

TEST(QuantizeColors, MaskMergesLowBitsAndStillMapsEveryPixel) {
  // 0x10..0x1F in green differ only below the mask 0xF0.
  std::vector<TColor32Rec> pixels;
  for (int g = 0x10; g < 0x20; ++g) pixels.push_back(Rgba(0, static_cast<uint8_t>(g), 0, 255));
  pixels.push_back(Rgba(0, 0x80, 0, 255));
  const Reduced r = Reduce(pixels, 256, 0xF0);
  // The mask applies to alpha too: 255 counts as 0xF0.
  EXPECT_EQ(r.palette[0].Color, Rgba(0, 0x10, 0, 0xF0).Color);
  EXPECT_EQ(r.palette[1].Color, Rgba(0, 0x80, 0, 0xF0).Color);
  for (size_t i = 0; i + 1 < pixels.size(); ++i) EXPECT_EQ(r.indices[i], 0) << i;
  EXPECT_EQ(r.indices.back(), 1);
}

TEST(QuantizeColors, ActionsCanRunSeparatelyOverSeveralRuns) {
  const std::vector<TColor32Rec> first = Repeat({{Rgba(255, 0, 0, 255), 3}});
  const std::vector<TColor32Rec> second =
      Repeat({{Rgba(0, 0, 255, 255), 4}, {Rgba(255, 0, 0, 255), 1}});
  const TImageFormatInfo& src = Info(fmtA8R8G8B8);
  TImageFormatInfo wide = Info(fmtIndex8);
  wide.BytesPerPixel = 2;  // two-byte indices
  std::vector<TColor32Rec> palette(256);
  QuantizeColors(3, first.data(), nullptr, src, wide, 256, 255, nullptr,
                 raClearTable | raCountColors);
  QuantizeColors(5, second.data(), nullptr, src, wide, 256, 255, nullptr, raCountColors);
  QuantizeColors(0, nullptr, nullptr, src, wide, 256, 255, palette.data(), raBuildPalette);
  // 4 red against 4 blue: cut on red, blue stays in box 0, equal totals keep it first.
  EXPECT_EQ(palette[0].Color, Rgba(0, 0, 255, 255).Color);
  EXPECT_EQ(palette[1].Color, Rgba(255, 0, 0, 255).Color);
  std::vector<uint16_t> indices(5, 0xEEEE);
  QuantizeColors(5, second.data(), indices.data(), src, wide, 256, 255, nullptr, raMapPixels);
  EXPECT_EQ(indices, (std::vector<uint16_t>{0, 0, 0, 0, 1}));
  TImageFormatInfo widest = Info(fmtIndex8);
  widest.BytesPerPixel = 4;
  std::vector<uint32_t> wideIndices(3, 0xEEEEEEEE);
  QuantizeColors(3, first.data(), wideIndices.data(), src, widest, 256, 255, nullptr, raMapPixels);
  EXPECT_EQ(wideIndices, (std::vector<uint32_t>{1, 1, 1}));
}

TEST(QuantizeColors, IndexedOrBlockSourceIsAnAssertion) {
  uint8_t pixel = 0, index = 0;
  TColor32Rec palette[256];
  for (TImageFormat f : {fmtIndex8, fmtDXT1})
    EXPECT_THROW(QuantizeColors(1, &pixel, &index, Info(f), Info(fmtIndex8), 256, 255, palette,
                                raAllActions),
                 EAssertionFailed);
}

// A scanned-looking page: white paper with dark text and faint noise keeps
// exact white as its most frequent entry, and every pixel maps to a box
// that holds its colour.
TEST(QuantizeColors, MostlyWhitePageKeepsExactWhite) {
  std::mt19937 rng(3);
  const int32_t n = 400 * 300;
  std::vector<TColor32Rec> pixels(n, Rgba(255, 255, 255, 255));
  for (int32_t i = 0; i < n / 5; ++i) {
    const uint8_t v = static_cast<uint8_t>(rng() % 200);
    pixels[rng() % n] = Rgba(v, static_cast<uint8_t>(v + rng() % 40), v, 255);
  }
  const Reduced r = Reduce(pixels, 256);
  EXPECT_EQ(r.palette[0].Color, Rgba(255, 255, 255, 255).Color);
  for (int32_t i = 0; i < n; ++i) {
    if (pixels[i].Color == 0xFFFFFFFFu) {
      ASSERT_EQ(r.indices[i], 0) << i;
    }
  }
}

}  // namespace
