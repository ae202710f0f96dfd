// Whole-image conversion: the exact results of every kind pair, the fast
// paths against the plain formulas, round trips, the partner shortcut and
// the behaviour on bad input and failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/Conversion.h"
#include "imaging/core/PixelAccess.h"
#include "support/ImageFixtures.h"

using namespace imaging;
using testing_support::Bytes;
using testing_support::MakeImage;
using testing_support::Rgba;

namespace {

// Copies the floats' in-memory bytes, four per value and in the machine's byte order, so float
// source and expected bytes share the layout the converter reads and writes.
std::vector<uint8_t> FloatBytes(std::initializer_list<float> values) {
  std::vector<uint8_t> out(values.size() * 4);
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

// One conversion rule checked on a single pixel: srcBytes is the pixel as stored in src, expected
// is the stored pixel after converting to dst, and name becomes the generated test's suffix.
struct ExactCase {
  const char* name;
  TImageFormat src;
  std::vector<uint8_t> srcBytes;
  TImageFormat dst;
  std::vector<uint8_t> expected;
};

// Lets gtest print a failing case by its name instead of dumping both byte vectors.
void PrintTo(const ExactCase& c, std::ostream* os) {
  *os << c.name;
}

// One-pixel images whose converted bytes are fixed by the rules.
std::vector<ExactCase> ExactCases() {
  // clang-format off
  return {
    {"RedToGray", fmtR8G8B8, {0, 0, 255}, fmtGray8, {76}},
    {"GreenToGray", fmtR8G8B8, {0, 255, 0}, fmtGray8, {150}},
    {"BlueToGray", fmtR8G8B8, {255, 0, 0}, fmtGray8, {29}},
    {"WhiteToGray", fmtR8G8B8, {255, 255, 255}, fmtGray8, {255}},
    {"MidGreyToGray", fmtR8G8B8, {128, 128, 128}, fmtGray8, {128}},
    {"ArgbRedToGray", fmtA8R8G8B8, {0, 0, 255, 9}, fmtGray8, {76}},
    {"R5G6B5WhiteToRgb", fmtR5G6B5, {0xFF, 0xFF}, fmtR8G8B8, {254, 254, 254}},
    {"R5G6B5WhiteToGray", fmtR5G6B5, {0xFF, 0xFF}, fmtGray8, {254}},
    {"A8Gray8ToGray", fmtA8Gray8, {200, 17}, fmtGray8, {200}},
    {"A8Gray8ToArgb", fmtA8Gray8, {200, 17}, fmtA8R8G8B8, {200, 200, 200, 17}},
    {"Gray8ToGray16TimesDoubleFiftySix", fmtGray8, {0x80}, fmtGray16, {0x00, 0x80}},
    {"Gray16ToGray8HighByte", fmtGray16, {0xFF, 0x80}, fmtGray8, {0x80}},
    {"Gray8ToRgb", fmtGray8, {77}, fmtR8G8B8, {77, 77, 77}},
    {"Gray8ToXrgbLeavesFourthByteZero", fmtGray8, {77}, fmtX8R8G8B8, {77, 77, 77, 0}},
    {"Gray8ToArgbOpaque", fmtGray8, {77}, fmtA8R8G8B8, {77, 77, 77, 255}},
    {"RgbToArgbOpaque", fmtR8G8B8, {1, 2, 3}, fmtA8R8G8B8, {1, 2, 3, 255}},
    {"RgbToXrgbZero", fmtR8G8B8, {1, 2, 3}, fmtX8R8G8B8, {1, 2, 3, 0}},
    {"ArgbToRgb", fmtA8R8G8B8, {1, 2, 3, 4}, fmtR8G8B8, {1, 2, 3}},
    // The general channel path writes alpha into the X byte as well.
    {"XrgbToArgbGeneral", fmtX8R8G8B8, {1, 2, 3, 4}, fmtA8R8G8B8, {1, 2, 3, 255}},
    {"ArgbToR16", fmtA8R8G8B8, {1, 2, 3, 4}, fmtA16R16G16B16,
     {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04}},
    {"ArgbToPackedA1", fmtA8R8G8B8, {0xFF, 0x00, 0xFF, 0x80}, fmtA1R5G5B5, {0x1F, 0xFC}},
    {"ArgbToPackedR3G3B2", fmtA8R8G8B8, {0xFF, 0x20, 0xE0, 0xFF}, fmtR3G3B2, {0xE7}},
    {"ArgbWhiteToX5R1G1B1", fmtA8R8G8B8, {255, 255, 255, 255}, fmtX5R1G1B1, {0x07}},
    // Float 0.5 -> 32768 (32767.5 to even) -> 127; clamped 1.5 and -0.2.
    {"FloatToArgbClampsAndRounds", fmtA32R32G32B32F, FloatBytes({0.5f, -0.2f, 1.5f, 1.0f}),
     fmtA8R8G8B8, {127, 0, 255, 255}},
    {"SwappedFloatToArgb", fmtA32B32G32R32F, FloatBytes({1.0f, 0.0f, 0.0f, 1.0f}),
     fmtA8R8G8B8, {0, 0, 255, 255}},
    {"FloatToGray16", fmtR32G32B32F, FloatBytes({0.0f, 0.0f, 1.0f}), fmtGray16,
     {0x8B, 0x4C}},  // Round(0.29899999499320984 * 65535) = 19595
    {"GrayToFloat", fmtGray16, {0xFF, 0xFF}, fmtR32F, FloatBytes({65535 * (1.0f / 65535.0f)})},
    {"Gray32KeepsBothWords", fmtGray32, {0x11, 0x22, 0x33, 0x44}, fmtGray64,
     {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44}},
    {"Gray16ToIndex8UsesTopBits", fmtGray16, {0xFF, 0xA0}, fmtIndex8, {0xA0}},
  };
  // clang-format on
}

// Parameterised fixture: each instance receives one ExactCase through GetParam.
class ExactConversion : public ::testing::TestWithParam<ExactCase> {};

// Builds a 1x1 image from the source bytes and converts it in place. The check covers three
// things: the record's format, its validity (Size must match the new format's byte count) and the
// exact output bytes.
TEST_P(ExactConversion, GivesTheStatedBytes) {
  const ExactCase& c = GetParam();
  imaging::TImageData img;
  MakeImage(img, c.src, 1, 1, c.srcBytes);
  ASSERT_TRUE(ConvertImageFormat(img, c.dst));
  EXPECT_EQ(img.Format, c.dst);
  EXPECT_TRUE(IsImageValid(img));
  EXPECT_EQ(Bytes(img), c.expected);
}

// The name callback turns each case's name into the test suffix, so names must stay unique and be
// made of letters, digits and underscores only, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Rules, ExactConversion, ::testing::ValuesIn(ExactCases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Index 7 -> (B 10, G 20, R 30, A 40): the fast paths copy the entry, the
// general path scales it by 256 and back by 255 div 65535.
struct PaletteCase {
  // Target format for the one-pixel Index8 image.
  TImageFormat dst;
  // Stored bytes of the converted pixel, B, G, R, A order for the 8-bit colour formats.
  std::vector<uint8_t> expected;
};

// Prints a case as "Index8 to <format>" so a failure names its target.
void PrintTo(const PaletteCase& c, std::ostream* os) {
  *os << "Index8 to " << PixelFormatName(c.dst);
}

// Parameterised fixture over PaletteCase values.
class IndexedSource : public ::testing::TestWithParam<PaletteCase> {};

// Only entry 7 is set, and the single pixel points at it, so any result not taken from that entry
// shows up. Once converted to a non-indexed format the record must no longer hold a palette.
TEST_P(IndexedSource, ConvertsEntrySeven) {
  imaging::TImageData img;
  MakeImage(img, fmtIndex8, 1, 1, {7});
  img.Palette()[7] = Rgba(30, 20, 10, 40);
  ASSERT_TRUE(ConvertImageFormat(img, GetParam().dst));
  EXPECT_EQ(Bytes(img), GetParam().expected);
  EXPECT_EQ(img.Palette(), nullptr);
}

// X8R8G8B8 traced through the general path: blue 10 x 256 = 2560, and 2560 x 255 div 65535 = 9.
// Alpha 40 gives 10240 and then 39. For A16Gray16, grey 22 becomes 22 x 65535 div 255 = 5654 =
// 0x1616, and alpha 10240 = 0x2800 is stored low byte first.
INSTANTIATE_TEST_SUITE_P(
    Entry, IndexedSource,
    ::testing::Values(PaletteCase{fmtA8R8G8B8, {10, 20, 30, 40}},
                      PaletteCase{fmtR8G8B8, {10, 20, 30}},
                      PaletteCase{fmtX8R8G8B8, {9, 19, 29, 39}},
                      // grey of (30, 20, 10) is 22; general: 22 * 65535 div 255, alpha 40 * 256
                      PaletteCase{fmtGray8, {22}},
                      PaletteCase{fmtA16Gray16, {0x16, 0x16, 0x00, 0x28}}));

// Grey values pass through unchanged as indices because the new palette is the grey ramp, entry i
// = (i, i, i, 255), so each index names its own grey.
TEST(ConvertImageFormat, GrayToIndexedKeepsBytesAndBuildsRamp) {
  imaging::TImageData img;
  MakeImage(img, fmtGray8, 2, 2, {0, 7, 128, 255});
  ASSERT_TRUE(ConvertImageFormat(img, fmtIndex8));
  EXPECT_EQ(Bytes(img), (std::vector<uint8_t>{0, 7, 128, 255}));
  ASSERT_NE(img.Palette(), nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(img.Palette()[i].Color, Rgba(i, i, i, 255).Color) << i;
}

// Three pixels, two colours. The colour seen twice takes entry 0 and the other entry 1, and the
// next entry is opaque black. Bytes are B, G, R, A, so stored (1, 2, 3, 255) is Rgba(3, 2, 1,
// 255).
TEST(ConvertImageFormat, FewColoursReduceExactlyByFrequency) {
  imaging::TImageData img;
  MakeImage(img, fmtA8R8G8B8, 3, 1, {1, 2, 3, 255, 9, 8, 7, 255, 1, 2, 3, 255});
  ASSERT_TRUE(ConvertImageFormat(img, fmtIndex8));
  EXPECT_EQ(Bytes(img), (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(img.Palette()[0].Color, Rgba(3, 2, 1, 255).Color);
  EXPECT_EQ(img.Palette()[1].Color, Rgba(7, 8, 9, 255).Color);
  EXPECT_EQ(img.Palette()[2].Color, Rgba(0, 0, 0, 255).Color);
}

// Converting to the current format, or to fmtDefault, which resolves to A8R8G8B8, succeeds without
// reallocating: the block pointer and format stay as they were.
TEST(ConvertImageFormat, SameFormatKeepsTheBlock) {
  for (TImageFormat target : {fmtA8R8G8B8, fmtDefault}) {
    imaging::TImageData img;
    ASSERT_TRUE(NewImageData(3, 2, fmtA8R8G8B8, img));
    const uint8_t* before = img.Bits();
    EXPECT_TRUE(ConvertImageFormat(img, target));
    EXPECT_EQ(img.Bits(), before);
    EXPECT_EQ(img.Format, fmtA8R8G8B8);
  }
}

// For pairs that differ only in red/blue order, conversion must trade the first and third channel
// words of every pixel in place. bpp is bytes per pixel and wordBytes is bytes per channel word.
TEST(ConvertImageFormat, RedBluePartnersSwapInPlace) {
  struct Pair {
    TImageFormat from, to;
    int32_t bpp, wordBytes;
  };
  for (const Pair& p :
       {Pair{fmtR16G16B16, fmtB16G16R16, 6, 2}, Pair{fmtA16B16G16R16, fmtA16R16G16B16, 8, 2},
        Pair{fmtA32R32G32B32F, fmtA32B32G32R32F, 16, 4}, Pair{fmtB32G32R32F, fmtR32G32B32F, 12, 4},
        Pair{fmtA16R16G16B16F, fmtA16B16G16R16F, 8, 2}}) {
    imaging::TImageData img;
    ASSERT_TRUE(NewImageData(2, 1, p.from, img));
    // Ordinary finite values of every width: 0x3C00 + i is a half float.
    for (int32_t i = 0; i < img.Size / p.wordBytes; ++i) {
      if (p.wordBytes == 2) {
        const uint16_t v = static_cast<uint16_t>(0x3C00 + i);
        std::memcpy(img.Bits() + 2 * i, &v, 2);
      } else {
        const float v = 0.25f * (i + 1);
        std::memcpy(img.Bits() + 4 * i, &v, 4);
      }
    }
    const std::vector<uint8_t> before = Bytes(img);
    const uint8_t* block = img.Bits();
    ASSERT_TRUE(ConvertImageFormat(img, p.to));
    EXPECT_EQ(img.Format, p.to);
    EXPECT_EQ(img.Bits(), block);
    const std::vector<uint8_t> after = Bytes(img);
    // Per pixel, word 0 and word 2 trade places and word 1 is untouched. A fourth word, where the
    // format has one, is not checked.
    for (int32_t px = 0; px < 2; ++px) {
      const int32_t base = px * p.bpp, w = p.wordBytes;
      for (int32_t b = 0; b < w; ++b) {
        EXPECT_EQ(after[base + b], before[base + 2 * w + b]) << PixelFormatName(p.from);
        EXPECT_EQ(after[base + w + b], before[base + w + b]);
        EXPECT_EQ(after[base + 2 * w + b], before[base + b]);
      }
    }
  }
}

// A zeroed record is refused without allocating. A record whose Size is one byte short is refused
// too, keeping its block and format. Size is put back afterwards so the record is again consistent
// with its block when it goes out of scope.
TEST(ConvertImageFormat, InvalidImageGivesFalseAndNoChange) {
  TImageData empty{};
  EXPECT_FALSE(ConvertImageFormat(empty, fmtGray8));
  EXPECT_EQ(empty.Bits(), nullptr);
  imaging::TImageData img;
  ASSERT_TRUE(NewImageData(2, 2, fmtGray8, img));
  img.Size -= 1;
  uint8_t* bits = img.Bits();
  EXPECT_FALSE(ConvertImageFormat(img, fmtA8R8G8B8));
  EXPECT_EQ(img.Bits(), bits);
  EXPECT_EQ(img.Format, fmtGray8);
  img.Size += 1;
}

// Value 2 is not in the format table, and fmtUnknown is not a valid target. Both throw
// EAssertionFailed and leave the record's format as it was.
TEST(ConvertImageFormat, UnknownDestinationIsAnAssertion) {
  imaging::TImageData img;
  ASSERT_TRUE(NewImageData(2, 2, fmtGray8, img));
  EXPECT_THROW(ConvertImageFormat(img, static_cast<TImageFormat>(2)), EAssertionFailed);
  EXPECT_THROW(ConvertImageFormat(img, fmtUnknown), EAssertionFailed);
  EXPECT_EQ(img.Format, fmtGray8);
}

// An indexed image without a palette cannot be read: the failure keeps the
// old pixels and carries the conversion's prefix.
TEST(ConvertImageFormat, FailureKeepsTheImageAndAnnotates) {
  // The record is assembled directly around a malloc'd two-byte block with no palette, a state
  // NewImageData does not produce for Index8.
  auto* bits = static_cast<uint8_t*>(std::malloc(2));
  bits[0] = 1, bits[1] = 2;
  TImageData img = detail::AdoptBlocks(2, 1, fmtIndex8, 2, bits, nullptr);
  try {
    ConvertImageFormat(img, fmtA8R8G8B8);
    ADD_FAILURE() << "expected an error";
  } catch (const EException& e) {
    // The message must begin with the quoted target format name and the image description, with
    // the inner error following after " Exception Message: ".
    const std::string msg = e.Message();
    EXPECT_EQ(msg.rfind("Error while converting image to format \"A8R8G8B8\". Image @", 0), 0u)
        << msg;
    EXPECT_NE(msg.find(" Exception Message: "), std::string::npos) << msg;
  }
  // After the throw, the record keeps its format, its block pointer and its pixel bytes.
  EXPECT_EQ(img.Format, fmtIndex8);
  EXPECT_EQ(img.Bits(), bits);
  EXPECT_EQ(Bytes(img), (std::vector<uint8_t>{1, 2}));
}

// A result beyond the 32-bit Size field is refused before anything is
// allocated or read; the record (with a stand-in pixel block that is never
// touched) stays as it was.
TEST(ConvertImageFormat, ResultTooLargeIsRefusedWithTheImageKept) {
  // The record claims 20000 x 20000 = 4e8 Gray8 bytes over a four-byte block. At 8 bytes per pixel
  // the target needs 3.2e9 bytes, above INT32_MAX (about 2.1e9), so the refusal has to come before
  // any pixel is read.
  auto* standIn = static_cast<uint8_t*>(std::malloc(4));
  TImageData big = detail::AdoptBlocks(20000, 20000, fmtGray8, 20000 * 20000, standIn, nullptr);
  ASSERT_TRUE(IsImageValid(big));
  try {
    ConvertImageFormat(big, fmtA16R16G16B16);  // 3.2e9 bytes
    ADD_FAILURE() << "expected an error";
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message().rfind("Error while converting image to format \"A16R16G16B16\". ", 0), 0u)
        << e.Message();
  }
  // Format, block and Size are all unchanged by the refused conversion.
  EXPECT_EQ(big.Format, fmtGray8);
  EXPECT_EQ(big.Bits(), standIn);
  EXPECT_EQ(big.Size, 20000 * 20000);
}

// The fast paths against the plain formulas on random pixels.
TEST(ConvertImageFormat, FastPathsMatchTheFormulas) {
  // A fixed seed keeps the random pixels and palette the same on every run.
  std::mt19937 rng(7);
  const int32_t w = 37, h = 11, n = w * h;
  std::vector<uint8_t> rgb(n * 3);
  for (uint8_t& b : rgb) b = static_cast<uint8_t>(rng());
  // The weights pass through float before being widened to double. The expected grey is computed
  // with these float-rounded weights and rounded by nearbyint, which rounds half to even under the
  // default rounding mode.
  const double wr = 0.299f, wg = 0.587f, wb = 0.114f;

  imaging::TImageData colour;
  MakeImage(colour, fmtR8G8B8, w, h, rgb);
  ASSERT_TRUE(ConvertImageFormat(colour, fmtGray8));
  for (int32_t i = 0; i < n; ++i) {
    // Bytes are stored B, G, R, so red is byte 2 and blue is byte 0 of each pixel.
    const double sum = wr * rgb[3 * i + 2] + wg * rgb[3 * i + 1] + wb * rgb[3 * i];
    ASSERT_EQ(colour.Bits()[i], static_cast<uint8_t>(std::nearbyint(sum))) << i;
  }

  // The second half uses an Index8 image with random indices and a fully random palette. Each grey
  // must follow the same formula applied to the pixel's palette entry.
  imaging::TImageData indexed;
  std::vector<uint8_t> indices(n);
  for (uint8_t& b : indices) b = static_cast<uint8_t>(rng());
  MakeImage(indexed, fmtIndex8, w, h, indices);
  for (int i = 0; i < 256; ++i) indexed.Palette()[i].Color = static_cast<uint32_t>(rng());
  // The palette is copied first because the converted record no longer holds one.
  std::vector<TColor32Rec> palette(indexed.Palette(), indexed.Palette() + 256);
  ASSERT_TRUE(ConvertImageFormat(indexed, fmtGray8));
  for (int32_t i = 0; i < n; ++i) {
    const TColor32Rec& e = palette[indices[i]];
    ASSERT_EQ(indexed.Bits()[i],
              static_cast<uint8_t>(std::nearbyint(wr * e.R + wg * e.G + wb * e.B)));
  }
}

// Formats that hold 8-bit colour exactly return the same pixels after a trip.
struct TripCase {
  // Intermediate format the ARGB image passes through before returning to A8R8G8B8.
  TImageFormat via;
  bool alpha;  // the format keeps a translucent alpha
};

// Prints a case as "via <format>".
void PrintTo(const TripCase& c, std::ostream* os) {
  *os << "via " << PixelFormatName(c.via);
}

// Parameterised fixture over TripCase values.
class RoundTrip : public ::testing::TestWithParam<TripCase> {};

// A random ARGB image is converted to the via format and back, and must match byte for byte.
// Formats without translucent alpha get a pool with alpha fixed at 255, since any other alpha
// could not survive the trip.
TEST_P(RoundTrip, ArgbComesBackUnchanged) {
  std::mt19937 rng(11);
  const int32_t w = 9, h = 7;
  std::vector<uint8_t> pixels(w * h * 4);
  // At most 64 colours, so that reduction to a palette is lossless too.
  TColor32Rec colours[64];
  for (TColor32Rec& c : colours) {
    c.Color = static_cast<uint32_t>(rng());
    if (!GetParam().alpha) c.A = 255;
  }
  // Each pixel copies one pool colour's four bytes, so no more than 64 distinct colours appear.
  for (int32_t i = 0; i < w * h; ++i) std::memcpy(&pixels[4 * i], &colours[rng() % 64], 4);
  imaging::TImageData img;
  MakeImage(img, fmtA8R8G8B8, w, h, pixels);
  ASSERT_TRUE(ConvertImageFormat(img, GetParam().via));
  ASSERT_TRUE(ConvertImageFormat(img, fmtA8R8G8B8));
  EXPECT_EQ(Bytes(img), pixels) << PixelFormatName(GetParam().via);
}

// Names each instance after its intermediate format.
INSTANTIATE_TEST_SUITE_P(
    Formats, RoundTrip,
    ::testing::Values(TripCase{fmtIndex8, true}, TripCase{fmtA16R16G16B16, true},
                      TripCase{fmtA16B16G16R16, true}, TripCase{fmtA32R32G32B32F, true},
                      TripCase{fmtA32B32G32R32F, true}, TripCase{fmtR8G8B8, false},
                      TripCase{fmtX8R8G8B8, false}, TripCase{fmtR16G16B16, false},
                      TripCase{fmtB16G16R16, false}, TripCase{fmtR32G32B32F, false},
                      TripCase{fmtB32G32R32F, false}),
    [](const auto& tc) { return PixelFormatName(tc.param.via); });

// Every pair of known formats converts a small image without error and
// gives a valid record of the right size.
TEST(ConvertImageFormat, EveryPairOfFormats) {
  // Covers each ordered pair from AllImageFormats, each format with itself included. The 0x336699
  // fill gives every source image non-zero content.
  for (int i = 0; i < AllImageFormatCount; ++i)
    for (int j = 0; j < AllImageFormatCount; ++j) {
      const TImageFormat from = AllImageFormats[i], to = AllImageFormats[j];
      imaging::TImageData img;
      ASSERT_TRUE(NewImageData(5, 3, from, img, 0x336699));
      ASSERT_TRUE(ConvertImageFormat(img, to))
          << PixelFormatName(from) << " -> " << PixelFormatName(to);
      EXPECT_EQ(img.Format, to);
      EXPECT_TRUE(IsImageValid(img)) << PixelFormatName(from) << " -> " << PixelFormatName(to);
    }
}

}  // namespace
