// The Photoshop codec: the third-party files (broken ones refused, modes we
// leave out refused by name, composites matched against the pictures shipped
// with them, truncated copies safe), PackBits rows, small files built byte by
// byte for each colour mode, and round trips over every pixel format the
// writer stores.
#include <gtest/gtest.h>

#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/psd/PsdFileFormat.h"
#include "imaging/codecs/psd/PsdPackBits.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ImageFixtures.h"
#include "support/ReferenceTools.h"

using namespace imaging;
using namespace suite_test;

namespace {

const TFileSuite Suite{"psd",
                       {".psd", ".pdd", ".psb"},
                       {
                           "pillow/combined_larger_than_size.psd",
                           "oiio/testsuite/psd/crash-005c.psd",
                           "oiio/testsuite/psd/crash-eofstring.psd",
                           "oiio/testsuite/psd/crash-bomb-30000.psd",
                           "oiio/testsuite/psd/crash-rowbounds-f999.psd",
                           "oiio/testsuite/psd-colormodes/bad_colormode.psd",
                       }};

// Files for the cases are found under this directory, and the references are looked up there too.
fs::path Dir() {
  return Suite.Dir();
}

// Files in modes or depths we do not read, with the cause we give.
const struct {
  const char* File;
  const char* Cause;
} Refused[] = {
    {"oiio/testsuite/psd-colormodes/pattern2-8-lab.psd", "Unsupported colour mode Lab (9)"},
    {"oiio/testsuite/psd-colormodes/pattern2-8-multichannel.psd",
     "Unsupported colour mode multichannel (7)"},
    {"kimageformats/mch1-8bits.psd", "Unsupported colour mode multichannel (7)"},
    {"oiio/testsuite/psd/Layers_32bit_RGB.psd", "depth of 32 bits"},
};

// Damage only outside the composite, but lengths that cannot hold: a reader
// of the composite alone may decode them or not; we refuse them.
const char* const EitherWay[] = {"oiio/testsuite/psd/crash-psd-exif-1632.psd",
                                 "oiio/testsuite/psd/crash-thumb-1626.psd"};

// Gives the picture a decoded file is compared with. pillow/rgba.psd uses another file's PNG.
// Colour-mode files use ref/<name>.tif and fall back to a shared pattern, with alpha for indexed
// ones. Any other a.psd uses a.png beside it. An empty path means no comparison.
fs::path ReferenceOf(const std::string& name) {
  if (name == "pillow/rgba.psd") return Dir() / "pillow/imagedraw_square.png";
  // The colour-mode suite's decodes are TIFF files.
  const fs::path modes = "oiio/testsuite/psd-colormodes";
  if (fs::path(name).parent_path() == modes) {
    const fs::path own = Dir() / modes / "ref" / (fs::path(name).filename().string() + ".tif");
    if (fs::exists(own)) return own;
    if (name.find("-indexed") != std::string::npos) return Dir() / modes / "ref/pattern2-alpha.tif";
    return Dir() / modes / "ref/pattern2.tif";
  }
  const fs::path png = (Dir() / name).replace_extension(".png");
  return fs::exists(png) ? png : fs::path();
}

class PsdFiles : public SuiteFileTest {};

// The steps go in order: load or fail cleanly; stop for must-fail files; require a failure naming
// the cause for Refused ones; stop after loading for EitherWay. The rest must load and keep
// truncated copies safe before the pixel comparison.
TEST_P(PsdFiles, LoadOrFailCleanly) {
  const TLoaded r = LoadOrFailCleanly(GetParam());
  if (GetParam().MustFail()) return;
  const std::string& name = GetParam().Name;
  for (const auto& refused : Refused)
    if (name == refused.File) {
      EXPECT_FALSE(r.Loaded);
      EXPECT_NE(r.Error.find(refused.Cause), std::string::npos) << r.Error;
      return;
    }
  // The outcome of loading these files is not checked either way.
  if (std::find(std::begin(EitherWay), std::end(EitherWay), name) != std::end(EitherWay)) return;
  ASSERT_TRUE(r.Loaded) << r.Error;
  ExpectTruncatedCopiesFailCleanly(GetParam().Path());
  const fs::path ref = ReferenceOf(name);
  if (ref.empty()) return;
  const TImageData& image = r.First();
  std::vector<uint32_t> theirs;
  if (ref.extension() == ".tif") {
    int32_t w = 0, h = 0;
    // TIFF references are read through the external tiff2rgba program, so the test is skipped
    // rather than failed where it is missing.
    if (const std::string why = testing_support::MissingProgram("tiff2rgba"); !why.empty())
      GTEST_SKIP() << why;
    if (!ReadTiffReference(ref, w, h, theirs)) GTEST_SKIP() << "tiff2rgba cannot read " << ref;
    ASSERT_EQ(image.Width, w);
    ASSERT_EQ(image.Height, h);
  } else {
    imaging::TImageData expected;
    ASSERT_TRUE(LoadFile(ref, expected).Loaded) << ref;
    ASSERT_EQ(image.Width, expected.Width);
    ASSERT_EQ(image.Height, expected.Height);
    theirs = Argb(expected);
  }
  const std::vector<uint32_t> mine = Argb(image);
  // Unblending a composite from white may round the other way.
  const int tolerance = GetFormatInfo(image.Format)->HasAlphaChannel ? 1 : 0;
  // Counts pixels that differ by more than the tolerance, and every pixel must match.
  EXPECT_EQ(Differences(mine, theirs, tolerance), 0)
      << "against " << ref << FirstDifference(mine, theirs);
}

INSTANTIATE_TEST_SUITE_P(Psd, PsdFiles, ::testing::ValuesIn(SuiteCases(Suite)), SuiteCaseName);

// A header n of 0 to 127 copies n+1 literal bytes; 0xFE (-2) repeats the next byte 3 times; 0x80
// does nothing. So 02 1 2 3 | FE 9 | 80 | 00 7 gives 1 2 3 9 9 9 7.
TEST(PsdPackBits, RowsDecodeAndBadRowsAreRefused) {
  // clang-format off
  const uint8_t row[] = {0x02, 1, 2, 3,  0xFE, 9,  0x80,  0x00, 7};
  // clang-format on
  uint8_t out[7] = {};
  psd::UnpackBitsRow(row, sizeof row, out, sizeof out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), (std::vector<uint8_t>{1, 2, 3, 9, 9, 9, 7}));
  // With room for 5 bytes the run of 9s overflows. With 5 input bytes the run header has no byte
  // to repeat.
  EXPECT_THROW(psd::UnpackBitsRow(row, sizeof row, out, 5), EImagingError);  // runs past the row
  EXPECT_THROW(psd::UnpackBitsRow(row, 5, out, 7), EImagingError);           // data ends early

  std::vector<uint8_t> plain(300);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = i < 200 ? 5 : static_cast<uint8_t>(i);
  std::vector<uint8_t> packed;
  psd::PackBitsRow(plain.data(), 300, packed);
  // 200 fives fit in two repeat runs of at most 128 (4 bytes). 100 distinct bytes need one
  // 101-byte literal run, so about 105 bytes are expected.
  EXPECT_LT(packed.size(), 120u);
  std::vector<uint8_t> back(300);
  psd::UnpackBitsRow(packed.data(), int64_t(packed.size()), back.data(), 300);
  EXPECT_EQ(back, plain);
}

// Fields are big-endian, 16 and 32 bits.
void Put16(std::vector<uint8_t>& f, uint32_t v) {
  f.push_back(uint8_t(v >> 8));
  f.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& f, uint32_t v) {
  Put16(f, v >> 16);
  Put16(f, v & 0xFFFF);
}

// A raw composite: header, colour-mode data, no resources or layers, planes.
std::vector<uint8_t> Psd(uint16_t channels, uint32_t w, uint32_t h, uint16_t depth, uint16_t mode,
                         const std::vector<uint8_t>& modeData, const std::vector<uint8_t>& planes) {
  // Signature, version 1, then six reserved zero bytes. Height is written before width. The three
  // zero words after the mode data are the lengths of the resources and layers, and a compression
  // of 0, which means raw planes.
  std::vector<uint8_t> f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  Put16(f, channels);
  Put32(f, h);
  Put32(f, w);
  Put16(f, depth);
  Put16(f, mode);
  Put32(f, uint32_t(modeData.size()));
  f.insert(f.end(), modeData.begin(), modeData.end());
  Put32(f, 0);
  Put32(f, 0);
  Put16(f, 0);
  f.insert(f.end(), planes.begin(), planes.end());
  return f;
}

// A 768-byte table: reds run 0 to 255, greens are all 0 and blues run 255 down to 0. Index 1 is
// therefore R 1, G 0, B 254, which is 0xFF0100FE.
std::vector<uint8_t> GreyRamp() {
  std::vector<uint8_t> t(768);
  for (int i = 0; i < 768; ++i) t[i] = uint8_t(i < 256 ? i : (i < 512 ? 0 : 255 - (i - 512)));
  return t;
}

// clang-format off
const BuiltCase BuiltCases[] = {
  // 10 pixels, a set bit is black.
  {"Bitmap", Psd(1, 10, 1, 1, 0, {}, {0xA0, 0x40}),
   {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000}},
  {"GreyAlpha", Psd(2, 2, 1, 8, 1, {}, {10, 200, 255, 0}), {0xFF0A0A0A, 0x00C8C8C8}},
  {"Grey16", Psd(1, 1, 1, 16, 1, {}, {0xFF, 0xFF}), {0xFFFFFFFF}},
  // The table holds all reds, then all greens, then all blues.
  {"Indexed", Psd(1, 2, 1, 8, 2, GreyRamp(), {1, 254}), {0xFF0100FE, 0xFFFE0001}},
  {"Rgb", Psd(3, 2, 1, 8, 3, {}, {1, 2, 3, 4, 5, 6}), {0xFF010305, 0xFF020406}},
  {"RgbAlpha16", Psd(4, 1, 1, 16, 3, {}, {0xFF, 0xFF, 0, 0, 0x80, 0x80, 0x80, 0x80}),
   {0x80FF0080}},
  // Inverted ink: 255 is none. Cyan 50 % and no black gives red 128.
  {"Cmyk", Psd(4, 2, 1, 8, 4, {}, {127, 255, 255, 255, 255, 255, 255, 0}),
   {0xFF7FFFFF, 0xFF000000}},
};
// clang-format on

class PsdBuilt : public ::testing::TestWithParam<BuiltCase> {};

// Planes follow one another, so Rgb's 1 2 | 3 4 | 5 6 make pixel 0 R1 G3 B5, which is 0xFF010305.
// In RgbAlpha16, 16-bit samples keep their high byte: FFFF, 0000, 8080 and alpha 8080 give
// 0x80FF0080. In Bitmap, 0xA0 sets pixels 0 and 2 and 0x40 sets pixel 9.
TEST_P(PsdBuilt, DecodesToTheExpectedPixels) {
  ExpectDecodesTo("psd", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Psd, PsdBuilt, ::testing::ValuesIn(BuiltCases),
                         [](const auto& p) { return std::string(p.param.Name); });

// A raw RGB composite whose compression field says method.
std::vector<uint8_t> PsdCompressedWith(uint8_t method) {
  // The header is 26 bytes, and the three empty sections' lengths take 12 more. That puts the
  // 16-bit compression field at bytes 38 and 39, with its low byte at 39.
  std::vector<uint8_t> f = Psd(3, 1, 1, 8, 3, {}, {0, 0, 0});
  f[39] = method;  // after the header and three empty sections
  return f;
}

// Each error must contain its cause. "planes cut" gives 47 of the 48 bytes that 3 channels of 4 by
// 4 need. "huge claim" asks for 30000 by 30000 pixels with no data at all.
TEST(PsdErrors, NameTheCause) {
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
    const char* Cause;
  } cases[] = {
      {"planes cut", Psd(3, 4, 4, 8, 3, {}, std::vector<uint8_t>(47)), "image data"},
      {"too few channels", Psd(2, 1, 1, 8, 3, {}, {1, 2}), "needs 3 channels"},
      {"short colour table", Psd(1, 1, 1, 8, 2, {1, 2, 3}, {0}), "3 bytes instead of 768"},
      {"huge claim", Psd(3, 30000, 30000, 8, 3, {}, {}), "image data"},
      {"wrong depth", Psd(3, 1, 1, 1, 3, {}, {0, 0, 0}), "depth of 1 bits"},
      // Numbers the file gives are named as its maker names them.
      {"Lab", Psd(3, 1, 1, 8, 9, {}, {0, 0, 0}), "Unsupported colour mode Lab (9)"},
      {"ZIP", PsdCompressedWith(2), "Unsupported compression method ZIP (2)"},
  };
  for (const auto& c : cases) {
    imaging::TImageData image;
    std::string error;
    EXPECT_FALSE(LoadFromBytes("psd", c.File, image, error)) << c.Name;
    EXPECT_NE(error.find(c.Cause), std::string::npos) << c.Name << ": " << error;
  }
}

struct RoundTripCase {
  TImageFormat Format;
  bool PackBits;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << PixelFormatName(c.Format) << (c.PackBits ? "PackBits" : "Raw");
}

class PsdRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// 37 by 5 gives odd row lengths. The first fifth of the bytes is 7, a run PackBits can compress,
// and the rest vary. Palette entry 9 is made transparent, so alpha in the table must survive too.
TEST_P(PsdRoundTrip, KeepsEveryPixel) {
  const RoundTripCase c = GetParam();
  InitImageFiles();
  ASSERT_TRUE(SetOption(PSDPackBitsOption, c.PackBits ? OptionTrue : OptionFalse));
  imaging::TImageData image;
  ASSERT_TRUE(NewImageData(37, 5, c.Format, image));
  for (int32_t i = 0; i < image.Size; ++i)
    image.Bits()[i] = static_cast<uint8_t>(i < image.Size / 5 ? 7 : (i / 3) * 37 + (i % 7 == 0));
  if (image.Palette())
    for (int32_t i = 0; i < 256; ++i)
      image.Palette()[i] = testing_support::Rgba(i, 255 - i, i / 2, i == 9 ? 0 : 255);
  const std::vector<uint8_t> file = SaveToBytes("psd", image);
  // Reset to the default before anything can fail, so later tests see PackBits on.
  ASSERT_TRUE(SetOption(PSDPackBitsOption, OptionTrue));
  imaging::TImageData back;
  std::string error;
  ASSERT_TRUE(LoadFromBytes("psd", file, back, error)) << error;
  EXPECT_EQ(back.Format, c.Format);
  EXPECT_EQ(testing_support::Bytes(back), testing_support::Bytes(image));
  if (image.Palette()) {
    EXPECT_EQ(std::memcmp(back.Palette(), image.Palette(), 256 * 4), 0);
  }
}

// Each case name is the pixel format's name plus PackBits or Raw.
INSTANTIATE_TEST_SUITE_P(Psd, PsdRoundTrip,
                         ::testing::ValuesIn(std::vector<RoundTripCase>{{fmtIndex8, true},
                                                                        {fmtGray8, false},
                                                                        {fmtGray8, true},
                                                                        {fmtA8Gray8, true},
                                                                        {fmtGray16, true},
                                                                        {fmtA16Gray16, false},
                                                                        {fmtR8G8B8, false},
                                                                        {fmtR8G8B8, true},
                                                                        {fmtA8R8G8B8, true},
                                                                        {fmtR16G16B16, true},
                                                                        {fmtA16R16G16B16, false},
                                                                        {fmtA16R16G16B16, true}}),
                         [](const auto& p) {
                           return PixelFormatName(p.param.Format) +
                                  (p.param.PackBits ? "PackBits" : "Raw");
                         });

// Also checks that PackBits is on by default. X8R8G8B8 has no layout of its own in the file, so it
// is saved as R8G8B8 with the same visible pixels.
TEST(PsdSave, OtherFormatsAreConverted) {
  InitImageFiles();
  EXPECT_EQ(QueryOption(PSDPackBitsOption), OptionTrue);
  imaging::TImageData image;
  ASSERT_TRUE(NewImageData(3, 2, fmtX8R8G8B8, image, 0x00402010));
  const std::vector<uint8_t> file = SaveToBytes("psd", image);
  imaging::TImageData back;
  std::string error;
  ASSERT_TRUE(LoadFromBytes("psd", file, back, error)) << error;
  EXPECT_EQ(back.Format, fmtR8G8B8);
  EXPECT_EQ(Argb(back), Argb(image));
}

}  // namespace
