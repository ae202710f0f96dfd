// -c auto: the corners a turn uncovers take the paper's own colour, found
// in the page's margins; a 1-bit page gets white ones.
#include "engine/PaperColor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/Deskew.h"
#include "imaging/core/Conversion.h"
#include "support/SkewedPage.h"

namespace deskew {
namespace {

using imaging::TImageData;

// Text bars on a colour page whose paper is cream with a scanner's grain of
// +-6 levels, and, when asked, a black border along the left side.
TImageData CreamPage(bool blackBorder) {
  testing_support::TSkewedPage layout;
  layout.Width = 300;
  layout.Height = 220;
  layout.Slope = 0.06;
  layout.Bars = 6;
  layout.FirstBottom = 40;
  layout.Spacing = 26;
  layout.Margin = 40;
  layout.WordWidth = 17;
  TImageData page;
  testing_support::MakeSkewedPage(page, layout);
  imaging::ConvertImageFormat(page, imaging::fmtR8G8B8);
  uint8_t* px = page.Bits();
  uint32_t noise = 12345;
  for (int32_t y = 0; y < page.Height; ++y)
    for (int32_t x = 0; x < page.Width; ++x, px += 3) {
      noise = noise * 1103515245u + 12345u;
      const int grain = static_cast<int>((noise >> 16) % 13) - 6;
      if (blackBorder && x < 12) {
        px[0] = px[1] = px[2] = 5;
      } else if (px[0] == 255) {  // paper: blue 200, green 235, red 245
        px[0] = static_cast<uint8_t>(200 + grain);
        px[1] = static_cast<uint8_t>(235 + grain);
        px[2] = static_cast<uint8_t>(245 + grain);
      }
    }
  return page;
}

// The colour of pixel (x, y) as $00BBGGRR, whatever the format.
uint32_t PixelAt(const TImageData& image, int32_t x, int32_t y) {
  TImageData copy;
  imaging::CopyImageData(image, copy);
  imaging::ConvertImageFormat(copy, imaging::fmtA8R8G8B8);
  const uint8_t* p = copy.Bits() + (static_cast<int64_t>(y) * copy.Width + x) * 4;
  return p[2] | p[1] << 8 | p[0] << 16;
}

void ExpectNear(uint32_t got, uint32_t want, int levels) {
  for (int shift : {0, 8, 16})
    EXPECT_LE(std::abs(static_cast<int>((got >> shift) & 0xFF) -
                       static_cast<int>((want >> shift) & 0xFF)),
              levels)
        << std::hex << got << " against " << want;
}

constexpr uint32_t Cream = 0xC8EBF5;

TEST(PaperColor, CornersOfACreamPageAreCream) {
  for (bool border : {false, true}) {
    SCOPED_TRACE(border ? "with a black border" : "plain");
    TImageData page = CreamPage(border);
    ExpectNear(PaperColor(page), Cream, 2);
    TDeskewParams params;
    params.PaperBackground = true;
    params.BackgroundColor = 0x0000FF;  // ignored for the paper's colour
    TDeskewResult result = DeskewPage(page, params);
    ASSERT_TRUE(result.Rotated);
    const TImageData& out = result.Image;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{out.Width - 1, out.Height - 1}})
      ExpectNear(PixelAt(out, x, y), Cream, 2);
  }
}

TEST(PaperColor, OneBitPagesGetWhiteCornersAndTheDefaultStaysBlack) {
  TImageData page;
  ASSERT_TRUE(testing_support::MakeSkewedPage(page, testing_support::BilevelTextPage(0.07)));
  EXPECT_EQ(PaperColor(page), 0xFFFFFFu);
  for (bool paper : {true, false}) {
    TImageData copy;
    imaging::CopyImageData(page, copy);
    TDeskewParams params;
    params.PaperBackground = paper;
    TDeskewResult result = DeskewPage(copy, params);
    ASSERT_TRUE(result.Rotated);
    EXPECT_EQ(PixelAt(result.Image, 0, 0), paper ? 0xFFFFFFu : 0u);
  }
}

}  // namespace
}  // namespace deskew
