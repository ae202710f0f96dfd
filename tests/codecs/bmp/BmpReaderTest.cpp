// The BMP reader on small files built inline: every bit depth and
// compression, OS/2 and long headers, row order, alpha rules, bit fields,
// RLE codes that run off the image, and bad headers that must fail.
#include <gtest/gtest.h>

#include "BmpTestSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/TestSupport.h"

using namespace imaging;
using namespace bmptest;

namespace {

constexpr uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, White = 0xFFFFFFFF;

// Palette of distinct colours: index i has red i and blue 255 - i.
std::vector<uint32_t> RampPalette(int n) {
  std::vector<uint32_t> p;
  for (int i = 0; i < n; ++i) p.push_back(0x00000000u | (i << 16) | (255 - i));
  return p;
}

uint32_t Ramp(int i) {
  return 0xFF000000u | (i << 16) | (255 - i);
}

class BmpReader : public ::testing::Test {
 protected:
  void SetUp() override { InitImageFiles(); }
  void TearDown() override { image.Reset(); }

  // All pixels as ARGB words, top row first.
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < image.Height; ++y)
      for (int32_t x = 0; x < image.Width; ++x) v.push_back(PixelArgb(image, x, y));
    return v;
  }
  TImageData image;
};

// The same 3 x 2 picture (top row 0 1 2, bottom row 3 0 1 as indices of a
// ramp palette) stored in every indexed layout.
TEST_F(BmpReader, IndexedDepthsAndRowOrders) {
  struct Case {
    const char* name;
    BmpLayout layout;
  };
  // clang-format off
  const Case cases[] = {
      {"8 bpp bottom-up", {40, 3, 2, 8, 0, 0, RampPalette(256), {}, {3, 0, 1, 0,   0, 1, 2, 0}}},
      {"8 bpp top-down", {40, 3, -2, 8, 0, 0, RampPalette(256), {}, {0, 1, 2, 0,   3, 0, 1, 0}}},
      {"8 bpp short palette", {40, 3, 2, 8, 0, 4, RampPalette(4), {}, {3, 0, 1, 0,   0, 1, 2, 0}}},
      {"4 bpp", {40, 3, 2, 4, 0, 0, RampPalette(16), {}, {0x30, 0x10, 0, 0,   0x01, 0x20, 0, 0}}},
      {"OS/2 8 bpp", {12, 3, 2, 8, 0, 0, RampPalette(256), {}, {3, 0, 1, 0,   0, 1, 2, 0}}},
      {"124-byte header", {124, 3, 2, 8, 0, 0, RampPalette(256), {}, {3, 0, 1, 0,   0, 1, 2, 0}}},
      {"RLE8", {40, 3, 2, 8, 1, 0, RampPalette(256), {},
                {1, 3, 1, 0, 1, 1, 0, 0,   0, 3, 0, 1, 2, 0,   0, 1}}},
      {"RLE8 top-down", {40, 3, -2, 8, 1, 0, RampPalette(256), {},
                {0, 3, 0, 1, 2, 0, 0, 0,   1, 3, 1, 0, 1, 1, 0, 0,   0, 1}}},
      {"RLE4", {40, 3, 2, 4, 2, 0, RampPalette(16), {},
                {1, 0x30, 2, 0x01, 0, 0,   0, 3, 0x01, 0x20, 0, 0,   0, 1}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadBmp(MakeBmp(c.layout), image));
    EXPECT_EQ(image.Format, fmtIndex8);
    EXPECT_EQ(Pixels(),
              (std::vector<uint32_t>{Ramp(0), Ramp(1), Ramp(2), Ramp(3), Ramp(0), Ramp(1)}));
    EXPECT_EQ(image.Palette()[255].A, 255);  // every entry opaque
  }
}

TEST_F(BmpReader, OneBitRowsExpandMostSignificantBitFirst) {
  // 10 pixels wide: 1010000011 then 0101111100 (bottom row first in the file).
  BmpLayout s{40, 10, 2, 1, 0, 0, {0, White}, {}, {0x5F, 0x00, 0, 0, 0xA0, 0xC0, 0, 0}};
  ASSERT_TRUE(LoadBmp(MakeBmp(s), image));
  std::string rows;
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 10; ++x) rows += image.Bits()[y * 10 + x] ? '1' : '0';
  EXPECT_EQ(rows,
            "1010000011"
            "0101111100");
}

TEST_F(BmpReader, TrueColourDepthsAndAlphaRules) {
  struct Case {
    const char* name;
    BmpLayout layout;
    TImageFormat format;
    uint32_t first, second;
  };
  // clang-format off
  const Case cases[] = {
      {"24 bpp, padded row", {40, 2, 1, 24, 0, 0, {}, {}, {0, 0, 255, 0, 255, 0, 0, 0}},
       fmtR8G8B8, Red, Green},
      {"32 bpp, no alpha bytes", {40, 2, 1, 32, 0, 0, {}, {}, {255, 0, 0, 0, 255, 255, 255, 0}},
       fmtX8R8G8B8, Blue, White},
      {"32 bpp, one alpha byte", {40, 2, 1, 32, 0, 0, {}, {}, {255, 0, 0, 0, 255, 255, 255, 9}},
       fmtA8R8G8B8, 0x000000FF, 0x09FFFFFF},
      {"32 bpp, alpha mask keeps alpha", {108, 2, 1, 32, 3, 0, {},
       {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {255, 0, 0, 0, 255, 255, 255, 0}},
       fmtA8R8G8B8, 0x000000FF, 0x00FFFFFF},
      {"16 bpp, no masks", {40, 2, 1, 16, 0, 0, {}, {}, {0x00, 0x7C, 0xFF, 0x7F}},
       fmtX1R5G5B5, Red, White},
      {"16 bpp, top bit set", {40, 2, 1, 16, 0, 0, {}, {}, {0x00, 0x7C, 0xFF, 0xFF}},
       fmtA1R5G5B5, Red & 0x00FFFFFF, White},
      {"16 bpp 5-6-5", {40, 2, 1, 16, 3, 0, {}, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0xE0, 0x07}},
       fmtR5G6B5, Red, Green},
      {"16 bpp 4-4-4-4 with alpha", {108, 2, 1, 16, 3, 0, {}, {0x0F00, 0x00F0, 0x000F, 0xF000},
       {0x00, 0xFF, 0x0F, 0x00}}, fmtA4R4G4B4, Red, 0x000000FF},
      {"16 bpp 4-4-4 without alpha", {40, 2, 1, 16, 3, 0, {}, {0x0F00, 0x00F0, 0x000F},
       {0x00, 0x0F, 0xF0, 0x00}}, fmtX4R4G4B4, Red, Green},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadBmp(MakeBmp(c.layout), image));
    EXPECT_EQ(image.Format, c.format) << PixelFormatName(image.Format);
    EXPECT_EQ(PixelArgb(image, 0, 0), c.first);
    EXPECT_EQ(PixelArgb(image, 1, 0), c.second);
  }
}

// Bit fields other than the plain layouts are honoured: the pixels are
// unpacked by their masks (a 32-bit file storing R, G, B from the top byte
// down, and a 16-bit 3-3-2 file).
TEST_F(BmpReader, UnusualBitFieldsShowTheirRealColours) {
  ASSERT_TRUE(LoadBmp(MakeBmp({40,
                               2,
                               1,
                               32,
                               3,
                               0,
                               {},
                               {0xFF000000, 0x00FF0000, 0x0000FF00},
                               {0, 0, 0, 255, 0, 0x80, 0x40, 0x20}}),
                      image));
  EXPECT_EQ(image.Format, fmtX8R8G8B8);
  EXPECT_EQ(PixelArgb(image, 0, 0), Red);
  EXPECT_EQ(PixelArgb(image, 1, 0), 0xFF204080u);
  ASSERT_TRUE(
      LoadBmp(MakeBmp({56, 1, 1, 16, 3, 0, {}, {0xE0, 0x1C, 0x03, 0xFF00}, {0xE3, 0x80}}), image));
  EXPECT_EQ(image.Format, fmtA8R8G8B8);
  EXPECT_EQ(PixelArgb(image, 0, 0), 0x80FF00FFu);
}

// RLE8 edge cases on a 4 x 3 image (background index 0 = ramp colour 0).
TEST_F(BmpReader, Rle8DeltaAndOverruns) {
  struct Case {
    const char* name;
    Bytes codes;
    std::vector<int> indices;  // top row first
  };
  // clang-format off
  const Case cases[] = {
      {"delta (2,1) continues two columns on, one row up",
       {1, 5,  0, 2, 2, 1,  1, 7,  0, 1},
       {0, 0, 0, 0,
        0, 0, 0, 7,
        5, 0, 0, 0}},
      {"delta past the row end drops the following run",
       {2, 5,  0, 2, 2, 0,  1, 7,  0, 1},
       {0, 0, 0, 0,
        0, 0, 0, 0,
        5, 5, 0, 0}},
      {"run longer than the row is cut at its end",
       {9, 4,  0, 0,  1, 6,  0, 1},
       {0, 0, 0, 0,
        6, 0, 0, 0,
        4, 4, 4, 4}},
      {"absolute run with no data left",
       {1, 9,  0, 3},
       {0, 0, 0, 0,  0, 0, 0, 0,  9, 0, 0, 0}},
      {"rows beyond the image and deltas far away write nothing",
       {0, 2, 200, 200,  5, 9,  0, 0, 0, 0, 0, 0, 0, 0,  7, 3},
       {0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0}},
      {"absolute run with pad byte",
       {0, 3, 1, 2, 3, 0,  1, 8,  0, 1},
       {0, 0, 0, 0,  0, 0, 0, 0,  1, 2, 3, 8}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadBmp(MakeBmp({40, 4, 3, 8, 1, 0, RampPalette(256), {}, c.codes}), image));
    std::vector<int> got(image.Bits(), image.Bits() + 12);
    EXPECT_EQ(got, c.indices);
  }
}

TEST_F(BmpReader, Rle4AbsoluteRunsAndPadding) {
  // Row 0 (bottom): absolute 5 pixels 1 2 3 4 5 (3 bytes + 1 pad), then run of 2 x (6,7).
  // Row 1: absolute 3 pixels 8 9 10 (2 bytes, no pad) then end of line.
  // clang-format off
  const Bytes codes = {0, 5, 0x12, 0x34, 0x50, 0,  2, 0x67,  0, 0,
                       0, 3, 0x89, 0xA0,  0, 0,  0, 1};
  // clang-format on
  ASSERT_TRUE(LoadBmp(MakeBmp({40, 7, 2, 4, 2, 0, RampPalette(16), {}, codes}), image));
  std::vector<int> got(image.Bits(), image.Bits() + 14);
  EXPECT_EQ(got, (std::vector<int>{8, 9, 10, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}));
}

// Each broken file fails as an EImagingError that names the file, and no
// image is returned.
TEST_F(BmpReader, BadFilesFailNamingTheFile) {
  const BmpLayout good{40, 4, 2, 8, 0, 0, RampPalette(256), {}, Bytes(8, 1)};
  auto with = [&](auto change) {
    BmpLayout s = good;
    change(s);
    return MakeBmp(s);
  };
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes truncated = MakeBmp(good);
  truncated.erase(truncated.end() - 5, truncated.end());
  Bytes headerCut = MakeBmp(good);
  headerCut.resize(30);
  Bytes hugeOs2 = with([](BmpLayout& s) { s.headerSize = 12; });
  Put16(hugeOs2, 18, 40000);  // fits the pixel limit, but no data backs it
  Put16(hugeOs2, 20, 40000);
  const Case cases[] = {
      {"zero width", with([](BmpLayout& s) { s.width = 0; })},
      {"negative width", with([](BmpLayout& s) { s.width = -4; })},
      {"zero height", with([](BmpLayout& s) { s.height = 0; })},
      {"bit count 30000", with([](BmpLayout& s) { s.bpp = 30000; })},
      {"bit count 2", with([](BmpLayout& s) { s.bpp = 2; })},
      {"palette of 300", with([](BmpLayout& s) { s.colorsUsed = 300; })},
      {"66-byte header", with([](BmpLayout& s) { s.headerSize = 66; })},
      {"pixel data missing", truncated},
      {"header cut", headerCut},
      {"offset past the end", with([](BmpLayout& s) { s.offsetAdjust = 100000; })},
      {"RLE8 with 4 bits per pixel", with([](BmpLayout& s) { s.bpp = 4, s.compression = 1; })},
      {"huge dimensions", with([](BmpLayout& s) { s.width = 3000000, s.height = 2000000; })},
      {"OS/2 40000 x 40000 without data", hugeOs2},
  };
  testing_support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.WriteFile("bad.bmp", std::string(c.file.begin(), c.file.end()));
    TImageData img;
    try {
      LoadImageFile(dir.File("bad.bmp"), img);
      ADD_FAILURE() << "loaded";
    } catch (const EImagingError& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + dir.File("bad.bmp") + "\" (file format: bmp)"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(img.Bits(), nullptr);
    img.Reset();
  }
}

TEST_F(BmpReader, SignatureTestNeedsFourteenBytesAndPutsThePositionBack) {
  TImageFileFormat* bmp = FindFormatByExtension("bmp");
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->Name(), "Windows Bitmap Image");
  EXPECT_EQ(bmp->Extensions(), (std::vector<std::string>{"bmp", "dib"}));
  EXPECT_EQ(QueryOption(BmpRleOption), OptionTrue);
  uint8_t data[20] = {'B', 'M'};
  for (int64_t size : {13, 14, 20}) {
    TMemorySource source(data, size);
    EXPECT_EQ(bmp->TestFormat(source), size >= 14) << size;
    EXPECT_EQ(source.Tell(), 0);
  }
  data[1] = 'A';
  TMemorySource source(data, 20);
  EXPECT_FALSE(bmp->TestFormat(source));
}

}  // namespace
