// A page deskews the same whatever lossless format it was stored in: the
// same scan as PGM or grey TIFF gives the angle and the pixels of its PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/Pipeline.h"
#include "engine/Settings.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/TestSupport.h"

namespace {

// A white page with dark text-like bars descending to the right.
void MakeSkewedPage(imaging::TImageData& page) {
  const int32_t w = 320, h = 240;
  ASSERT_TRUE(imaging::NewImageData(w, h, imaging::fmtGray8, page, 0xFFFFFFFF));
  for (int32_t line = 0; line < 9; ++line)
    for (int32_t x = 10; x < w - 10; ++x) {
      if ((x / 23) % 5 == 4) continue;  // word gaps
      const int32_t bottom = 30 + line * 22 + static_cast<int32_t>(std::floor(x * 0.035));
      for (int32_t y = bottom - 7; y <= bottom && y < h; ++y) page.Bits[y * w + x] = 20;
    }
}

struct TDeskewResult {
  std::vector<std::string> Messages;
  imaging::TImageData Output;
};

void Deskew(const std::string& file, TDeskewResult& result) {
  deskew::ResetSettings();
  ASSERT_TRUE(imaging::LoadImageFile(file, deskew::InputImage)) << file;
  const bool ok =
      deskew::DeskewImage([&](const std::string& m) { result.Messages.push_back(m); }, 0xFFFFFF);
  result.Output = deskew::OutputImage;
  deskew::OutputImage = imaging::TImageData();
  imaging::FreeImageData(deskew::InputImage);
  ASSERT_TRUE(ok) << file;
}

TEST(PageFormatsDeskewTest, PortableGrayMapAndTiffDeskewLikePng) {
  imaging::InitImageFiles();
  testing_support::TempDir dir;
  imaging::TImageData page;
  imaging::ImageGuard pageGuard(page);
  MakeSkewedPage(page);
  for (const char* name : {"page.png", "page.pgm", "page.tif"})
    ASSERT_TRUE(imaging::SaveImageFile(dir.File(name), page)) << name;

  TDeskewResult png;
  imaging::ImageGuard pngGuard(png.Output);
  Deskew(dir.File("page.png"), png);
  // The page is skewed, so the comparison below is about a real rotation.
  ASSERT_GT(png.Output.Width, page.Width);
  for (const char* name : {"page.pgm", "page.tif"}) {
    TDeskewResult other;
    imaging::ImageGuard otherGuard(other.Output);
    Deskew(dir.File(name), other);
    EXPECT_EQ(other.Messages, png.Messages) << name;
    ASSERT_EQ(other.Output.Format, png.Output.Format) << name;
    ASSERT_EQ(other.Output.Width, png.Output.Width) << name;
    ASSERT_EQ(other.Output.Height, png.Output.Height) << name;
    EXPECT_EQ(std::vector<uint8_t>(other.Output.Bits, other.Output.Bits + other.Output.Size),
              std::vector<uint8_t>(png.Output.Bits, png.Output.Bits + png.Output.Size))
        << name;
  }
}

// A 1-bit Group 4 TIFF page gives the angle of the same page stored as a
// grey PNG that holds only black and white.
TEST(PageFormatsDeskewTest, BilevelTiffFindsTheAngleOfItsGreyPng) {
  imaging::InitImageFiles();
  testing_support::TempDir dir;
  imaging::TImageData page;
  imaging::ImageGuard pageGuard(page);
  MakeSkewedPage(page);
  for (int32_t i = 0; i < page.Size; ++i) page.Bits[i] = page.Bits[i] < 128 ? 0 : 255;
  ASSERT_TRUE(imaging::SaveImageFile(dir.File("page.png"), page));
  ASSERT_TRUE(imaging::ConvertImageFormat(page, imaging::fmtBinary));
  ASSERT_TRUE(imaging::SaveImageFile(dir.File("page.tif"), page));
  imaging::TImageData loaded;
  imaging::ImageGuard loadedGuard(loaded);
  ASSERT_TRUE(imaging::LoadImageFile(dir.File("page.tif"), loaded));
  ASSERT_EQ(loaded.Format, imaging::fmtBinary);

  TDeskewResult png, tiff;
  imaging::ImageGuard pngGuard(png.Output), tiffGuard(tiff.Output);
  Deskew(dir.File("page.png"), png);
  Deskew(dir.File("page.tif"), tiff);
  ASSERT_EQ(png.Messages.size(), tiff.Messages.size());
  EXPECT_EQ(tiff.Messages, png.Messages);
  EXPECT_EQ(tiff.Output.Width, png.Output.Width);
  EXPECT_EQ(tiff.Output.Height, png.Output.Height);
}

}  // namespace
