// The PCX reader: the third-party files (broken ones refused, decodes
// matched against the pictures shipped with them, truncated copies safe)
// and small files built byte by byte for each plane layout and palette.
#include <gtest/gtest.h>

#include "codecs/FileSuiteSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/ImageFixtures.h"

using namespace imaging;
using namespace suite_test;

namespace {

const TFileSuite Suite{
    "pcx", {".pcx"}, {"pillow/01r_00.pcx", "pillow/ossfuzz-4836216264589312.pcx"}};

class PcxFiles : public SuiteFileTest {};

TEST_P(PcxFiles, LoadOrFailCleanly) {
  const TLoaded r = LoadOrFailCleanly(GetParam());
  if (GetParam().MustFail()) return;
  ASSERT_TRUE(r.Loaded) << r.Error;
  const std::string& name = GetParam().Name;
  ExpectTruncatedCopiesFailCleanly(GetParam().Path());
  const TImageData& image = r.First();
  if (name == "pillow/pil184.pcx") {
    // The window starts at (1, 1): the size counts from there.
    EXPECT_EQ(image.Width, 447);
    EXPECT_EQ(image.Height, 144);
  }
  if (name == "pillow/p_4_planes.pcx") {
    ASSERT_EQ(image.Format, fmtIndex8);
    EXPECT_EQ(image.Bits()[0], 3);
  }
  const fs::path ref = GetParam().Path().replace_extension(".png");
  if (!fs::exists(ref)) return;
  imaging::TImageData expected;
  ASSERT_TRUE(LoadFile(ref, expected).Loaded) << ref;
  ASSERT_EQ(image.Width, expected.Width);
  ASSERT_EQ(image.Height, expected.Height);
  const std::vector<uint32_t> mine = Argb(image), theirs = Argb(expected);
  EXPECT_EQ(Differences(mine, theirs, 0), 0) << "against " << ref << FirstDifference(mine, theirs);
}

INSTANTIATE_TEST_SUITE_P(Pcx, PcxFiles, ::testing::ValuesIn(SuiteCases(Suite)), SuiteCaseName);

// A file from the header fields that matter, the EGA palette's first
// entries, and the bytes after the header.
std::vector<uint8_t> Pcx(uint8_t bpp, uint8_t planes, uint16_t w, uint16_t h, uint16_t bpl,
                         const std::vector<uint8_t>& ega, const std::vector<uint8_t>& body,
                         uint8_t encoding = 1) {
  std::vector<uint8_t> f(128 + body.size());
  f[0] = 0x0A;
  f[1] = 5;
  f[2] = encoding;
  f[3] = bpp;
  f[8] = uint8_t(w - 1);
  f[9] = uint8_t((w - 1) >> 8);
  f[10] = uint8_t(h - 1);
  f[11] = uint8_t((h - 1) >> 8);
  std::copy(ega.begin(), ega.end(), f.begin() + 16);
  f[65] = planes;
  f[66] = uint8_t(bpl);
  f[67] = uint8_t(bpl >> 8);
  std::copy(body.begin(), body.end(), f.begin() + 128);
  return f;
}

std::vector<uint8_t> WithTrailingPalette(std::vector<uint8_t> f) {
  f.push_back(0x0C);
  for (int i = 0; i < 256; ++i) f.insert(f.end(), {uint8_t(i), uint8_t(255 - i), 7});
  return f;
}

const std::vector<uint8_t> Ega4 = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};

// clang-format off
const BuiltCase BuiltCases[] = {
  // 1 bit, black and white: 10110000.
  {"Mono", Pcx(1, 1, 4, 1, 2, {}, {0xB0, 0x00}, 0),
   {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF}},
  // Two planes of 1 bit: plane 0 gives the low bit. Pixels 1, 2, 3, 0.
  {"TwoPlanes", Pcx(1, 2, 4, 1, 2, Ega4, {0xA0, 0, 0x60, 0}, 0),
   {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000}},
  // 2 bits in one plane: 00 01 10 11.
  {"TwoBits", Pcx(2, 1, 4, 1, 2, Ega4, {0x1B, 0}, 0),
   {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}},
  // 8 bits, the palette at the end; a run of 3 (0xC3) crossing into row 2.
  {"TrailingPalette", WithTrailingPalette(Pcx(8, 1, 2, 2, 2, {}, {0xC3, 5, 9})),
   {0xFF05FA07, 0xFF05FA07, 0xFF05FA07, 0xFF09F607}},
  // 8 bits in three planes, each line R plane, G plane, B plane.
  {"TrueColour", Pcx(8, 3, 2, 1, 2, {}, {1, 2, 3, 4, 5, 6}), {0xFF010305, 0xFF020406}},
  {"WithAlpha", Pcx(8, 4, 1, 1, 2, {}, {1, 0, 2, 0, 3, 0, 0x80, 0}), {0x80010203}},
};
// clang-format on

class PcxBuilt : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(PcxBuilt, DecodesToTheExpectedPixels) {
  ExpectDecodesTo("pcx", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcx, PcxBuilt, ::testing::ValuesIn(BuiltCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(PcxErrors, NameTheCause) {
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
    const char* Cause;
  } cases[] = {
      {"short lines", Pcx(8, 1, 88, 2, 12, {}, std::vector<uint8_t>(200)),
       "12 bytes per line cannot hold 88 pixels"},
      {"data ends early", Pcx(8, 3, 4, 4, 4, {}, {0xC9, 1, 2}), "image data"},
      {"huge claim", Pcx(8, 3, 65535, 65535, 65535, {}, {1, 2, 3}), "too large"},
  };
  for (const auto& c : cases) {
    imaging::TImageData image;
    std::string error;
    EXPECT_FALSE(LoadFromBytes("pcx", c.File, image, error)) << c.Name;
    EXPECT_NE(error.find(c.Cause), std::string::npos) << c.Name << ": " << error;
  }
}

TEST(PcxFormat, LoadsOnly) {
  InitImageFiles();
  TImageFileFormat* pcx = FindFormatByExtension("pcx");
  ASSERT_NE(pcx, nullptr);
  EXPECT_TRUE(pcx->CanLoad());
  EXPECT_FALSE(pcx->CanSave());
  EXPECT_EQ(pcx->Name(), "ZSoft Paintbrush Image");
}

}  // namespace
