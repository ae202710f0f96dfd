// A skewed page written in any format deskews like the same page written as
// PNG: loading it hands the pipeline the same picture. Lossless formats that
// load into PNG's pixel format give the very same output pixels; the others
// give the same angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "engine/Pipeline.h"
#include "engine/Settings.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/TestSupport.h"

namespace {

using namespace imaging;

constexpr double Slope = 0.06;

// White page, dark text-like bars descending to the right by Slope per
// pixel, in the given pixel format.
void MakeSkewedPage(TImageData& image, TImageFormat format) {
  const int32_t w = 240, h = 160;
  ASSERT_TRUE(NewImageData(w, h, fmtGray8, image, 0xFFFFFF));
  for (int32_t bar = 0; bar < 6; ++bar)
    for (int32_t x = 10; x < w - 10; ++x) {
      if ((x / 23) % 5 == 4) continue;  // word gaps
      const int32_t bottom = 20 + bar * 20 + static_cast<int32_t>(std::floor(x * Slope));
      for (int32_t y = bottom - 6; y <= bottom && y < h; ++y) image.Bits[y * w + x] = 20;
    }
  ASSERT_TRUE(ConvertImageFormat(image, format));
}

// What the pipeline reported and wrote for a file.
struct TDeskewed {
  std::vector<std::string> Messages;
  std::string Angle;  // the text after "Skew angle found: "
  TImageData Output;
};

void Deskew(const std::string& file, TDeskewed& result) {
  deskew::ResetSettings();
  ASSERT_TRUE(LoadImageFile(file, deskew::InputImage)) << file;
  const std::string prefix = "Skew angle found: ";
  const bool ok = deskew::DeskewImage(
      [&](const std::string& m) {
        result.Messages.push_back(m);
        if (m.rfind(prefix, 0) == 0) result.Angle = m.substr(prefix.size());
      },
      0xFFFFFF);
  result.Output = deskew::OutputImage;
  deskew::OutputImage = TImageData();
  FreeImageData(deskew::InputImage);
  ASSERT_TRUE(ok) << file;
}

std::vector<uint8_t> BytesOf(const TImageData& image) {
  return std::vector<uint8_t>(image.Bits, image.Bits + image.Size);
}

// The test's own PCX writer (the codec only reads): 8 bits in three planes,
// run-length coded line by line.
void WritePcx(const TImageData& page, const std::string& file) {
  TImageData rgb;
  ImageGuard guard(rgb);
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
      for (int32_t x = 0; x < w; ++x) line[x] = rgb.Bits[(int64_t(y) * w + x) * 3 + 2 - plane];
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
  ImageGuard guard(page);
  MakeSkewedPage(page, c.Format);
  const std::string png = dir.File("page.png"), other = dir.File(std::string("page.") + c.Ext);
  ASSERT_TRUE(SaveImageFile(png, page));
  if (c.Write)
    c.Write(page, other);
  else
    ASSERT_TRUE(SaveImageFile(other, page));
  EXPECT_EQ(DetectFileFormat(other), c.Ext);

  TDeskewed want, got;
  ImageGuard wantGuard(want.Output), gotGuard(got.Output);
  Deskew(png, want);
  ASSERT_NE(want.Angle, "");
  EXPECT_NEAR(std::stod(want.Angle), std::atan(Slope) * 180 / M_PI, 0.3);
  Deskew(other, got);
  EXPECT_EQ(got.Angle, want.Angle);
  if (!c.SamePixels) return;
  EXPECT_EQ(got.Messages, want.Messages);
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
  ImageGuard pageGuard(page);
  MakeSkewedPage(page, fmtGray8);
  for (int32_t i = 0; i < page.Size; ++i) page.Bits[i] = page.Bits[i] < 128 ? 0 : 255;
  ASSERT_TRUE(SaveImageFile(dir.File("page.png"), page));
  ASSERT_TRUE(ConvertImageFormat(page, fmtBinary));
  ASSERT_TRUE(SaveImageFile(dir.File("page.tif"), page));
  TImageData loaded;
  ImageGuard loadedGuard(loaded);
  ASSERT_TRUE(LoadImageFile(dir.File("page.tif"), loaded));
  ASSERT_EQ(loaded.Format, fmtBinary);

  TDeskewed png, tiff;
  ImageGuard pngGuard(png.Output), tiffGuard(tiff.Output);
  Deskew(dir.File("page.png"), png);
  Deskew(dir.File("page.tif"), tiff);
  ASSERT_NE(png.Angle, "");
  EXPECT_EQ(tiff.Messages, png.Messages);
  EXPECT_EQ(tiff.Output.Width, png.Output.Width);
  EXPECT_EQ(tiff.Output.Height, png.Output.Height);
}

}  // namespace
