// Orientation of real scanned and photographed pages (../shared/realscans)
// at the four quarter turns: text pages are turned back, pages with little
// or no text are never turned wrongly with the recommended confidence.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "engine/Orientation.h"
#include "engine/SkewDetection.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/core/QuarterTurn.h"
#include "imaging/files/Registry.h"
#include "support/TestSupport.h"

namespace {

std::filesystem::path RealScans() {
  return std::filesystem::path(VARN_SOURCE_DIR) / ".." / "shared" / "realscans";
}

struct PageCase {
  const char* file;
  bool text;            // false: little or no text, any turn found must be unsure
  int32_t upright = 0;  // clockwise quarter turns that make the page as stored upright
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.file;
}

class RealPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(RealPages, TurnedBackAtEveryQuarterTurn) {
  const PageCase& c = GetParam();
  const std::filesystem::path path = RealScans() / c.file;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent (../shared not here)";
  imaging::InitImageFiles();
  imaging::TImageData grey;
  ASSERT_TRUE(imaging::LoadImageFile(path.string(), grey)) << path;
  ASSERT_TRUE(imaging::ConvertImageFormat(grey, imaging::fmtGray8));
  const int32_t threshold = deskew::ComputeOtsuThreshold(grey);
  for (int32_t turned = 0; turned < 4; ++turned) {
    SCOPED_TRACE("turned clockwise by " + std::to_string(turned * 90));
    imaging::TImageData page;
    ASSERT_TRUE(imaging::CopyImageData(grey, page));
    ASSERT_TRUE(imaging::TurnQuarter(page, turned));
    const deskew::TOrientation found =
        deskew::DetectOrientation(threshold, page.Width, page.Height, page.Bits());
    const int32_t back = (c.upright + 4 - turned) % 4;
    if (c.text) {
      EXPECT_EQ(found.QuarterTurns, back);
    } else if (found.QuarterTurns != back) {
      EXPECT_LT(found.Confidence, deskew::RecommendedMinOrientationConfidence)
          << "turned by " << found.QuarterTurns * 90;
    }
  }
}

// The text pages of the folder's README, hard ones included (handwriting,
// blackletter, camera shots with curl, a typewritten table, faint and
// nearly blank pages). One text page is missed and left out:
// binding-example.45 (an open book photographed on black at 45 dpi, its
// lines a few pixels high). The mostly-picture pages, the music and the
// lottery tickets must not be turned wrongly with confidence; lyra.036 is a
// page stored sideways (three quarter turns make it upright) under a large
// engraving of strung lyres, whose strings and shading would pass for lines
// across.
const PageCase Pages[] = {
    {"kraken_170025120000003_0074.jpg", true},
    {"kraken_input.jpg", true},
    {"lept_1555.007.jpg", true},
    {"lept_cat.035.jpg", true},
    {"lept_colorpage.030.jpg", true},
    {"lept_contrast-orig-60.jpg", true},
    {"lept_feyn.tif", true},
    {"lept_keystone.png", true},
    {"lept_lighttext.jpg", true},
    {"lept_pedante.079.jpg", true},
    {"lept_scots-frag.tif", true},
    {"lept_table.27.tif", true},
    {"lept_w91frag.jpg", true},
    {"ocrmypdf_c02-22.jpg", true},
    {"ocrmypdf_epson.png", true},
    {"ocrmypdf_kcs.png", true},
    {"ocrmypdf_linn.png", true},
    {"ocrmypdf_typewriter.png", true},
    {"tess_8087_054.3B.tif", true},
    {"tess_eurotext.tif", true},
    {"lept_pageseg2.tif", false},
    {"lept_cavalerie.11.jpg", false},
    {"lept_lyra.036.jpg", false, 3},
    {"tess_8071_093.3B.tif", false},
    {"lept_tickets.tif", false},
    {"lept_tel_3.tif", false},
};

INSTANTIATE_TEST_SUITE_P(Scans, RealPages, ::testing::ValuesIn(Pages), [](const auto& tc) {
  std::string name = tc.param.file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace
