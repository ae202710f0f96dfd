// The page options of one deskew: each one's effect against the plain
// detected rotation of the same page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "engine/Deskew.h"
#include "imaging/core/CenterCrop.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/Rotation.h"
#include "imaging/core/SmoothRotation.h"

namespace deskew {
namespace {

using imaging::TImageData;

constexpr uint32_t Background = 0x00FFFFFF;

// A white page with dark bars descending by `slope` per pixel.
void MakePage(TImageData& image, imaging::TImageFormat format, double slope) {
  const int32_t w = 150, h = 110;
  ASSERT_TRUE(imaging::NewImageData(w, h, imaging::fmtGray8, image, 0xFFFFFF));
  for (int32_t bar = 0; bar < 5; ++bar)
    for (int32_t x = 4; x < w - 4; ++x) {
      const int32_t bottom = 12 + bar * 16 + static_cast<int32_t>(std::floor(x * slope));
      for (int32_t y = bottom - 5; y <= bottom && y < h; ++y) image.Bits[y * w + x] = 30;
    }
  if (format != imaging::fmtGray8) {
    ASSERT_TRUE(imaging::ConvertImageFormat(image, format));
  }
}

bool SameImage(const TImageData& a, const TImageData& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format && a.Size == b.Size &&
         a.Bits && b.Bits && std::memcmp(a.Bits, b.Bits, a.Size) == 0;
}

// The page rotated as the defaults do it, with its figures.
struct Reference {
  double Angle = 0, Confidence = 0;
};

enum class Expect { Rotated, AsLoaded, NoImage, Cropped, Smooth };

struct OptionCase {
  const char* Name;
  imaging::TImageFormat Format;
  std::function<void(TDeskewParams&, const Reference&)> Set;
  TPageAction Action;
  Expect Image;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.Name;
}

class DeskewOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(DeskewOptionsTest, AgainstThePlainRotation) {
  const OptionCase& c = GetParam();
  TImageData page, loaded, plain;
  imaging::ImageGuard pageGuard(page), loadedGuard(loaded), plainGuard(plain);
  MakePage(page, c.Format, 0.05);
  ASSERT_TRUE(imaging::CopyImageData(page, loaded));

  TDeskewParams params;
  params.BackgroundColor = Background;
  TImageData copy;
  ASSERT_TRUE(imaging::CopyImageData(page, copy));
  TDeskewResult reference = DeskewPage(copy, params);
  plain = reference.Image;
  ASSERT_NEAR(reference.Angle, std::atan(0.05) * 180 / 3.14159265358979, 0.3);
  ASSERT_GT(reference.Confidence, 0.5);
  EXPECT_EQ(reference.Action, TPageAction::Rotate);
  const Reference ref{reference.Angle, reference.Confidence};

  c.Set(params, ref);
  TDeskewResult result = DeskewPage(page, params);
  imaging::ImageGuard resultGuard(result.Image);
  EXPECT_EQ(result.Action, c.Action);
  EXPECT_STREQ(PageActionText(result.Action), PageActionText(c.Action));
  if (c.Action != TPageAction::FixedAngle) {
    EXPECT_EQ(result.Angle, ref.Angle);
    EXPECT_EQ(result.Confidence, ref.Confidence);
  }

  TImageData expected;
  imaging::ImageGuard expectedGuard(expected);
  switch (c.Image) {
    case Expect::Rotated:
      EXPECT_TRUE(SameImage(result.Image, plain));
      break;
    case Expect::AsLoaded:
      EXPECT_FALSE(result.Rotated);
      EXPECT_TRUE(SameImage(result.Image, loaded));
      break;
    case Expect::NoImage:
      EXPECT_EQ(result.Image.Bits, nullptr);
      break;
    case Expect::Cropped:
      ASSERT_TRUE(imaging::CopyImageData(plain, expected));
      ASSERT_TRUE(imaging::CropAroundCenter(expected, loaded.Width, loaded.Height, Background));
      EXPECT_EQ(result.Image.Width, loaded.Width);
      EXPECT_EQ(result.Image.Height, loaded.Height);
      EXPECT_TRUE(SameImage(result.Image, expected));
      break;
    case Expect::Smooth:
      ASSERT_TRUE(imaging::CopyImageData(loaded, expected));
      ASSERT_TRUE(imaging::RotateSmoothly(expected, static_cast<float>(ref.Angle), Background));
      EXPECT_TRUE(SameImage(result.Image, expected));
      // The same canvas as the shears, other pixels.
      EXPECT_EQ(result.Image.Width, plain.Width);
      EXPECT_EQ(result.Image.Height, plain.Height);
      EXPECT_FALSE(SameImage(result.Image, plain));
      break;
  }
}

const OptionCase OptionCases[] = {
    {"Defaults", imaging::fmtGray8, [](TDeskewParams&, const Reference&) {}, TPageAction::Rotate,
     Expect::Rotated},
    {"FixedAngleAsDetected", imaging::fmtGray8,
     [](TDeskewParams& p, const Reference& r) { p.FixedAngle = r.Angle; }, TPageAction::FixedAngle,
     Expect::Rotated},
    {"MinAngleAboveTheAngle", imaging::fmtR8G8B8,
     [](TDeskewParams& p, const Reference& r) { p.MinAngle = std::fabs(r.Angle) + 0.5; },
     TPageAction::BelowMinAngle, Expect::AsLoaded},
    {"MinAngleBelowTheAngle", imaging::fmtGray8,
     [](TDeskewParams& p, const Reference& r) { p.MinAngle = std::fabs(r.Angle) - 0.5; },
     TPageAction::Rotate, Expect::Rotated},
    {"MinConfidenceAboveTheConfidence", imaging::fmtBinary,
     [](TDeskewParams& p, const Reference& r) { p.MinConfidence = r.Confidence + 0.01; },
     TPageAction::Unsure, Expect::AsLoaded},
    {"MinConfidenceAtTheConfidence", imaging::fmtGray8,
     [](TDeskewParams& p, const Reference& r) { p.MinConfidence = r.Confidence; },
     TPageAction::Rotate, Expect::Rotated},
    {"DetectOnly", imaging::fmtGray8,
     [](TDeskewParams& p, const Reference&) { p.DetectOnly = true; }, TPageAction::Rotate,
     Expect::NoImage},
    {"DetectOnlyUnsure", imaging::fmtGray8,
     [](TDeskewParams& p, const Reference&) {
       p.DetectOnly = true;
       p.MinConfidence = 1.5;
     },
     TPageAction::Unsure, Expect::NoImage},
    {"KeepSize", imaging::fmtR8G8B8, [](TDeskewParams& p, const Reference&) { p.KeepSize = true; },
     TPageAction::Rotate, Expect::Cropped},
    {"SmoothGrey", imaging::fmtGray8, [](TDeskewParams& p, const Reference&) { p.Smooth = true; },
     TPageAction::Rotate, Expect::Smooth},
    {"SmoothColour", imaging::fmtR8G8B8,
     [](TDeskewParams& p, const Reference&) { p.Smooth = true; }, TPageAction::Rotate,
     Expect::Smooth},
    {"SmoothLeavesBilevelSheared", imaging::fmtBinary,
     [](TDeskewParams& p, const Reference&) { p.Smooth = true; }, TPageAction::Rotate,
     Expect::Rotated},
    {"SmoothLeavesPaletteSheared", imaging::fmtIndex8,
     [](TDeskewParams& p, const Reference&) { p.Smooth = true; }, TPageAction::Rotate,
     Expect::Rotated},
};

INSTANTIATE_TEST_SUITE_P(Options, DeskewOptionsTest, ::testing::ValuesIn(OptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& param) {
                           return std::string(param.param.Name);
                         });

}  // namespace
}  // namespace deskew
