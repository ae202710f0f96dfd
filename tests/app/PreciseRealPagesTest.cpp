// --precise on real pages turned by known angles (../shared/realscans):
// the refined angle of the turned copy differs from the page's own by the
// turn within 0.02 degree, where the tenth-degree vote keeps within 0.1,
// and where it does not.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>

#include "engine/Deskew.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/SmoothRotation.h"
#include "imaging/files/Registry.h"

namespace {

double Measure(const imaging::TImageData& page, bool precise) {
  imaging::TImageData copy;
  imaging::CopyImageData(page, copy);
  deskew::TDeskewParams params;
  params.DetectOnly = true;
  params.Precise = precise;
  return deskew::DeskewPage(copy, params).Angle;
}

// A page, and whether the vote keeps within a tenth of the turn on it.
struct TRealCase {
  const char* File;
  bool VoteWithinATenth;
};

void PrintTo(const TRealCase& c, std::ostream* out) {
  *out << c.File;
}

class TurnedRealPage : public ::testing::TestWithParam<TRealCase> {};

TEST_P(TurnedRealPage, PreciseLandsWithinTwoHundredthsOfTheTurn) {
  const TRealCase c = GetParam();
  const std::filesystem::path path =
      std::filesystem::path(VARN_SOURCE_DIR) / ".." / "shared" / "realscans" / c.File;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent (../shared not here)";
  imaging::InitImageFiles();
  imaging::TImageData page;
  ASSERT_TRUE(imaging::LoadImageFile(path.string(), page));
  imaging::ConvertImageFormat(page, imaging::fmtGray8);
  const double vote = Measure(page, false), fine = Measure(page, true);
  for (double turn : {-7.3, -2.1, 3.4, 8.6}) {
    SCOPED_TRACE(turn);
    imaging::TImageData turned;
    imaging::CopyImageData(page, turned);
    // Turned counter-clockwise the lines rise: the detector says -turn.
    ASSERT_TRUE(imaging::RotateSmoothly(turned, static_cast<float>(turn), 0xFFFFFF));
    if (c.VoteWithinATenth) {
      EXPECT_NEAR(Measure(turned, false) - vote, -turn, 0.1);
    }
    EXPECT_NEAR(Measure(turned, true) - fine, -turn, 0.02);
  }
}

// Typeset and typewritten text, a page in perspective, a low-contrast
// photocopy, a colour magazine page; and a page with a table whose vote
// misses every turn by 0.2 to 0.25 degree.
INSTANTIATE_TEST_SUITE_P(Pages, TurnedRealPage,
                         ::testing::Values(TRealCase{"tess_eurotext.tif", true},
                                           TRealCase{"ocrmypdf_typewriter.png", true},
                                           TRealCase{"lept_keystone.png", true},
                                           TRealCase{"lept_contrast-orig-60.jpg", true},
                                           TRealCase{"ocrmypdf_c02-22.jpg", true},
                                           TRealCase{"tess_8071_093.3B.tif", false}));

}  // namespace
