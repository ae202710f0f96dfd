// The BMP writer: exact RLE8 codes, headers and masks for every savable
// format, writer-against-reader round trips, and saving by file name.
#include <gtest/gtest.h>

#include <random>

#include "BmpTestSupport.h"
#include "imaging/codecs/Codecs.h"
#include "imaging/codecs/bmp/BmpFileFormat.h"
#include "imaging/core/Conversion.h"
#include "imaging/files/ImageFileFormat.h"
#include "support/TestSupport.h"

using namespace imaging;
using namespace bmptest;

namespace {

// Registers the image file codecs before each test, so that SaveBmp, SetOption and SaveImageFile
// find the BMP writer.
class BmpWriter : public ::testing::Test {
 protected:
  void SetUp() override { InitImageFiles(); }
};

// An indexed image with the given rows (top row first) and a grey palette.
TImageData Indexed(const std::vector<std::vector<uint8_t>>& rows) {
  // Every row must have the length of rows[0]. Rows are copied with a stride equal to the width
  // because Index8 has 1 byte per pixel.
  TImageData image;
  NewImageData(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), fmtIndex8,
               image);
  for (size_t y = 0; y < rows.size(); ++y)
    std::copy(rows[y].begin(), rows[y].end(), image.Bits() + y * rows[0].size());
  // Sets a grey palette in which entry i has every channel equal to i, for example 7 gives
  // 0xFF070707.
  for (int i = 0; i < 256; ++i) image.Palette()[i].Color = 0xFF000000u | (i * 0x010101u);
  return image;
}

// Expected RLE8 codes: a pair n, v is a run of n copies of v; 0, n starts a literal of n pixels,
// padded to an even length; 0, 0 ends a line; 0, 1 ends the bitmap. So 300 equal pixels become a
// 255-pixel run and a 45-pixel run.
TEST_F(BmpWriter, Rle8CodesRunsLiteralsAndPadding) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> rows;
    Bytes codes;
  };
  // clang-format off
  const Case cases[] = {
      {"300 equal pixels", {std::vector<uint8_t>(300, 7)},
       {255, 7, 45, 7, 0, 0,  0, 1}},
      {"five different pixels: literal and pad", {{1, 2, 3, 4, 5}},
       {0, 5, 1, 2, 3, 4, 5, 0,  0, 0,  0, 1}},
      {"three different pixels end the row as a literal", {{1, 2, 3}},
       {0, 3, 1, 2, 3, 0,  0, 0,  0, 1}},
      {"short literals become single runs", {{1, 1, 2, 3, 4, 4}},
       {2, 1, 1, 2, 1, 3, 2, 4,  0, 0,  0, 1}},
      {"two pixels", {{5, 6}},
       {1, 5, 1, 6,  0, 0,  0, 1}},
      {"even literal has no pad; bottom row first", {{9, 9, 9, 9}, {1, 2, 3, 4}},
       {0, 4, 1, 2, 3, 4,  0, 0,  4, 9,  0, 0,  0, 1}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TImageData image = Indexed(c.rows);
    const Bytes file = SaveBmp(image);
    // 1078 is 14 + 40 + 256 palette entries of 4 bytes, so the RLE codes start right there.
    ASSERT_GE(file.size(), 1078u);
    EXPECT_EQ(Get32(file, 30), 1u);     // compression RLE8
    EXPECT_EQ(Get32(file, 10), 1078u);  // 14 + 40 + 1024
    EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), c.codes);
    // The image-size field must count the RLE code bytes exactly, not the unpacked pixel size.
    EXPECT_EQ(Get32(file, 34), c.codes.size());
    EXPECT_EQ(Get32(file, 2), 14 + 40 + 1024 + c.codes.size());
  }
}

// Offsets follow from the header size: 54 for a bare 40-byte header, 66 when 12 mask bytes follow
// it, and 122 for a 108-byte header with its masks inside. Compression 3 marks bitfields and 1
// marks RLE8.
TEST_F(BmpWriter, HeadersAndMasksPerFormat) {
  struct Case {
    TImageFormat format;
    uint32_t headerSize, bpp, compression, offset;
    std::vector<uint32_t> masks;  // R, G, B, A as found in the file
  };
  const Case cases[] = {
      {fmtIndex8, 40, 8, 1, 1078, {}},
      {fmtR5G6B5, 40, 16, 3, 66, {0xF800, 0x07E0, 0x001F}},
      {fmtA1R5G5B5, 108, 16, 3, 122, {0x7C00, 0x03E0, 0x001F, 0x8000}},
      {fmtA4R4G4B4, 108, 16, 3, 122, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {fmtX4R4G4B4, 40, 16, 3, 66, {0x0F00, 0x00F0, 0x000F}},
      {fmtX1R5G5B5, 40, 16, 0, 54, {}},
      {fmtR8G8B8, 40, 24, 0, 54, {}},
      {fmtA8R8G8B8, 40, 32, 0, 54, {}},
      {fmtX8R8G8B8, 40, 32, 0, 54, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.format));
    TImageData image;
    ASSERT_TRUE(NewImageData(3, 2, c.format, image));
    const Bytes file = SaveBmp(image);
    EXPECT_EQ(Get16(file, 0), 0x4D42u);
    EXPECT_EQ(Get32(file, 2), file.size());
    EXPECT_EQ(Get32(file, 10), c.offset);
    EXPECT_EQ(Get32(file, 14), c.headerSize);
    EXPECT_EQ(Get32(file, 18), 3u);
    EXPECT_EQ(Get32(file, 22), 2u);
    EXPECT_EQ(Get16(file, 26), 1u);
    EXPECT_EQ(Get16(file, 28), c.bpp);
    EXPECT_EQ(Get32(file, 30), c.compression);
    EXPECT_EQ(Get32(file, 34), file.size() - c.offset);
    // Both resolution fields must hold 2835 pixels per metre.
    EXPECT_EQ(Get32(file, 38), 2835u);
    EXPECT_EQ(Get32(file, 42), 2835u);
    // Masks sit at offset 54 in both layouts: right after a 40-byte header, or inside a 108-byte
    // one.
    for (size_t i = 0; i < c.masks.size(); ++i) EXPECT_EQ(Get32(file, 54 + i * 4), c.masks[i]);
    if (c.compression == 0 && c.format != fmtIndex8) {
      // Rows are padded to whole 32-bit words. At width 3, 24 bpp gives (72 + 31) / 32 = 3 words,
      // which is 12 bytes, and 16 bpp gives 2 words, which is 8 bytes.
      const uint32_t row = ((3 * c.bpp + 31) / 32) * 4;
      EXPECT_EQ(file.size(), c.offset + 2 * row);
    }
  }
}

// Whatever the writer stores, the reader gives back: every savable format,
// widths that need every amount of row padding.
TEST_F(BmpWriter, RoundTripsEverySavableFormat) {
  // A fixed seed makes every run draw the same pixels.
  std::mt19937 rng(5);
  const TImageFormat formats[] = {fmtIndex8,   fmtR5G6B5, fmtA1R5G5B5, fmtA4R4G4B4, fmtX1R5G5B5,
                                  fmtX4R4G4B4, fmtR8G8B8, fmtA8R8G8B8, fmtX8R8G8B8};
  for (TImageFormat format : formats) {
    // At 24 bpp these widths give rows of 3, 6, 9, 15 and 39 bytes, which need 1, 2, 3, 1 and 1
    // padding bytes.
    for (int32_t width : {1, 2, 3, 5, 13}) {
      SCOPED_TRACE(PixelFormatName(format) + " width " + std::to_string(width));
      TImageData image;
      ASSERT_TRUE(NewImageData(width, 4, format, image));
      for (int32_t i = 0; i < image.Size; ++i)
        image.Bits()[i] = static_cast<uint8_t>(rng() % (format == fmtIndex8 ? 4 : 256));
      if (format == fmtX1R5G5B5)  // keep the unused top bits clear, as a plain file has them
        for (int32_t i = 1; i < image.Size; i += 2) image.Bits()[i] &= 0x7F;
      if (format == fmtX8R8G8B8)
        for (int32_t i = 3; i < image.Size; i += 4) image.Bits()[i] = 0;
      if (image.Palette()) {
        for (int i = 0; i < 256; ++i) image.Palette()[i].Color = 0xFF000000u | (rng() & 0xFFFFFF);
      }

      TImageData back;
      ASSERT_TRUE(LoadBmp(SaveBmp(image), back));
      ASSERT_EQ(back.Width, width);
      ASSERT_EQ(back.Height, 4);
      EXPECT_EQ(back.Format, format) << PixelFormatName(back.Format);
      EXPECT_EQ(back.Size, image.Size);
      // A byte-exact comparison holds only if the reader returns the same format with rows packed
      // as in memory.
      EXPECT_TRUE(std::equal(image.Bits(), image.Bits() + image.Size, back.Bits()));
      if (image.Palette()) {
        for (int i = 0; i < 256; ++i) EXPECT_EQ(back.Palette()[i].Color, image.Palette()[i].Color);
      }
    }
  }
}

// RLE is a global option, so it is turned back on right after saving and before any check can
// return early. Plain rows are stored bottom row first, each padded to 4 bytes: 3 pixels and a 0.
TEST_F(BmpWriter, RleOptionOffWritesPlainIndexedRows) {
  ASSERT_TRUE(SetOption(BmpRleOption, OptionFalse));
  TImageData image = Indexed({{1, 2, 3}, {4, 5, 6}});
  const Bytes file = SaveBmp(image);
  SetOption(BmpRleOption, OptionTrue);
  EXPECT_EQ(Get32(file, 30), 0u);
  EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
}

// The upper-case extension must still pick the BMP codec. The unchanged Bits pointer and format
// show that saving did not convert or reallocate the caller's image.
TEST_F(BmpWriter, SaveImageFileWritesBmpAndKeepsTheImage) {
  testing_support::TempDir dir;
  TImageData image;
  // Every pixel starts as 0x00336699, a colour with zero alpha.
  ASSERT_TRUE(NewImageData(4, 3, fmtA8R8G8B8, image, 0x00336699));
  const uint8_t* const bitsBefore = image.Bits();
  ASSERT_TRUE(SaveImageFile(dir.File("page.BMP"), image));
  EXPECT_EQ(image.Bits(), bitsBefore);
  EXPECT_EQ(image.Format, fmtA8R8G8B8);
  TImageData back;
  ASSERT_TRUE(LoadImageFile(dir.File("page.BMP"), back));
  EXPECT_EQ(back.Width, 4);
  // The bottom-right pixel is compared through PixelArgb, which reads whatever format the file
  // loads back as.
  EXPECT_EQ(PixelArgb(back, 3, 2), PixelArgb(image, 3, 2));
}

// Formats the codec cannot store go through the conversion table; needs the
// pixel conversion of the core layer.
TEST_F(BmpWriter, ConvertsOtherFormatsByTheTable) {
  struct Case {
    TImageFormat source;
    TImageFormat stored;
    uint32_t compression;
  };
  // Gray8 is stored as Index8 and so goes through RLE8 (compression 1); every other case here is
  // stored uncompressed.
  const Case cases[] = {
      {fmtGray8, fmtIndex8, 1},     {fmtA8Gray8, fmtA8R8G8B8, 0},
      {fmtR16G16B16, fmtR8G8B8, 0}, {fmtA16R16G16B16, fmtA8R8G8B8, 0},
      {fmtR32F, fmtR8G8B8, 0},      {fmtA32R32G32B32F, fmtA8R8G8B8, 0},
      {fmtR3G3B2, fmtX1R5G5B5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatName(c.source));
    TImageData image;
    ASSERT_TRUE(NewImageData(3, 2, c.source, image, 0x00FFFFFF));
    const Bytes file = SaveBmp(image);
    EXPECT_EQ(image.Format, c.source);  // the caller's image is not converted
    EXPECT_EQ(Get32(file, 30), c.compression);
    TImageData back;
    ASSERT_TRUE(LoadBmp(file, back));
    // A 32-bit file may load as either X8R8G8B8 or A8R8G8B8, so both count as A8R8G8B8.
    EXPECT_EQ(back.Format == fmtX8R8G8B8 ? fmtA8R8G8B8 : back.Format, c.stored);
  }
}

}  // namespace
