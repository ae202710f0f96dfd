// A skewed page written in each further format deskews with the same angle
// as the same page written as PNG: loading any of them hands the pipeline
// the same picture.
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

// White page, dark text-like bars descending to the right by slope per
// pixel, in the given pixel format.
void MakeSkewedPage(TImageData& image, TImageFormat format) {
  const int32_t w = 240, h = 160;
  const double slope = 0.06;
  ASSERT_TRUE(NewImageData(w, h, fmtGray8, image, 0xFFFFFF));
  for (int32_t bar = 0; bar < 6; ++bar)
    for (int32_t x = 10; x < w - 10; ++x) {
      const int32_t bottom = 20 + bar * 20 + static_cast<int32_t>(std::floor(x * slope));
      for (int32_t y = bottom - 6; y <= bottom && y < h; ++y) image.Bits[y * w + x] = 20;
    }
  ASSERT_TRUE(ConvertImageFormat(image, format));
}

// The text of the angle the pipeline reports for the file.
std::string DeskewAngleOf(const std::string& file) {
  deskew::ResetSettings();
  std::string found;
  EXPECT_TRUE(LoadImageFile(file, deskew::InputImage)) << file;
  EXPECT_TRUE(deskew::DeskewImage(
      [&](const std::string& m) {
        if (m.rfind("Skew angle found: ", 0) == 0) found = m;
      },
      0xFFFFFF));
  FreeImageData(deskew::InputImage);
  FreeImageData(deskew::OutputImage);
  return found;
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
  // Writes the page for a format we only read; null: SaveImageFile.
  std::function<void(const TImageData&, const std::string&)> Write;
};

// One row per format and page kind; formats of other families add theirs.
// clang-format off
const PageCase PageCases[] = {
    {"tga", fmtR8G8B8, nullptr},
    {"tga", fmtGray8, nullptr},
    {"psd", fmtR8G8B8, nullptr},
    {"psd", fmtGray16, nullptr},
    {"pcx", fmtR8G8B8, WritePcx},
    {"xpm", fmtGray8, nullptr},
    {"xpm", fmtA8R8G8B8, nullptr},
    {"hdr", fmtR8G8B8, nullptr},
    {"hdr", fmtR32G32B32F, nullptr},
};
// clang-format on

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.Ext << PixelFormatName(c.Format);
}

class FormatPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(FormatPages, DeskewLikeThePngPage) {
  const PageCase& c = GetParam();
  InitImageFiles();
  ASSERT_NE(FindFormatByExtension(c.Ext), nullptr) << c.Ext << " is not registered";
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
  const std::string expected = DeskewAngleOf(png);
  ASSERT_NE(expected, "");
  EXPECT_NE(expected, "Skew angle found: 0");
  EXPECT_EQ(DeskewAngleOf(other), expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatPages, ::testing::ValuesIn(PageCases), [](const auto& p) {
  return std::string(p.param.Ext) + PixelFormatName(p.param.Format);
});

}  // namespace
