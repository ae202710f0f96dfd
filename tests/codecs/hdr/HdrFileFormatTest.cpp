// The Radiance HDR codec: the third-party files (broken ones refused, the
// transposed orientation refused by name, decodes matched against the float
// and 16-bit pictures shipped with them, truncated copies safe), scanline
// coding built byte by byte, and float round trips.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ImageFixtures.h"
#include "support/ReferenceTools.h"

using namespace imaging;
using namespace suite_test;

namespace {

const TFileSuite Suite{"hdr",
                       {".hdr"},
                       {"oiio/crash-res.hdr", "oiio/bomb-40000.hdr",
                        // No signature line: not taken for a Radiance file.
                        "kimageformats/fake_earth.hdr"}};

fs::path Dir() {
  return Suite.Dir();
}

// Pixel (x, y) of a float RGB image as R, G, B.
std::array<float, 3> Rgb(const TImageData& image, int64_t i) {
  const float* p = reinterpret_cast<const float*>(image.Bits()) + i * 3;
  return {p[2], p[1], p[0]};
}

class HdrFiles : public SuiteFileTest {};

TEST_P(HdrFiles, LoadOrFailCleanly) {
  const TLoaded r = LoadOrFailCleanly(GetParam());
  if (GetParam().MustFail()) return;
  const std::string& name = GetParam().Name;
  if (name == "kimageformats/orientation5.hdr") {
    EXPECT_NE(r.Error.find("Unsupported orientation \"+X 480 +Y 160\""), std::string::npos)
        << r.Error;
    return;
  }
  ASSERT_TRUE(r.Loaded) << r.Error;
  const TImageData& image = r.First();
  ASSERT_EQ(image.Format, fmtR32G32B32F);
  ExpectTruncatedCopiesFailCleanly(GetParam().Path());

  const fs::path file(name);
  const fs::path tiff = Dir() / "image-rs/reference" / (file.filename().string() + ".tiff");
  if (file.parent_path() == "image-rs" && fs::exists(tiff)) {
    int32_t w = 0, h = 0;
    std::vector<float> rgb;
    if (const std::string why = testing_support::MissingProgram("tiffcp"); !why.empty())
      GTEST_SKIP() << why;
    if (!ReadFloatTiffReference(tiff, w, h, rgb)) GTEST_SKIP() << "tiffcp cannot read " << tiff;
    ASSERT_EQ(image.Width, w);
    ASSERT_EQ(image.Height, h);
    // RGBE holds 8 bits of mantissa: decoders differ by at most half a step.
    int64_t off = 0;
    for (int64_t i = 0; i < int64_t(w) * h; ++i) {
      const auto mine = Rgb(image, i);
      const float top = std::max({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]});
      for (int c = 0; c < 3; ++c)
        if (std::fabs(mine[c] - rgb[i * 3 + c]) > top / 128 + 1e-30f) ++off;
    }
    EXPECT_EQ(off, 0) << "against " << tiff;
    return;
  }
  const fs::path png = name == "kimageformats/orientation4.hdr"
                           ? Dir() / "kimageformats/orientation_all.png"
                           : GetParam().Path().replace_extension(".png");
  if (!fs::exists(png)) return;
  imaging::TImageData expected;
  ASSERT_TRUE(LoadFile(png, expected).Loaded) << png;
  ASSERT_EQ(image.Width, expected.Width);
  ASSERT_EQ(image.Height, expected.Height);
  const std::vector<uint32_t> mine = Argb(image), theirs = Argb(expected);
  EXPECT_EQ(Differences(mine, theirs, 1), 0) << "against " << png << FirstDifference(mine, theirs);
}

INSTANTIATE_TEST_SUITE_P(Hdr, HdrFiles, ::testing::ValuesIn(SuiteCases(Suite)), SuiteCaseName);

std::vector<uint8_t> Hdr(const std::string& resolution, const std::vector<uint8_t>& pixels) {
  const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + resolution + "\n";
  std::vector<uint8_t> f(head.begin(), head.end());
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

struct BuiltCase {
  const char* Name;
  std::vector<uint8_t> File;
  std::vector<float> Rgb;  // rows from the top
};

// Mantissa m with exponent byte 129 stands for (m + 0.5) / 128.
float V(int m) {
  return (m + 0.5f) / 128;
}

// clang-format off
const BuiltCase BuiltCases[] = {
  {"Flat", Hdr("-Y 1 +X 2", {128, 64, 0, 129,  0, 0, 0, 0}),
   {V(128), V(64), V(0), 0, 0, 0}},
  // Bottom-up rows, right-to-left columns.
  {"Mirrored", Hdr("+Y 2 -X 2", {1, 0, 0, 129, 2, 0, 0, 129, 3, 0, 0, 129, 4, 0, 0, 129}),
   {V(4), V(0), V(0), V(3), V(0), V(0), V(2), V(0), V(0), V(1), V(0), V(0)}},
  // Old repeats: one pixel, then 1 1 1 2 repeats it twice.
  {"OldRepeat", Hdr("-Y 1 +X 3", {10, 20, 30, 129, 1, 1, 1, 2}),
   {V(10), V(20), V(30), V(10), V(20), V(30), V(10), V(20), V(30)}},
  // Run-length scanline of 8: R as a run of 8, G as a literal of 8, B and E as runs.
  {"RunLength", Hdr("-Y 1 +X 8", {2, 2, 0, 8,  136, 100,  8, 0, 1, 2, 3, 4, 5, 6, 7,  136, 0,  136, 129}),
   {V(100), V(0), V(0), V(100), V(1), V(0), V(100), V(2), V(0), V(100), V(3), V(0),
    V(100), V(4), V(0), V(100), V(5), V(0), V(100), V(6), V(0), V(100), V(7), V(0)}},
};
// clang-format on

void PrintTo(const BuiltCase& c, std::ostream* os) {
  *os << c.Name;
}

class HdrBuilt : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(HdrBuilt, DecodesToTheExpectedFloats) {
  const BuiltCase& c = GetParam();
  imaging::TImageData image;
  std::string error;
  ASSERT_TRUE(LoadFromBytes("hdr", c.File, image, error)) << error;
  std::vector<float> rgb;
  for (int64_t i = 0; i < int64_t(image.Width) * image.Height; ++i)
    for (float v : Rgb(image, i)) rgb.push_back(v);
  EXPECT_EQ(rgb, c.Rgb);
}

INSTANTIATE_TEST_SUITE_P(Hdr, HdrBuilt, ::testing::ValuesIn(BuiltCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(HdrErrors, NameTheCause) {
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
    const char* Cause;
  } cases[] = {
      {"transposed", Hdr("-X 2 +Y 2", std::vector<uint8_t>(16)), "Unsupported orientation"},
      {"xyz", {}, "Unsupported pixel format \"32-bit_rle_xyze\""},
      {"run too long", Hdr("-Y 1 +X 8", {2, 2, 0, 8, 137, 1}), "runs past the scanline"},
      {"wrong width", Hdr("-Y 1 +X 8", {2, 2, 0, 9, 136, 1}), "Scanline of 9 pixels"},
      {"huge claim", Hdr("-Y 40000 +X 40000", {0, 0, 0, 0}), "too large"},
      {"rows missing", Hdr("-Y 100 +X 1", {0, 0, 0, 0}), "at least 400 needed"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file = c.File;
    if (file.empty()) {
      const std::string text = "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n";
      file.assign(text.begin(), text.end());
      file.resize(file.size() + 4);
    }
    imaging::TImageData image;
    std::string error;
    EXPECT_FALSE(LoadFromBytes("hdr", file, image, error)) << c.Name;
    EXPECT_NE(error.find(c.Cause), std::string::npos) << c.Name << ": " << error;
  }
}

// Floats that RGBE holds exactly come back exactly; others within the
// precision of an 8-bit mantissa. Widths below 8 are written flat.
TEST(HdrRoundTrip, KeepsTheValues) {
  for (int32_t width : {3, 8, 300}) {
    SCOPED_TRACE(width);
    imaging::TImageData image;
    ASSERT_TRUE(NewImageData(width, 4, fmtR32G32B32F, image));
    float* p = reinterpret_cast<float*>(image.Bits());
    for (int32_t i = 0; i < width * 4 * 3; ++i)
      p[i] = i % 17 == 0 ? 0.0f
                         : (i / 3 % 9 < 5 ? 0.75f : std::ldexp(float(i % 251 + 5), i % 40 - 20));
    const std::vector<uint8_t> file = SaveToBytes("hdr", image);
    imaging::TImageData back;
    std::string error;
    ASSERT_TRUE(LoadFromBytes("hdr", file, back, error)) << error;
    ASSERT_EQ(back.Format, fmtR32G32B32F);
    for (int64_t i = 0; i < int64_t(width) * 4; ++i) {
      const auto a = Rgb(image, i), b = Rgb(back, i);
      const float top = std::max({a[0], a[1], a[2]});
      for (int c = 0; c < 3; ++c) ASSERT_LE(std::fabs(a[c] - b[c]), top / 256) << i;
    }
    // Decoded values are written again unchanged.
    EXPECT_EQ(SaveToBytes("hdr", back), file);
  }
}

TEST(HdrSave, OtherFormatsBecomeFloatRgb) {
  imaging::TImageData image;
  ASSERT_TRUE(NewImageData(10, 2, fmtA8R8G8B8, image, 0x00FF8000));
  const std::vector<uint8_t> file = SaveToBytes("hdr", image);
  imaging::TImageData back;
  std::string error;
  ASSERT_TRUE(LoadFromBytes("hdr", file, back, error)) << error;
  EXPECT_EQ(back.Format, fmtR32G32B32F);
  const auto px = Rgb(back, 0);
  EXPECT_NEAR(px[0], 0.0f, 1.0f / 255);  // half a step of the shared exponent
  EXPECT_NEAR(px[1], 128 / 255.0f, 1.0f / 256);
  EXPECT_NEAR(px[2], 1.0f, 1.0f / 256);
}

}  // namespace
