// --precise on real pages turned by known angles (../shared/realscans):
// the refined angle of the turned copy differs from the page's own by the
// turn within 0.02 degree, where the tenth-degree vote keeps within 0.1,
// and where it does not; also on a dark table, where a fine stage of 0.06
// degree either side and its highest step missed by up to 0.04.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The page set on a dark table (level 30) a 25th of its size wide.
void OnDarkTable(imaging::TImageData& page) {
  const int32_t border = std::max(8, std::min(page.Width, page.Height) / 25);
  imaging::TImageData framed;
  ASSERT_TRUE(imaging::NewImageData(page.Width + 2 * border, page.Height + 2 * border,
                                    imaging::fmtGray8, framed));
  std::memset(framed.Bits(), 30, static_cast<size_t>(framed.Size));
  for (int32_t y = 0; y < page.Height; ++y)
    std::memcpy(framed.Bits() + static_cast<int64_t>(y + border) * framed.Width + border,
                page.Bits() + static_cast<int64_t>(y) * page.Width,
                static_cast<size_t>(page.Width));
  page = std::move(framed);
}

// A page, whether the vote keeps within a tenth of the turn on it, and
// whether it lies on a dark table.
struct TRealCase {
  const char* File;
  bool VoteWithinATenth;
  bool OnTable = false;
};

void PrintTo(const TRealCase& c, std::ostream* out) {
  *out << c.File << (c.OnTable ? " on a dark table" : "");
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
  if (c.OnTable) {
    ASSERT_NO_FATAL_FAILURE(OnDarkTable(page));
  }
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
// misses every turn by 0.2 to 0.25 degree; on a dark table, a page of
// forms and rules, and a page with a table whose vote misses by 0.7 to 2.3.
INSTANTIATE_TEST_SUITE_P(Pages, TurnedRealPage,
                         ::testing::Values(TRealCase{"tess_eurotext.tif", true},
                                           TRealCase{"ocrmypdf_typewriter.png", true},
                                           TRealCase{"lept_keystone.png", true},
                                           TRealCase{"lept_contrast-orig-60.jpg", true},
                                           TRealCase{"ocrmypdf_c02-22.jpg", true},
                                           TRealCase{"tess_8071_093.3B.tif", false},
                                           TRealCase{"lept_tel_3.tif", true, true},
                                           TRealCase{"ocrmypdf_kcs.png", false, true}));

}  // namespace
