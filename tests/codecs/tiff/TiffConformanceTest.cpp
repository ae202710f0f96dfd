// Every third-party TIFF file: what our codec loads must match libtiff's own
// RGBA reading of the same page (within the rounding of its 16-bit and alpha
// conversions), or the load must fail cleanly; the files that must fail do.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>

#include "codecs/FileSuiteSupport.h"
#include "codecs/tiff/TiffTestSupport.h"
#include "imaging/core/Conversion.h"
#include "support/TestSupport.h"

using namespace imaging;
using tiff_test::TReference;

namespace {

// Every file that may be a TIFF: the suites' own extensions, image-tiff's
// .bin file, and the fuzz findings and Pillow's timeout file, which have
// none.
const suite_test::TFileSuite Suite{"tiff",
                                   {".tif", ".tiff", ".bin", ""},
                                   {
                                       "pillow/crash-*",
                                       "pillow/oom-225817ca*",
                                       "pillow/seek_too_large.tif",
                                       "pillow/libtiff_segfault.tif",
                                       "pillow/tiff_overflow_rows_per_strip.tif",
                                       "image-tiff/fuzz_images/oom_crash/*",
                                   }};

// Largest channel difference between our page and the reference. With
// alpha, libtiff premultiplies colour into it, so the premultiplied form of
// our pixel may be the one to compare.
int MaxDifference(const TImageData& bgra, const TReference& ref) {
  int worst = 0;
  const int64_t count = int64_t{ref.Width} * ref.Height;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* p = bgra.Bits() + i * 4;
    const uint32_t r = ref.Pixels[i];
    const int want[4] = {int(TIFFGetB(r)), int(TIFFGetG(r)), int(TIFFGetR(r)), int(TIFFGetA(r))};
    int straight = 0, premultiplied = 0;
    for (int c = 0; c < 4; ++c) {
      // A colour above its alpha is no premultiplied value; it cannot
      // survive the trip to straight alpha.
      if (ref.Alpha && c < 3 && want[c] > want[3]) continue;
      const int pre = c < 3 ? (p[c] * p[3] + 127) / 255 : p[3];
      straight = std::max(straight, std::abs(p[c] - want[c]));
      premultiplied = std::max(premultiplied, std::abs(pre - want[c]));
    }
    worst = std::max(worst, ref.Alpha ? std::min(straight, premultiplied) : straight);
  }
  return worst;
}

class TiffCorpusTest : public suite_test::SuiteFileTest {};

TEST_P(TiffCorpusTest, MatchesLibtiffOrFailsCleanly) {
  const std::filesystem::path file = GetParam().Path();
  const suite_test::TLoaded r =
      suite_test::LoadOrFailCleanly(GetParam(), suite_test::LoadWithFormat("tif", true));
  if (GetParam().MustFail()) return;
  if (!r.Loaded) {
    // Refusing is allowed; the message must say why.
    EXPECT_FALSE(r.Error.empty());
    return;
  }
  ASSERT_EQ(r.Images.size(), 1u);
  const TImageData& page = r.First();
  TReference ref;
  if (!tiff_test::ReadReference(file, ref)) return;  // e.g. float samples
  // libtiff's RGBA reading flips but does not transpose orientations 5-8;
  // those are checked against their upright twin elsewhere.
  if (ref.Orientation > 4) return;
  TImageData bgra;
  ASSERT_TRUE(CopyImageData(page, bgra));
  ASSERT_TRUE(ConvertImageFormat(bgra, fmtA8R8G8B8));
  ASSERT_EQ(uint32_t(bgra.Width), ref.Width);
  ASSERT_EQ(uint32_t(bgra.Height), ref.Height);
  // One step of rounding in libtiff's 16-to-8-bit and alpha arithmetic.
  EXPECT_LE(MaxDifference(bgra, ref), ref.Alpha ? 2 : 1) << PixelFormatName(page.Format);
}

INSTANTIATE_TEST_SUITE_P(Files, TiffCorpusTest, testing::ValuesIn(suite_test::SuiteCases(Suite)),
                         suite_test::SuiteCaseName);

}  // namespace
