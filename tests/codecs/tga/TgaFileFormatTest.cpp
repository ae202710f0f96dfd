// The Targa codec: the third-party files (must-fail ones refused, decodes
// matched against the pictures shipped with them, truncated copies safe),
// small files built byte by byte for origins, packets and colour maps, and
// round trips over every pixel format the writer stores.
#include <gtest/gtest.h>

#include <map>

#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/tga/TgaFileFormat.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ImageFixtures.h"

using namespace imaging;
using namespace suite_test;

namespace {

const TFileSuite Suite{"tga",
                       {".tga"},
                       {
                           "pillow/p_8.tga",
                           "pillow/cross_scan_line_truncated.tga",
                           "image-rs/regression/sixteen-bit-gray-colormap.tga",
                           "image-rs/regression/orientation-zero-width.tga",
                           "image-rs/regression/sixteen-bit-gray-colormap2.tga",
                           "image-rs/regression/overfull-image.tga",
                           "image-rs/regression/flip-zero-height.tga",
                           "image-rs/regression/flip-zero-height2.tga",
                           "image-rs/regression/bad-color-map.tga",
                           "image-rs/regression/slice-copy-length.tga",
                           "libgd/bug00247.tga",
                           "libgd/bug00247a.tga",
                           "libgd/bug00248a.tga",
                           "libgd/colormap_bits_stack_oob.tga",
                           "libgd/heap_overflow_1.tga",
                           "libgd/heap_overflow_2.tga",
                           "oiio/testsuite/crash1.tga",
                           "oiio/testsuite/crash2.tga",
                           "oiio/testsuite/crash3.tga",
                           "oiio/testsuite/crash6.tga",
                           "oiio/testsuite/crash1707.tga",
                           "oiio/testsuite/crash1708.tga",
                           "oiio/testsuite/crash3952.tga",
                           "oiio/testsuite/crash-bomb-65535.tga",
                           "oiio/testsuite/crash-20250423.tga",
                       }};

fs::path Dir() {
  return Suite.Dir();
}

// Files whose alpha is a matter of policy; only their colours are compared.
// We take alpha from the extension area's attributes type when there is one
// (utc32 says "undefined, keep"), else from the descriptor's alpha bits
// (b5-attrib declares one; rgba declares four for 32-bit pixels and we use
// the whole byte). libgd/bug00248.tga is not among the broken files: its
// two literal packets hold exactly the 199 pixels declared.
const char* const PolicyAlpha[] = {"kimageformats/rgba.tga", "image-rs/testsuite/b5-attrib.tga",
                                   "image-rs/testsuite/utc32.tga"};

std::vector<uint32_t> Opaque(std::vector<uint32_t> argb) {
  for (uint32_t& p : argb) p |= 0xFF000000u;
  return argb;
}

// The picture shipped beside a file, by each source's naming rule.
fs::path ReferenceOf(const std::string& name) {
  const fs::path file(name);
  const std::string stem = file.stem().string(), folder = file.parent_path().generic_string();
  std::vector<fs::path> candidates;
  if (folder == "pillow/common")
    candidates.push_back(Dir() / folder /
                         (stem.substr(0, stem.find('_', stem.find('_') + 1)) + ".png"));
  if (name == "pillow/200x32_p_bl_raw_origin.tga")
    candidates.push_back(Dir() / "pillow/common/200x32_p.png");
  if (folder == "image-rs/testsuite")
    candidates.push_back(Dir() / "image-rs/reference" / (file.filename().string() + ".png"));
  if (folder == "libgd" && stem.rfind("tga_read_rgb", 0) == 0)
    candidates.push_back(Dir() / "libgd/tga_read_rgb.png");
  candidates.push_back(Dir() / folder / (stem + ".png"));
  for (const auto& c : candidates)
    if (fs::exists(c)) return c;
  return {};
}

class TgaFiles : public SuiteFileTest {};

TEST_P(TgaFiles, LoadOrFailCleanly) {
  const TLoaded r = LoadOrFailCleanly(GetParam());
  if (GetParam().MustFail()) return;
  ASSERT_TRUE(r.Loaded) << r.Error;
  const std::string& name = GetParam().Name;
  ExpectTruncatedCopiesFailCleanly(GetParam().Path());
  const fs::path ref = ReferenceOf(name);
  if (ref.empty()) return;
  const TImageData& image = r.First();
  imaging::TImageData expected;
  ASSERT_TRUE(LoadFile(ref, expected).Loaded) << ref;
  ASSERT_EQ(image.Width, expected.Width);
  ASSERT_EQ(image.Height, expected.Height);
  std::vector<uint32_t> mine = Argb(image), theirs = Argb(expected);
  if (std::find(std::begin(PolicyAlpha), std::end(PolicyAlpha), name) != std::end(PolicyAlpha)) {
    mine = Opaque(mine);
    theirs = Opaque(theirs);
  }
  // The sources differ in how they widen 5-bit channels (rounding or bit
  // replication), by one at most.
  const int tolerance = GetFormatInfo(image.Format)->BytesPerPixel == 2 && !image.Palette() ? 1 : 0;
  EXPECT_EQ(Differences(mine, theirs, tolerance), 0)
      << "against " << ref << FirstDifference(mine, theirs);
}

INSTANTIATE_TEST_SUITE_P(Targa, TgaFiles, ::testing::ValuesIn(SuiteCases(Suite)), SuiteCaseName);

// A file from its header fields and the bytes after the header.
std::vector<uint8_t> Tga(uint8_t type, uint8_t depth, uint8_t descriptor, uint16_t w, uint16_t h,
                         std::vector<uint8_t> body, uint8_t mapType = 0, uint16_t mapFirst = 0,
                         uint16_t mapLength = 0, uint8_t mapBits = 0) {
  std::vector<uint8_t> f = {0,
                            mapType,
                            type,
                            uint8_t(mapFirst),
                            uint8_t(mapFirst >> 8),
                            uint8_t(mapLength),
                            uint8_t(mapLength >> 8),
                            mapBits,
                            0,
                            0,
                            0,
                            0,
                            uint8_t(w),
                            uint8_t(w >> 8),
                            uint8_t(h),
                            uint8_t(h >> 8),
                            depth,
                            descriptor};
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

// clang-format off
const BuiltCase BuiltCases[] = {
  // 2 x 2 grey, the four origins: file order is always 10 20 / 30 40.
  {"BottomLeft", Tga(3, 8, 0x00, 2, 2, {10, 20, 30, 40}),
   {0xFF1E1E1E, 0xFF282828, 0xFF0A0A0A, 0xFF141414}},
  {"TopLeft", Tga(3, 8, 0x20, 2, 2, {10, 20, 30, 40}),
   {0xFF0A0A0A, 0xFF141414, 0xFF1E1E1E, 0xFF282828}},
  {"BottomRight", Tga(3, 8, 0x10, 2, 2, {10, 20, 30, 40}),
   {0xFF282828, 0xFF1E1E1E, 0xFF141414, 0xFF0A0A0A}},
  {"TopRight", Tga(3, 8, 0x30, 2, 2, {10, 20, 30, 40}),
   {0xFF141414, 0xFF0A0A0A, 0xFF282828, 0xFF1E1E1E}},
  // A run of three crossing from the first row into the second, then a
  // literal pixel.
  {"RunAcrossRows", Tga(10, 24, 0x20, 2, 2, {0x82, 1, 2, 3, 0x00, 9, 8, 7}),
   {0xFF030201, 0xFF030201, 0xFF030201, 0xFF070809}},
  // Map entries start at index 2; 16-bit entries with the attribute bit as
  // alpha because the descriptor declares one alpha bit.
  {"MapFromIndexTwo", Tga(1, 8, 0x21, 2, 1, {0x1F, 0x80, 0xE0, 0x03, 3, 2}, 1, 2, 2, 16),
   {0x0000FF00, 0xFF0000FF}},
  // 16-bit true colour: without alpha bits the top bit is ignored.
  {"FiveBitsNoAlpha", Tga(2, 16, 0x20, 1, 1, {0x00, 0xFC}), {0xFFFF0000}},
  {"FiveBitsAlpha", Tga(2, 16, 0x21, 2, 1, {0x00, 0x7C, 0x00, 0xFC}), {0x00FF0000, 0xFFFF0000}},
  // Grey with alpha; 32-bit with eight alpha bits.
  {"GreyAlpha", Tga(3, 16, 0x28, 1, 1, {200, 100}), {0x64C8C8C8}},
  {"TrueColourAlpha", Tga(2, 32, 0x28, 1, 1, {1, 2, 3, 128}), {0x80030201}},
};
// clang-format on

class TgaBuilt : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(TgaBuilt, DecodesToTheExpectedPixels) {
  ExpectDecodesTo("tga", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Targa, TgaBuilt, ::testing::ValuesIn(BuiltCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(TgaErrors, NameTheCause) {
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
    const char* Cause;
  } cases[] = {
      {"index outside the map", Tga(1, 8, 0, 2, 1, {0, 0, 0, 1, 1, 1, 0, 5}, 1, 0, 2, 24),
       "colour index 5 outside the colour map (0 to 1)"},
      {"raw pixels cut", Tga(2, 24, 0, 2, 2, {1, 2, 3}), "12 needed"},
      {"run cut", Tga(10, 24, 0, 4, 1, {0x03, 1, 2, 3, 4, 5, 6}), "run-length data"},
      {"run past the end", Tga(10, 24, 0, 2, 1, {0x82, 1, 2, 3}), "runs past the end"},
      {"map too long", Tga(1, 8, 0, 1, 1, std::vector<uint8_t>(300 * 3 + 1), 1, 0, 300, 24),
       "300 entries"},
  };
  for (const auto& c : cases) {
    imaging::TImageData image;
    std::string error;
    EXPECT_FALSE(LoadFromBytes("tga", c.File, image, error)) << c.Name;
    EXPECT_NE(error.find(c.Cause), std::string::npos) << c.Name << ": " << error;
  }
}

struct RoundTripCase {
  TImageFormat Format;
  bool Rle;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << PixelFormatName(c.Format) << (c.Rle ? "Rle" : "Raw");
}

class TgaRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(TgaRoundTrip, KeepsEveryPixel) {
  const RoundTripCase c = GetParam();
  InitImageFiles();
  ASSERT_TRUE(SetOption(TargaRLEOption, c.Rle ? OptionTrue : OptionFalse));
  imaging::TImageData image;
  ASSERT_TRUE(NewImageData(37, 5, c.Format, image));
  // Runs, literals and a row that is one long run, alpha bits included.
  for (int32_t i = 0; i < image.Size; ++i)
    image.Bits()[i] = static_cast<uint8_t>(i < image.Size / 5 ? 7 : (i / 3) * 37 + (i % 7 == 0));
  if (image.Format == fmtX1R5G5B5)
    for (int32_t i = 1; i < image.Size; i += 2) image.Bits()[i] &= 0x7F;
  if (image.Palette())
    for (int32_t i = 0; i < 256; ++i)
      image.Palette()[i] = testing_support::Rgba(i, 255 - i, i / 2, 255 - (i & 1));
  const std::vector<uint8_t> file = SaveToBytes("tga", image);
  ASSERT_TRUE(SetOption(TargaRLEOption, OptionTrue));
  imaging::TImageData back;
  std::string error;
  ASSERT_TRUE(LoadFromBytes("tga", file, back, error)) << error;
  EXPECT_EQ(back.Format, c.Format);
  EXPECT_EQ(testing_support::Bytes(back), testing_support::Bytes(image));
  if (image.Palette()) {
    EXPECT_EQ(std::memcmp(back.Palette(), image.Palette(), 256 * 4), 0);
  }
  EXPECT_EQ(file[2] >= 9, c.Rle);
}

INSTANTIATE_TEST_SUITE_P(Targa, TgaRoundTrip,
                         ::testing::ValuesIn(std::vector<RoundTripCase>{{fmtIndex8, false},
                                                                        {fmtIndex8, true},
                                                                        {fmtGray8, false},
                                                                        {fmtGray8, true},
                                                                        {fmtA8Gray8, true},
                                                                        {fmtX1R5G5B5, false},
                                                                        {fmtA1R5G5B5, true},
                                                                        {fmtR8G8B8, false},
                                                                        {fmtR8G8B8, true},
                                                                        {fmtA8R8G8B8, false},
                                                                        {fmtA8R8G8B8, true}}),
                         [](const auto& p) {
                           return PixelFormatName(p.param.Format) + (p.param.Rle ? "Rle" : "Raw");
                         });

TEST(TgaSave, OtherFormatsAreConvertedAndRleIsTheDefault) {
  InitImageFiles();
  EXPECT_EQ(QueryOption(TargaRLEOption), OptionTrue);
  imaging::TImageData image;
  ASSERT_TRUE(NewImageData(3, 2, fmtA8R8G8B8, image));
  for (int32_t i = 0; i < 6; ++i) std::memcpy(image.Bits() + i * 4, "\x10\x20\x40\x80", 4);
  ASSERT_TRUE(ConvertImageFormat(image, fmtA16R16G16B16));
  const std::vector<uint8_t> file = SaveToBytes("tga", image);
  imaging::TImageData back;
  std::string error;
  ASSERT_TRUE(LoadFromBytes("tga", file, back, error)) << error;
  EXPECT_EQ(back.Format, fmtA8R8G8B8);
  EXPECT_EQ(Argb(back), std::vector<uint32_t>(6, 0x80402010));
  EXPECT_EQ(file[2], 10);
  EXPECT_EQ(image.Format, fmtA16R16G16B16);
}

}  // namespace
