// A skewed page written in any format deskews like the same page written as
// PNG: loading it hands the deskew the same picture. Lossless formats that
// load into PNG's pixel format give the very same output pixels; the others
// give the same angle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "engine/Deskew.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/SkewedPage.h"
#include "support/TestSupport.h"

namespace {

using namespace imaging;

constexpr double Slope = 0.06;

// White page, six lines of dark words descending to the right by Slope
// per pixel, in the given pixel format.
void MakeSkewedPage(TImageData& image, TImageFormat format) {
  ASSERT_TRUE(testing_support::MakeSkewedPage(image, {.Height = 160,
                                                      .Slope = Slope,
                                                      .Bars = 6,
                                                      .FirstBottom = 20,
                                                      .Spacing = 20,
                                                      .WordWidth = 23,
                                                      .Format = format}));
}

// A step as told: which one, the angle, the threshold and the action.
using TStep = std::tuple<deskew::TDeskewStep, double, int32_t, deskew::TPageAction>;

// What the deskew told and made of a file.
struct TDeskewed {
  std::vector<TStep> Steps;
  double Angle = 0;
  bool AngleTold = false;  // one AngleFound step told the result's angle
  TImageData Output;
};

void Deskew(const std::string& file, TDeskewed& result) {
  TImageData page;
  ASSERT_TRUE(LoadImageFile(file, page)) << file;
  deskew::TDeskewParams params;
  params.BackgroundColor = 0xFFFFFF;
  deskew::TDeskewResult deskewed =
      deskew::DeskewPage(page, params, [&](const deskew::TDeskewEvent& e) {
        result.Steps.emplace_back(e.Step, e.Angle, e.Threshold, e.Action);
      });
  result.Angle = deskewed.Angle;
  result.AngleTold = std::count_if(result.Steps.begin(), result.Steps.end(), [&](const TStep& s) {
                       return std::get<0>(s) == deskew::TDeskewStep::AngleFound &&
                              std::get<1>(s) == deskewed.Angle;
                     }) == 1;
  result.Output = std::move(deskewed.Image);
  ASSERT_TRUE(deskewed.Rotated) << file;
}

std::vector<uint8_t> BytesOf(const TImageData& image) {
  return std::vector<uint8_t>(image.Bits(), image.Bits() + image.Size);
}

// The test's own PCX writer (the codec only reads): 8 bits in three planes,
// run-length coded line by line.
void WritePcx(const TImageData& page, const std::string& file) {
  TImageData rgb;
  ASSERT_TRUE(CopyImageData(page, rgb));
  ASSERT_TRUE(ConvertImageFormat(rgb, fmtR8G8B8));
  const int32_t w = rgb.Width, bpl = w + (w & 1);
  std::string f(128, '\0');
  f[0] = 0x0A;
  f[1] = 5;
  f[2] = 1;
  f[3] = 8;
  f[8] = char((w - 1) & 0xFF);
  f[9] = char((w - 1) >> 8);
  f[10] = char((rgb.Height - 1) & 0xFF);
  f[11] = char((rgb.Height - 1) >> 8);
  f[65] = 3;
  f[66] = char(bpl & 0xFF);
  f[67] = char(bpl >> 8);
  std::vector<uint8_t> line(bpl);
  for (int32_t y = 0; y < rgb.Height; ++y)
    for (int32_t plane = 0; plane < 3; ++plane) {
      for (int32_t x = 0; x < w; ++x) line[x] = rgb.Bits()[(int64_t(y) * w + x) * 3 + 2 - plane];
      for (int32_t x = 0; x < bpl;) {
        int32_t run = 1;
        while (x + run < bpl && run < 63 && line[x + run] == line[x]) ++run;
        if (run > 1 || line[x] >= 0xC0) f += char(0xC0 | run);
        f += char(line[x]);
        x += run;
      }
    }
  testing_support::WriteBytes(file, f);
}

struct PageCase {
  const char* Ext;
  TImageFormat Format;  // pixel format of the page before it is saved
  bool SamePixels;      // lossless and loaded in PNG's pixel format
  // Writes the page for a format we only read; null: SaveImageFile.
  std::function<void(const TImageData&, const std::string&)> Write = nullptr;
};

// clang-format off
const PageCase PageCases[] = {
    {"pgm", fmtGray8, true},
    {"tif", fmtGray8, true},
    {"tif", fmtR8G8B8, true},
    {"tga", fmtR8G8B8, true},
    {"tga", fmtGray8, true},
    {"psd", fmtR8G8B8, true},
    {"psd", fmtGray16, true},
    {"pcx", fmtR8G8B8, false, WritePcx},
    {"xpm", fmtGray8, false},
    {"xpm", fmtA8R8G8B8, false},
    {"hdr", fmtR8G8B8, false},
    {"hdr", fmtR32G32B32F, false},
    {"dds", fmtR8G8B8, false},
    {"dds", fmtDXT5, false},
    {"jng", fmtR8G8B8, false},
    {"jng", fmtGray8, false},
    {"mng", fmtR8G8B8, true},
    {"mng", fmtGray8, true},
};
// clang-format on

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.Ext << PixelFormatName(c.Format);
}

class FormatPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(FormatPages, DeskewLikeThePngPage) {
  const PageCase& c = GetParam();
  InitImageFiles();
  testing_support::TempDir dir;
  TImageData page;
  MakeSkewedPage(page, c.Format);
  const std::string png = dir.File("page.png"), other = dir.File(std::string("page.") + c.Ext);
  ASSERT_TRUE(SaveImageFile(png, page));
  if (c.Write)
    c.Write(page, other);
  else
    ASSERT_TRUE(SaveImageFile(other, page));
  EXPECT_EQ(DetectFileFormat(other), c.Ext);

  TDeskewed want, got;
  Deskew(png, want);
  ASSERT_TRUE(want.AngleTold);
  EXPECT_NEAR(want.Angle, testing_support::SlopeDegrees(Slope), 0.3);
  Deskew(other, got);
  EXPECT_EQ(got.Angle, want.Angle);
  if (!c.SamePixels) return;
  EXPECT_EQ(got.Steps, want.Steps);
  ASSERT_EQ(got.Output.Format, want.Output.Format);
  ASSERT_EQ(got.Output.Width, want.Output.Width);
  ASSERT_EQ(got.Output.Height, want.Output.Height);
  EXPECT_EQ(BytesOf(got.Output), BytesOf(want.Output));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatPages, ::testing::ValuesIn(PageCases), [](const auto& p) {
  return std::string(p.param.Ext) + PixelFormatName(p.param.Format);
});

// A 1-bit Group 4 TIFF page gives the angle of the same page stored as a
// grey PNG that holds only black and white.
TEST(FormatPagesBilevel, G4TiffFindsTheAngleOfItsGreyPng) {
  InitImageFiles();
  testing_support::TempDir dir;
  TImageData page;
  MakeSkewedPage(page, fmtGray8);
  for (int32_t i = 0; i < page.Size; ++i) page.Bits()[i] = page.Bits()[i] < 128 ? 0 : 255;
  ASSERT_TRUE(SaveImageFile(dir.File("page.png"), page));
  ASSERT_TRUE(ConvertImageFormat(page, fmtBinary));
  ASSERT_TRUE(SaveImageFile(dir.File("page.tif"), page));
  TImageData loaded;
  ASSERT_TRUE(LoadImageFile(dir.File("page.tif"), loaded));
  ASSERT_EQ(loaded.Format, fmtBinary);

  TDeskewed png, tiff;
  Deskew(dir.File("page.png"), png);
  Deskew(dir.File("page.tif"), tiff);
  ASSERT_TRUE(png.AngleTold);
  EXPECT_EQ(tiff.Steps, png.Steps);
  EXPECT_EQ(tiff.Output.Width, png.Output.Width);
  EXPECT_EQ(tiff.Output.Height, png.Output.Height);
}

}  // namespace
