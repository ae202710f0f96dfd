// A skewed page saved by the tests in DDS, MNG or JNG deskews with the same
// angle as the same page saved as PNG: the load path of each format feeds
// the pipeline the same page.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/Pipeline.h"
#include "engine/Settings.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/TestSupport.h"

namespace {

using imaging::TImageData;

// A white page with dark bars whose lower edges descend by `slope` per pixel.
void MakePage(TImageData& image, imaging::TImageFormat format) {
  const int32_t w = 160, h = 120;
  ASSERT_TRUE(imaging::NewImageData(w, h, imaging::fmtGray8, image, 0xFFFFFF));
  for (int32_t bar = 0; bar < 5; ++bar)
    for (int32_t x = 6; x < w - 6; ++x) {
      const int32_t bottom = 14 + bar * 20 + static_cast<int32_t>(std::floor(x * 0.06));
      for (int32_t y = bottom - 6; y <= bottom && y < h; ++y) image.Bits[y * w + x] = 25;
    }
  ASSERT_TRUE(imaging::ConvertImageFormat(image, format));
}

// The angle text the pipeline reports for the file's first image.
std::string DeskewAngleOf(const std::string& fileName) {
  deskew::ResetSettings();
  imaging::FreeImageData(deskew::InputImage);
  imaging::FreeImageData(deskew::OutputImage);
  EXPECT_TRUE(imaging::LoadImageFile(fileName, deskew::InputImage)) << fileName;
  std::string angle;
  deskew::DeskewImage(
      [&](const std::string& m) {
        const std::string prefix = "Skew angle found: ";
        if (m.rfind(prefix, 0) == 0) angle = m.substr(prefix.size());
      },
      0xFFFFFF);
  imaging::FreeImageData(deskew::InputImage);
  imaging::FreeImageData(deskew::OutputImage);
  return angle;
}

struct TCase {
  const char* Ext;
  imaging::TImageFormat Format;  // of the page handed to the save
};

void PrintTo(const TCase& c, std::ostream* os) {
  *os << c.Ext << "_" << imaging::PixelFormatName(c.Format);
}

class DeskewInFormat : public ::testing::TestWithParam<TCase> {};

TEST_P(DeskewInFormat, FindsTheAngleOfThePngPage) {
  imaging::InitImageFiles();
  if (!imaging::FindFormatByExtension(GetParam().Ext)) GTEST_SKIP() << "format not registered";
  testing_support::TempDir dir;
  TImageData page;
  imaging::ImageGuard guard(page);
  MakePage(page, GetParam().Format);
  const std::string png = dir.File("page.png");
  const std::string other = dir.File(std::string("page.") + GetParam().Ext);
  ASSERT_TRUE(imaging::SaveImageFile(png, page));
  ASSERT_TRUE(imaging::SaveImageFile(other, page));
  const std::string want = DeskewAngleOf(png);
  ASSERT_FALSE(want.empty());
  EXPECT_NEAR(std::stod(want), std::atan(0.06) * 180 / M_PI, 0.3);
  EXPECT_EQ(DeskewAngleOf(other), want);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DeskewInFormat,
    ::testing::Values(TCase{"dds", imaging::fmtR8G8B8}, TCase{"dds", imaging::fmtDXT5},
                      TCase{"jng", imaging::fmtR8G8B8}, TCase{"jng", imaging::fmtGray8},
                      TCase{"mng", imaging::fmtR8G8B8}, TCase{"mng", imaging::fmtGray8}),
    [](const ::testing::TestParamInfo<TCase>& p) {
      return std::string(p.param.Ext) + "_" + imaging::PixelFormatName(p.param.Format);
    });

}  // namespace
