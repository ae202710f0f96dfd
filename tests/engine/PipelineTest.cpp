// The deskew pipeline over the engine's two images, its progress messages
// and the text of the detected angle.
#include "engine/Pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Settings.h"
#include "engine/SkewDetection.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/Rotation.h"
#include "support/TestSupport.h"

namespace deskew {
namespace {

using imaging::TImageData;

// At most fifteen significant digits, trailing zeros dropped and -0.0 shown as "0"; below 1e-4 the
// text switches to an exponent written E-n without padding. The switch follows the rounded value,
// so 0.99999999999999999e-4 prints as 0.0001, and 999999999999999.9 rounds up to sixteen digits
// with no exponent. 0.1 + 0.2 is 0.30000000000000004, which rounds to fifteen digits and trims to
// "0.3".
TEST(FormatAngleTextTest, FifteenDigitsWithoutTrailingZeros) {
  const struct {
    double Angle;
    const char* Text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-10, "-10"},
      {5.7, "5.7"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {-2.0 / 3, "-0.666666666666667"},
      {89.95, "89.95"},
      {1234.5, "1234.5"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.99999999999999999e-4, "0.0001"},
      {5e-5, "5E-5"},
      {-1.25e-7, "-1.25E-7"},
      {2.0 / 3 * 1e-5, "6.66666666666667E-6"},
      {1e-300, "1E-300"},
      {999999999999999.9, "1000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatAngleText(c.Angle), c.Text) << c.Angle;
}

// Only the decimal mark follows the locale: -1234,25 gets no grouping and the exponent letter
// stays E. A separator other than a comma means the locale could not be applied, so the test is
// skipped rather than failed.
TEST(FormatAngleTextTest, UsesTheLocaleDecimalSeparatorOnly) {
  testing_support::ScopedLocaleEnv locale("de_DE.UTF-8");
  if (imaging::GetNumberSeparators().Decimal != ",") GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  EXPECT_EQ(FormatAngleText(1.5), "1,5");
  EXPECT_EQ(FormatAngleText(-1234.25), "-1234,25");
  EXPECT_EQ(FormatAngleText(5.5e-5), "5,5E-5");
  EXPECT_EQ(FormatAngleText(7), "7");
}

// A white page with dark bars whose lower edges descend to the right by
// about `slope` per pixel, in the given format.
void MakeBarsPage(TImageData& image, int32_t w, int32_t h, imaging::TImageFormat format,
                  double slope) {
  ASSERT_TRUE(imaging::NewImageData(w, h, imaging::fmtGray8, image, 0xFFFFFF));
  for (int32_t bar = 0; bar < 4; ++bar)
    for (int32_t x = 4; x < w - 4; ++x) {
      // Each bar is six rows ending at bottom, 16 rows below the one before. With slope 0.05, bar
      // 0 ends at row 12 at x = 4 and at row 17 at x = 100. The y < h test clips bars that would
      // run off the bottom.
      const int32_t bottom = 12 + bar * 16 + static_cast<int32_t>(std::floor(x * slope));
      for (int32_t y = bottom - 5; y <= bottom && y < h; ++y) image.Bits[y * w + x] = 30;
    }
  if (format != imaging::fmtGray8) {
    ASSERT_TRUE(imaging::ConvertImageFormat(image, format));
  }
}

// DeskewImage reads and writes the shared InputImage, OutputImage, Threshold and AutoThreshold.
// Each test therefore starts from reset settings, and TearDown frees both images and resets again
// so that no state carries into the next test.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override {
    imaging::FreeImageData(InputImage);
    imaging::FreeImageData(OutputImage);
    ResetSettings();
  }
  std::vector<std::string> Messages;
  TProgressMessageEvent Collect = [this](const std::string& m) { Messages.push_back(m); };
};

TEST_F(PipelineTest, FourMessagesAndARotatedColourCopy) {
  MakeBarsPage(InputImage, 120, 90, imaging::fmtR8G8B8, 0.05);
  TImageData original;
  imaging::ImageGuard originalGuard(original);
  ASSERT_TRUE(imaging::CopyImageData(InputImage, original));

  ASSERT_TRUE(DeskewImage(Collect, 0x0000FF));
  // The angle is measured on a grey copy of what was loaded.
  TImageData grey;
  imaging::ImageGuard greyGuard(grey);
  ASSERT_TRUE(imaging::CopyImageData(original, grey));
  ASSERT_TRUE(imaging::ConvertImageFormat(grey, imaging::fmtGray8));
  // ComputeOtsuThreshold also binarises grey in place, which is why InputImage can later be
  // compared to it byte for byte.
  const int32_t otsu = ComputeOtsuThreshold(grey);
  const double angle = DetectSkewAngle(10, otsu, 120, 90, grey.Bits);
  EXPECT_NEAR(angle, std::atan(0.05) * 180 / M_PI, 0.3);

  const std::vector<std::string> want = {"Preparing input image...", "Calculating skew angle...",
                                         "Skew angle found: " + FormatAngleText(angle),
                                         "Rotating image..."};
  EXPECT_EQ(Messages, want);
  // With the default automatic threshold, the Otsu level that was used is stored in Threshold, and
  // InputImage is left as the binarised grey page.
  EXPECT_EQ(Threshold, otsu);
  EXPECT_EQ(InputImage.Format, imaging::fmtGray8);
  EXPECT_EQ(std::memcmp(InputImage.Bits, grey.Bits, grey.Size), 0);

  // Turning the untouched colour copy by the same angle with the same red background must
  // reproduce OutputImage exactly. The pipeline rotates the loaded image in its own format, not
  // the grey page it measured.
  imaging::RotateByAngle(original, static_cast<float>(angle), 0x0000FF);
  EXPECT_EQ(OutputImage.Format, imaging::fmtR8G8B8);
  ASSERT_EQ(OutputImage.Width, original.Width);
  ASSERT_EQ(OutputImage.Height, original.Height);
  EXPECT_EQ(std::memcmp(OutputImage.Bits, original.Bits, original.Size), 0);
  // Red background in the top-left corner: B, G, R.
  EXPECT_EQ(OutputImage.Bits[0], 0);
  EXPECT_EQ(OutputImage.Bits[2], 255);
}

TEST_F(PipelineTest, WithoutCallbackTheSameWorkIsDone) {
  MakeBarsPage(InputImage, 100, 80, imaging::fmtGray8, -0.07);
  TImageData loaded;
  imaging::ImageGuard loadedGuard(loaded);
  ASSERT_TRUE(imaging::CopyImageData(InputImage, loaded));
  ASSERT_TRUE(DeskewImage(Collect, 0xFFFFFF));
  TImageData first;
  imaging::ImageGuard firstGuard(first);
  ASSERT_TRUE(imaging::CopyImageData(OutputImage, first));

  // The first run left InputImage as the binarised grey page, so the loaded copy is put back
  // before running again.
  imaging::FreeImageData(InputImage);
  ASSERT_TRUE(imaging::CopyImageData(loaded, InputImage));
  // An empty callback sends nothing, so Messages still holds only the first run's four, yet the
  // output must be identical.
  EXPECT_TRUE(DeskewImage(TProgressMessageEvent(), 0xFFFFFF));
  EXPECT_EQ(Messages.size(), 4u);
  ASSERT_EQ(OutputImage.Size, first.Size);
  EXPECT_EQ(OutputImage.Width, first.Width);
  EXPECT_EQ(std::memcmp(OutputImage.Bits, first.Bits, first.Size), 0);
  EXPECT_GT(OutputImage.Width, 100);  // turned: the canvas grew
}

// A paletted page is measured like any other, but its rotated copy comes back as A8R8G8B8 rather
// than Index8.
TEST_F(PipelineTest, PalettedInputComesBackAsA8R8G8B8) {
  MakeBarsPage(InputImage, 90, 80, imaging::fmtIndex8, 0.04);
  ASSERT_EQ(InputImage.Format, imaging::fmtIndex8);
  ASSERT_TRUE(DeskewImage(Collect, 0));
  EXPECT_EQ(OutputImage.Format, imaging::fmtA8R8G8B8);
  EXPECT_EQ(InputImage.Format, imaging::fmtGray8);
  EXPECT_GT(OutputImage.Width, 90);
}

// With AutoThreshold off, Threshold keeps its value. A blank page has no voters, so the angle is 0
// and prints as "0", and the output keeps the input's size and its white first pixel.
TEST_F(PipelineTest, FixedThresholdIsKeptAndBlankPageStaysLevel) {
  AutoThreshold = false;
  Threshold = 128;
  ASSERT_TRUE(imaging::NewImageData(50, 40, imaging::fmtGray8, InputImage, 0xFFFFFF));
  ASSERT_TRUE(DeskewImage(Collect, 0));
  EXPECT_EQ(Threshold, 128);
  ASSERT_EQ(Messages.size(), 4u);
  EXPECT_EQ(Messages[2], "Skew angle found: 0");
  EXPECT_EQ(OutputImage.Width, 50);
  EXPECT_EQ(OutputImage.Height, 40);
  EXPECT_EQ(OutputImage.Bits[0], 255);
}

// Only the automatic threshold binarises InputImage; with a fixed one the page is grey but keeps
// its levels. Row 12, column 10 lies in bar 0, which ends at row 12 when the slope is 0.
TEST_F(PipelineTest, FixedThresholdLeavesGreyLevels) {
  AutoThreshold = false;
  Threshold = 100;
  MakeBarsPage(InputImage, 60, 80, imaging::fmtGray8, 0.0);
  ASSERT_TRUE(DeskewImage(Collect, 0));
  EXPECT_EQ(Threshold, 100);
  EXPECT_EQ(InputImage.Bits[12 * 60 + 10], 30);  // not binarised
  EXPECT_EQ(InputImage.Bits[0], 255);
}

// Without a loaded image, DeskewImage fails at once: no message is sent and OutputImage stays
// invalid.
TEST(PipelineGuardTest, NoImageMeansNothingToDo) {
  imaging::FreeImageData(InputImage);
  std::vector<std::string> messages;
  EXPECT_FALSE(DeskewImage([&](const std::string& m) { messages.push_back(m); }, 0));
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(imaging::IsImageValid(OutputImage));
}

}  // namespace
}  // namespace deskew
