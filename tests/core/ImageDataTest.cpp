// Image records: creation and fill for every size class, copy, validity,
// rectangles, palettes and the shapes of the layer's messages.
#include <gtest/gtest.h>

#include <type_traits>

#include <cstring>

#include "imaging/core/ImageData.h"
#include "support/ReferenceTools.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace {

// A requested w x h for a format, plus the width, height and byte size the created record must
// report. DXT1 1x1 becomes one 4x4 block of 8 bytes. DXT5 5x5 rounds to 8x8, which is four 16-byte
// blocks = 64. Binary 10x3 packs 10 bits into 2 bytes per row, 6 in all.
struct SizeCase {
  TImageFormat format;
  int32_t w, h;
  int32_t expectW, expectH, expectSize;
};

// Prints a case as format name and requested sides.
void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << PixelFormatName(c.format) << " " << c.w << "x" << c.h;
}

// Parameterised fixture over SizeCase values.
class NewImageSizes : public ::testing::TestWithParam<SizeCase> {};

// Creates the record and checks the reported sides, Size and validity against the case.
TEST_P(NewImageSizes, DimensionsAndSize) {
  const SizeCase& c = GetParam();
  imaging::TImageData img;
  ASSERT_TRUE(NewImageData(c.w, c.h, c.format, img));
  EXPECT_EQ(img.Width, c.expectW);
  EXPECT_EQ(img.Height, c.expectH);
  EXPECT_EQ(img.Size, c.expectSize);
  EXPECT_TRUE(IsImageValid(img));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(AllSizeClasses, NewImageSizes, ::testing::Values(
    SizeCase{fmtGray8, 3, 2, 3, 2, 6},
    SizeCase{fmtR5G6B5, 3, 2, 3, 2, 12},
    SizeCase{fmtR8G8B8, 3, 2, 3, 2, 18},
    SizeCase{fmtDefault, 3, 2, 3, 2, 24},
    SizeCase{fmtA16R16G16B16, 3, 2, 3, 2, 48},
    SizeCase{fmtA32R32G32B32F, 1, 1, 1, 1, 16},
    SizeCase{fmtDXT1, 1, 1, 4, 4, 8},
    SizeCase{fmtDXT5, 5, 5, 8, 8, 64},
    SizeCase{fmtBTC, 1, 1, 4, 4, 4},
    SizeCase{fmtBinary, 10, 3, 10, 3, 6}),
    [](const ::testing::TestParamInfo<SizeCase>& tc) {
      // Builds each test name from the format name, an underscore and the requested sides.
      return PixelFormatName(tc.param.format) + "_" + std::to_string(tc.param.w) + "x" +
             std::to_string(tc.param.h);
    });
// clang-format on

TEST(NewImageData, DefaultFormatResolvesToA8R8G8B8) {
  // fmtDefault is never stored: the created record reports A8R8G8B8.
  imaging::TImageData img;
  ASSERT_TRUE(NewImageData(2, 2, fmtDefault, img));
  EXPECT_EQ(img.Format, fmtA8R8G8B8);
}

// The colour is a 0x00RRGGBB value. A8R8G8B8 stores it as B, G, R with alpha 255 even though the
// top byte is zero, and R8G8B8 stores the same three bytes without alpha.
TEST(NewImageData, FillColourPerPixelSize) {
  const uint32_t colour = 0x00336699;  // red 0x99, green 0x66, blue 0x33
  struct Case {
    TImageFormat format;
    std::vector<uint8_t> pixel;
  };
  const Case cases[] = {
      {fmtA8R8G8B8, {0x33, 0x66, 0x99, 0xFF}},
      {fmtR8G8B8, {0x33, 0x66, 0x99}},
      {fmtR5G6B5, {0x33, 0x66}},  // raw bytes B, G
  };
  for (const Case& c : cases) {
    imaging::TImageData img;
    ASSERT_TRUE(NewImageData(3, 2, c.format, img, colour));
    // The pixel size comes from the expected pattern's length, and all six pixels of the 3x2 image
    // are compared.
    const size_t bpp = c.pixel.size();
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(0, std::memcmp(img.Bits() + i * bpp, c.pixel.data(), bpp))
          << PixelFormatName(c.format) << " pixel " << i;
  }
}

// The background of a Gray8 image is the weighted grey of the fill colour, rounded half to even:
// white gives 255 and black gives 0.
TEST(NewImageData, GreyBackgroundUsesBankersRounding) {
  struct Case {
    uint32_t colour;
    uint8_t grey;
  };
  // Pure red: 76.5 rounds to the even 76.
  for (Case c : {Case{0x0000FF, 76}, Case{0xFFFFFF, 255}, Case{0, 0}}) {
    imaging::TImageData img;
    ASSERT_TRUE(NewImageData(4, 3, fmtGray8, img, c.colour));
    for (int i = 0; i < img.Size; ++i) ASSERT_EQ(img.Bits()[i], c.grey);
  }
}

// An indexed image gets an all-zero palette of 256 entries. Each index byte holds the grey of the
// fill colour, so white fills with 255.
TEST(NewImageData, IndexedImageHasZeroPaletteAndGreyIndices) {
  imaging::TImageData img;
  ASSERT_TRUE(NewImageData(2, 2, fmtIndex8, img, 0xFFFFFF));
  ASSERT_NE(img.Palette(), nullptr);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(img.Palette()[i].Color, 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(img.Bits()[i], 255);
}

// 70000 x 70000 x 4 = 1.96e10 bytes exceeds the limit. NewImageData throws a message naming the
// parameters, and the record is left without a block and invalid.
TEST(NewImageData, RefusesPixelDataBeyondLimitWithoutAllocating) {
  imaging::TImageData img;
  try {
    NewImageData(70000, 70000, fmtA8R8G8B8, img);
    FAIL() << "expected an error";
  } catch (const EImagingError& e) {
    const std::string msg = e.Message();
    EXPECT_EQ(msg.rfind("Error while creating image data with params: Width=70000 Height=70000 "
                        "Format=A8R8G8B8. Exception Message: ",
                        0),
              0u)
        << msg;
  }
  EXPECT_EQ(img.Bits(), nullptr);
  EXPECT_FALSE(IsImageValid(img));
}

// A zero side is a precondition failure (EAssertionFailed), not a false return.
TEST(NewImageData, ZeroSizeIsAnAssertion) {
  imaging::TImageData img;
  EXPECT_THROW(NewImageData(0, 5, fmtGray8, img), EAssertionFailed);
}

// Size must equal the format's byte count for the sides exactly. Negative sides are refused even
// though -2 x -2 x 1 = 4 matches Size.
TEST(IsImageValid, SizeMustMatchExactly) {
  imaging::TImageData img;
  ASSERT_TRUE(NewImageData(4, 4, fmtGray8, img));
  img.Size += 1;
  EXPECT_FALSE(IsImageValid(img));
  img.Size -= 1;
  EXPECT_TRUE(IsImageValid(img));
  EXPECT_FALSE(IsImageValid(TImageData{}));
  TImageData negative{};
  negative.Width = -2, negative.Height = -2, negative.Format = fmtGray8, negative.Size = 4;
  EXPECT_FALSE(IsImageValid(negative));
}

// Copies are made on purpose only; a move leaves the source empty.
static_assert(!std::is_copy_constructible_v<TImageData> && !std::is_copy_assignable_v<TImageData>);
// Moves are noexcept, which standard containers of records rely on to move rather than copy.
static_assert(std::is_nothrow_move_constructible_v<TImageData> &&
              std::is_nothrow_move_assignable_v<TImageData>);

// A move carries both blocks and the sides to the target. The source is reset to null blocks with
// zero width and size, and reads as invalid.
TEST(TImageData, MoveTakesTheBlocksAndLeavesTheSourceEmpty) {
  TImageData src;
  ASSERT_TRUE(NewImageData(3, 2, fmtIndex8, src));
  uint8_t* const bits = src.Bits();
  const PPalette32 palette = src.Palette();
  TImageData dst = std::move(src);
  EXPECT_EQ(dst.Bits(), bits);
  EXPECT_EQ(dst.Palette(), palette);
  EXPECT_EQ(dst.Width, 3);
  EXPECT_TRUE(IsImageValid(dst));
  EXPECT_EQ(src.Bits(), nullptr);
  EXPECT_EQ(src.Palette(), nullptr);
  EXPECT_EQ(src.Width, 0);
  EXPECT_EQ(src.Size, 0);
  EXPECT_FALSE(IsImageValid(src));
  // Assigning over a valid image releases its old blocks (ASan would tell).
  TImageData other;
  ASSERT_TRUE(NewImageData(5, 5, fmtGray8, other));
  other = std::move(dst);
  EXPECT_EQ(other.Bits(), bits);
  // Reset frees the blocks and returns Format to fmtUnknown.
  other.Reset();
  EXPECT_EQ(other.Bits(), nullptr);
  EXPECT_EQ(other.Format, fmtUnknown);
}

// Clone copies pixels and palette into new blocks. Cloning an empty record gives an invalid record
// rather than throwing. CopyImageData returns false for an invalid source and leaves the
// destination as it was.
TEST(TImageData, CloneIsDeepWithThePalette) {
  TImageData src;
  ASSERT_TRUE(NewImageData(3, 3, fmtIndex8, src));
  src.Palette()[7].Color = 0x40302010;
  src.Bits()[4] = 7;
  const TImageData copy = src.Clone();
  EXPECT_NE(copy.Bits(), src.Bits());
  EXPECT_NE(copy.Palette(), src.Palette());
  EXPECT_EQ(copy.Palette()[7].Color, 0x40302010u);
  EXPECT_EQ(copy.Bits()[4], 7);
  EXPECT_FALSE(IsImageValid(TImageData{}.Clone()));
  TImageData dst;
  ASSERT_TRUE(CopyImageData(src, dst));
  EXPECT_EQ(dst.Bits()[4], 7);
  EXPECT_FALSE(CopyImageData(TImageData{}, dst));
  EXPECT_TRUE(IsImageValid(dst));  // untouched by the failed copy
}

// A 5x4 image with rectangles clipped to it. (-2, -2, 4, 4) keeps columns and rows 0..1, which is
// 4 pixels. (10, 10) lies outside and fills 0. (-5, 1, 100, 1) fills all 5 pixels of row 1. A zero
// width fills nothing. Every case still returns true.
TEST(FillImageRect, ClipsToTheImage) {
  struct Case {
    int32_t x, y, w, h;
    int expectedFilled;
  };
  for (Case c : {Case{-2, -2, 4, 4, 4}, Case{10, 10, 3, 3, 0}, Case{-5, 1, 100, 1, 5},
                 Case{2, 2, 0, 5, 0}}) {
    imaging::TImageData img;
    ASSERT_TRUE(NewImageData(5, 4, fmtA8R8G8B8, img));
    const uint32_t pixel = 0xAABBCCDD;
    ASSERT_TRUE(FillImageRect(img, c.x, c.y, c.w, c.h, &pixel));
    int filled = 0;
    for (int i = 0; i < 20; ++i) {
      uint32_t v;
      std::memcpy(&v, img.Bits() + i * 4, 4);
      if (v == pixel) ++filled;
    }
    EXPECT_EQ(filled, c.expectedFilled) << c.x << "," << c.y;
  }
}

// A 1x3 R5G6B5 image where rows 1 and 2 get the 16-bit value and row 0 stays zero. The expected
// bytes assume little-endian storage. An invalid record makes FillImageRect return false.
TEST(FillImageRect, OnePixelWideTwoBytePixels) {
  imaging::TImageData img;
  ASSERT_TRUE(NewImageData(1, 3, fmtR5G6B5, img));
  const uint16_t pixel = 0xF81F;
  ASSERT_TRUE(FillImageRect(img, 0, 1, 1, 2, &pixel));
  const uint8_t expected[6] = {0, 0, 0x1F, 0xF8, 0x1F, 0xF8};
  EXPECT_EQ(0, std::memcmp(img.Bits(), expected, 6));
  TImageData invalid{};
  EXPECT_FALSE(FillImageRect(invalid, 0, 0, 1, 1, &pixel));
}

// Ramp entry i is (i, i, i) with alpha 255, so entry 200 is 0xFFC8C8C8.
TEST(Palettes, GreyRampAndBitLayout) {
  TColor32Rec pal[256];
  MakeGrayPalette(pal, 256);
  EXPECT_EQ(pal[200].Color, 0xFFC8C8C8u);
  // 3-3-2 layout: fields overlap by a bit because the shifts are one less.
  MakeBitLayoutPalette(pal, 256, 3, 3, 2, 255);
  // Entry 0 is opaque black and entry 255 opaque white, with the requested alpha 255.
  EXPECT_EQ(pal[0].Color, 0xFF000000u);
  EXPECT_EQ(pal[255].Color, 0xFFFFFFFFu);
  // i = 0b00001010: R = (10 >> 4) & 7 = 0, G = (10 >> 1) & 7 = 5, B = 10 & 3 = 2
  EXPECT_EQ(pal[10].R, 0);
  EXPECT_EQ(pal[10].G, 5 * 255 / 7);
  EXPECT_EQ(pal[10].B, 2 * 255 / 3);
  // Fewer layout colours than entries: the rest stays zero.
  MakeBitLayoutPalette(pal, 256, 1, 1, 1, 200);
  // With one bit per channel there are only 8 layout colours: entry 7 carries the given alpha 200,
  // and entry 8 onward is zero.
  EXPECT_EQ(pal[7].A, 200);
  EXPECT_EQ(pal[8].Color, 0u);
}

TEST(Palettes, NearestIndex) {
  TColor32Rec pal[3];
  pal[0].Color = 0xFF000000;
  pal[1].Color = 0xFF101010;
  pal[2].Color = 0xFF101010;
  TColor32Rec c;
  c.Color = 0xFF0E0E0E;
  EXPECT_EQ(NearestPaletteIndex(pal, 3, c), 1);  // ties keep the first
  c.Color = 0xFF101010;
  EXPECT_EQ(NearestPaletteIndex(pal, 3, c), 1);
  // An empty palette has no nearest entry and gives -1.
  EXPECT_EQ(NearestPaletteIndex(pal, 0, c), -1);
  TColor32Rec far[1];
  far[0].Color = 0x00000000;
  c.Color = 0xFFFFFFFF;  // distance exactly 1020 is not below the start value
  EXPECT_EQ(NearestPaletteIndex(far, 1, c), -1);
  // A null palette is a precondition failure.
  EXPECT_THROW(NearestPaletteIndex(nullptr, 1, c), EAssertionFailed);
}

// Value 200 names DXT1. Value 2 is unknown: its name is the fallback text, LookupFormatInfo
// returns false, and PixelDataSize returns 0.
TEST(FormatNames, KnownAndUnknown) {
  EXPECT_EQ(PixelFormatName(static_cast<TImageFormat>(200)), "DXT1");
  EXPECT_EQ(PixelFormatName(static_cast<TImageFormat>(2)), "Unknown and unsupported format");
  TImageFormatInfo info;
  ASSERT_TRUE(LookupFormatInfo(fmtDefault, info));
  EXPECT_EQ(info.Format, fmtA8R8G8B8);
  EXPECT_FALSE(LookupFormatInfo(static_cast<TImageFormat>(2), info));
  EXPECT_EQ(PixelDataSize(static_cast<TImageFormat>(2), 4, 4), 0);
}

// Sides a forged header can give: the byte count must not wrap to a small
// or negative number, so the size limit still refuses the image.
TEST(FormatTable, HugeSidesDoNotWrapTheByteCount) {
  const int32_t w = 1684406399, h = 1618935839;
  EXPECT_GT(PixelDataSize(fmtA8R8G8B8, w, h), MaxImageDataSize);
  EXPECT_GT(PixelDataSize(fmtA32R32G32B32F, INT32_MAX, INT32_MAX), MaxImageDataSize);
  // 46340 x 11585 x 4 = 2,147,395,600 is just under INT32_MAX and comes back exactly as a 64-bit
  // count.
  EXPECT_EQ(PixelDataSize(fmtA8R8G8B8, 46340, 11585), int64_t(46340) * 11585 * 4);
  TImageData image;
  EXPECT_THROW(NewImageData(w, h, fmtA8R8G8B8, image), EImagingError);
  EXPECT_EQ(image.Bits(), nullptr);
}

// RecDiv holds each field's largest value: 1 for the 1-bit alpha, 31 for 5-bit red, 63 for 6-bit
// green. R5G6B5 has no alpha mask yet keeps ARecDiv at 1. R8G8B8 carries no packed layout.
TEST(FormatTable, PackedLayouts) {
  const TPixelFormatInfo* p = GetFormatInfo(fmtA1R5G5B5)->PixelFormat;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ABitMask, 0x8000u);
  EXPECT_EQ(p->RBitMask, 0x7C00u);
  EXPECT_EQ(p->GBitMask, 0x03E0u);
  EXPECT_EQ(p->BBitMask, 0x001Fu);
  EXPECT_EQ(p->RShift, 10);
  EXPECT_EQ(p->ARecDiv, 1);
  EXPECT_EQ(p->RRecDiv, 31);
  const TPixelFormatInfo* q = GetFormatInfo(fmtR5G6B5)->PixelFormat;
  EXPECT_EQ(q->ABitMask, 0u);
  EXPECT_EQ(q->ARecDiv, 1);
  EXPECT_EQ(q->GRecDiv, 63);
  EXPECT_EQ(GetFormatInfo(fmtR8G8B8)->PixelFormat, nullptr);
}

// In the C locale, a 100x100 A8R8G8B8 image has 40000 bytes, and 40000 / 1024 ≈ 39.06 shows as 39
// KiB. A zeroed record yields the access-violation text instead of a description.
TEST(Messages, ShapesOfDescriptionsAndErrors) {
  imaging::TImageData img;
  ASSERT_TRUE(NewImageData(100, 100, fmtA8R8G8B8, img));
  testing_support::ScopedLocaleEnv locale("C.UTF-8");
  const std::string d = DescribeImage(img);
  EXPECT_NE(d.find("Width = 100px, Height = 100px, Format = A8R8G8B8, Size = 39 KiB"),
            std::string::npos)
      << d;
  EXPECT_EQ(d.rfind("Image @", 0), 0u);
  TImageData bad{};
  EXPECT_EQ(DescribeImage(bad).rfind("Access violation encountered when getting info on image at "
                                     "address ",
                                     0),
            0u);

  // RaiseImageError formats the outer text and appends the caught exception's message after "
  // Exception Message: ". AnnotateException rethrows the same exception class with the prefix
  // added.
  try {
    try {
      throw EImagingError("inner");
    } catch (...) {
      RaiseImageError("Outer %d of %s.", {int64_t{3}, std::string("x")});
    }
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message(), "Outer 3 of x. Exception Message: inner");
  }
  try {
    try {
      throw EOutOfMemory();
    } catch (...) {
      AnnotateException("While %s.", {std::string("copying")});
    }
  } catch (const EOutOfMemory& e) {  // same class after annotation
    EXPECT_EQ(e.Message(), "While copying. Exception Message: Out of memory");
  }
}

// %n uses the locale's grouping and decimal separators at the given precision, so 1234567.126 at
// .2 gives 1.234.567,13. The block is skipped when the locale gives no comma. In C.UTF-8, %%
// prints a percent sign.
TEST(Messages, LocaleNumberFormatting) {
  {
    testing_support::ScopedLocaleEnv locale("de_DE.UTF-8");
    if (GetNumberSeparators().Decimal != ",") GTEST_SKIP() << testing_support::NoCommaLocale;
    EXPECT_EQ(FormatMessage("%.2n|%.0n", {1234567.126, int64_t{8192}}), "1.234.567,13|8.192");
  }
  testing_support::ScopedLocaleEnv c("C.UTF-8");
  EXPECT_EQ(FormatMessage("%.2n %d%% %s", {-10.0, int64_t{5}, std::string("a")}), "-10.00 5% a");
}

}  // namespace
